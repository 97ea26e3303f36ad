/*
 * Keeps one socket pair for the whole process, since a signal handler gets no object to work on;
 * handlers are installed only once the pair and its notifier exist.
 */
#include "host/quit_on_signal.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QDebug>
#include <QSocketNotifier>
#include <csignal>

namespace mrv::host {
namespace {

// SIGHUP: the terminal the program was started from was closed.
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Stays open after the object goes, so a later one reuses it; -1 means not created yet.
int g_pipe[2] = {-1, -1};

void onSignal(int number) {
  const char byte = static_cast<char>(number);
  // Only async-signal-safe calls here.
  [[maybe_unused]] const auto written = ::write(g_pipe[0], &byte, 1);
}

}  // namespace

QuitOnSignal::QuitOnSignal(QObject* parent) : QObject(parent) {
  // Without a pair no handler is installed, and the signals keep the action they had.
  if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0) {
    qWarning() << "Cannot watch for quit signals";
    return;
  }
  m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, [this] {
    char byte = 0;
    if (::read(g_pipe[1], &byte, 1) == 1) emit quitRequested(byte);
  });
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : kQuitSignals) sigaction(number, &action, nullptr);
}

QuitOnSignal::~QuitOnSignal() {
  for (const int number : kQuitSignals) signal(number, SIG_DFL);
}

}  // namespace mrv::host
