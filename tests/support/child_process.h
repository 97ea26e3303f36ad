#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QProcess>

namespace mrv::test {

// Makes the program `process` starts die with this one, however this one ends (a crash, a kill,
// a runner's time-out): a server left running would keep retrying a database that is gone. The
// kernel sends the signal when the thread that started it ends, so start it from the main thread.
inline void endWithThisProgram(QProcess& process) {
  const pid_t parent = getpid();
  process.setChildProcessModifier([parent] {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // This program may have ended before the line above.
    if (getppid() != parent) _exit(1);
  });
}

}  // namespace mrv::test
