#pragma once

#include <QObject>

class QSocketNotifier;

namespace mrv::host {

// Turns SIGTERM, SIGINT and SIGHUP (a session logout, Ctrl+C in a terminal, the terminal closed)
// into an orderly quit, so the window's place and everything else saved on quit is kept. The
// signal handler only writes a byte to a pipe; the event loop reads it and emits quitRequested.
class QuitOnSignal : public QObject {
  Q_OBJECT

 public:
  explicit QuitOnSignal(QObject* parent = nullptr);
  ~QuitOnSignal() override;

 signals:
  void quitRequested(int signalNumber);

 private:
  QSocketNotifier* m_notifier = nullptr;
};

}  // namespace mrv::host
