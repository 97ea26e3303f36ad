#pragma once

#include <signal.h>

#include <QProcess>
#include <QStringList>
#include <QTest>

#include "support/child_process.h"

namespace mrv::backend::test {

// Another process on the same backend file (tests/backend/store_test_helper.cpp, or a test
// program running one of its own disabled tests as the peer), talking in lines on its output.
class Helper {
 public:
#ifdef STORE_TEST_HELPER
  explicit Helper(const QStringList& arguments)
      : Helper(QStringLiteral(STORE_TEST_HELPER), arguments,
               QProcessEnvironment::systemEnvironment()) {}
#endif
  Helper(const QString& program, const QStringList& arguments,
         const QProcessEnvironment& environment) {
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mrv::test::endWithThisProgram(m_process);
    m_process.start(program, arguments);
  }
  ~Helper() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished(5000);
    }
  }
  // Waits (running the event loop) for a line that starts with `prefix`, after the line the last
  // wait found (lines that came in one read are all looked at); gives the line.
  QString waitForLine(const QString& prefix, int ms = 20000) {
    QString found;
    (void)QTest::qWaitFor(
        [&] {
          while (m_process.canReadLine())
            m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
          for (; found.isEmpty() && m_looked < m_lines.size(); ++m_looked) {
            if (m_lines[m_looked].startsWith(prefix)) found = m_lines[m_looked];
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
  const QStringList& lines() const {
    return m_lines;
  }

 private:
  QProcess m_process;
  QStringList m_lines;
  qsizetype m_looked = 0;  // lines before this one were looked at
};

}  // namespace mrv::backend::test
