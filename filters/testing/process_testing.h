// Test helpers for tests that start programs and servers: shell commands, files, a free port,
// programs started with their own standard streams, polling with a deadline, and a folder per
// test.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavro::testing {

using Bytes = std::vector<uint8_t>;

// Runs a shell command line with the administrator's folders (where the CUPS administration
// commands live) on the PATH; returns its exit status (-1 when it did not exit normally) and
// its standard output, with its standard error when `withErr`.
int Shell(const std::string& command, std::string* out = nullptr, bool withErr = true);
// A string quoted for the shell.
std::string Q(const std::string& s);

// The bytes (text) of a file; empty when it cannot be read.
Bytes ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
// Writes a file.
void WriteBytes(const std::string& path, const Bytes& bytes);

// A fresh folder below the system's temporary folder, named `prefix`-XXXXXX.
std::string MakeTempDir(const std::string& prefix = "tavro-test");

// A free TCP port on 127.0.0.1.
int FreePort();

// A TCP socket listening on 127.0.0.1, on `port` or (0) a free one, with a receive buffer of
// `receiveBuffer` bytes when that is set; -1 when it cannot listen. `boundPort` receives the
// port it listens on.
int ListenOnLoopback(int port, int* boundPort, int receiveBuffer = 0);

// An environment variable for a started program: set to the value, or unset when it has none.
using EnvSetting = std::pair<std::string, std::optional<std::string>>;

// Starts the command (its program's path first) with standard input, output and error on the
// descriptors and the environment changed by `env`; returns its process id.
pid_t StartProgram(const std::vector<std::string>& command, int inFd, int outFd, int errFd,
                   const std::vector<EnvSetting>& env = {});

// Asks `done` again every `interval` until it answers true; false when it has not within `limit`
// of wall-clock time. Limits are generous: on a busy machine a program may take many times as
// long as on an idle one.
template <typename Done>
bool PollUntil(std::chrono::steady_clock::duration limit, std::chrono::milliseconds interval,
               Done done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

// The running test's name, "Suite.Test" with any '/' of a parameterised test as '-', for a
// folder of its own.
std::string CurrentTestName();

}  // namespace tavro::testing
