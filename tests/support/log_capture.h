#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace mrv::test {

// Collects the log lines written while it lives (debug lines only, unless told otherwise), so a
// test can check what the code wrote to the console. One at a time.
class LogCapture {
 public:
  explicit LogCapture(bool debugOnly = true) {
    current() = this;
    m_debugOnly = debugOnly;
    m_previous = qInstallMessageHandler(&LogCapture::handle);
  }
  ~LogCapture() {
    qInstallMessageHandler(m_previous);
    current() = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const QStringList& lines() const { return m_lines; }
  QString text() const { return m_lines.join(u'\n'); }
  bool contains(const QString& part) const { return text().contains(part); }
  void clear() { m_lines.clear(); }

 private:
  static LogCapture*& current() {
    static LogCapture* capture = nullptr;
    return capture;
  }
  static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
    LogCapture* capture = current();
    if (capture && (!capture->m_debugOnly || type == QtDebugMsg)) capture->m_lines.append(message);
  }

  QStringList m_lines;
  bool m_debugOnly = true;
  QtMessageHandler m_previous = nullptr;
};

}  // namespace mrv::test
