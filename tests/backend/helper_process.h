#pragma once

#include <signal.h>

#include <QProcess>
#include <QStringList>
#include <QTest>

namespace mrv::backend::test {

// Another process on the same backend file (tests/backend/store_test_helper.cpp).
class Helper {
 public:
  explicit Helper(const QStringList& arguments) {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(STORE_TEST_HELPER), arguments);
  }
  ~Helper() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished(5000);
    }
  }
  // Waits (running the event loop) for a line that starts with `prefix`; gives the line.
  QString waitForLine(const QString& prefix, int ms = 20000) {
    QString found;
    (void)QTest::qWaitFor(
        [&] {
          while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            m_lines.append(line);
            if (found.isEmpty() && line.startsWith(prefix)) found = line;
          }
          return !found.isEmpty() || m_process.state() == QProcess::NotRunning;
        },
        ms);
    return found;
  }
  bool waitForExit(int ms = 60000) {
    (void)QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, ms);
    return m_process.state() == QProcess::NotRunning &&
           m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
  }
  // Kills the process at once, as a crash or a power button would end it mid-write.
  void killHard() {
    ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
    m_process.waitForFinished(5000);
    while (m_process.canReadLine())
      m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
  }
  const QStringList& lines() const { return m_lines; }

 private:
  QProcess m_process;
  QStringList m_lines;
};

}  // namespace mrv::backend::test
