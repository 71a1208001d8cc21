// Test helpers for tests that start programs and servers.
#include "process_testing.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tavro::testing {

// The PATH assignment ends with a semicolon, so it holds for the whole command line, pipes and
// lists included. `out` stays untouched when popen fails, but is filled when the command fails.
int Shell(const std::string& command, std::string* out, bool withErr) {
  const std::string full = "PATH=\"$PATH:/usr/sbin:/sbin\"; " + command + (withErr ? " 2>&1" : "");
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  std::string text;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  // Comes after reading to end of file: closing earlier could end a command that is still writing.
  const int status = pclose(pipe);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A quote inside the string closes the quoting, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'. An empty string becomes '', still one argument.
std::string Q(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  const Bytes b = ReadBytes(path);
  return std::string(b.begin(), b.end());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// mkdtemp replaces the six X in place, so it works on the string's own buffer. The caller removes
// the folder.
std::string MakeTempDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Port 0 lets the kernel choose. The result is 0 when listening fails, and the port is no longer
// held once this returns.
int FreePort() {
  int port = 0;
  const int s = ListenOnLoopback(0, &port);
  if (s >= 0) close(s);
  return port;
}

int ListenOnLoopback(int port, int* boundPort, int receiveBuffer) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  const int yes = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // Set before listen, because accepted connections inherit the buffer size from the listening
  // socket.
  if (receiveBuffer > 0) {
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof addr;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 4) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(s);
    return -1;
  }
  *boundPort = ntohs(addr.sin_port);
  return s;
}

// Returns -1 when fork fails; otherwise the caller has to wait for the process.
pid_t StartProgram(const std::vector<std::string>& command, int inFd, int outFd, int errFd,
                   const std::vector<EnvSetting>& env) {
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    // Drops the child's spare copies, since an extra write end of a pipe would keep its reader
    // from seeing end of file. Descriptors 0 to 2 stay, being the streams themselves.
    for (const int fd : {inFd, outFd, errFd}) {
      if (fd > 2) close(fd);
    }
    for (const auto& [name, value] : env) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    // execv does not search the PATH, so the first word must be a path.
    execv(argv[0], argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and stdio buffers inherited
    // from the test.
    _exit(127);
  }
  return pid;
}

// Valid only while a test runs, as gtest has no current test otherwise. Sizes/Print.Run/0 gives
// Sizes-Print.Run-0, a single folder name.
std::string CurrentTestName() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  for (char& c : name) {
    if (c == '/') c = '-';
  }
  return name;
}

}  // namespace tavro::testing
