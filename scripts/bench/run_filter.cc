// Runs one program with its output discarded and prints its wall time in seconds and its own
// peak resident set size in kB: "SECONDS KB". The benchmark runner starts every job through
// this small program, for the peak RSS the kernel reports of a child includes what the process
// that forked it had resident: forked from Python, every job would show at least the
// interpreter's 10 MB. Exits 1 when the program fails.
// Usage: run_filter PROGRAM [ARGUMENTS...]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: run_filter PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("run_filter: fork");
    return 1;
  }
  if (pid == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    std::perror("run_filter: wait4");
    return 1;
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::printf("%.6f %ld\n", seconds.count(), usage.ru_maxrss);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "run_filter: %s failed with status %d\n", argv[1], status);
    return 1;
  }
  return 0;
}
