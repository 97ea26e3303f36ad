#pragma once

// A test program that crashes prints where: every thread's stack through gdb (the build carries
// its debug information), or, where gdb is missing, the crashing thread's frames. A crash seen
// once in a CI log can then be found without reproducing it.
#include <execinfo.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace mrv::test {

namespace crash_trace_detail {

inline void onCrash(int signal) {
  static const char kHeader[] = "\n*** crashed: stacks follow ***\n";
  (void)!write(STDERR_FILENO, kHeader, sizeof kHeader - 1);
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
  char pid[16];
  std::snprintf(pid, sizeof pid, "%d", static_cast<int>(getpid()));
  // gdb, a child of ours, may read us only once we allow it (Yama's ptrace scope).
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  if (const pid_t child = fork(); child == 0) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    execlp("gdb", "gdb", "-batch", "-nx", "-p", pid, "-ex", "thread apply all bt 40", nullptr);
    _exit(127);
  } else if (child > 0) {
    int status = 0;
    waitpid(child, &status, 0);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace crash_trace_detail

inline void installCrashTrace() {
  struct sigaction action = {};
  action.sa_handler = crash_trace_detail::onCrash;
  action.sa_flags = SA_RESETHAND;
  for (const int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
    sigaction(signal, &action, nullptr);
}

}  // namespace mrv::test
