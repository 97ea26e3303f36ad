#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

namespace mrv::platform::crash {

// Crash reports: fatal and non-fatal error records with the custom keys, the recent log lines and
// the user identifier of the moment, appended to a file of the profile, one JSON object a line.
class CrashReporter {
 public:
  static constexpr const char* kInterfaceId = "marovine.crash_reports";

  // How many log lines a record carries: the newest ones.
  static constexpr int kMaxLogLines = 64;

  explicit CrashReporter(QString profileDir);
  virtual ~CrashReporter() = default;

  const QString& reportFile() const { return m_file; }

  // `type` is the error's kind (its class name), `message` its text. Fails with "unavailable" when
  // the record cannot be written.
  virtual QCoro::Task<> recordError(QString type, QString message, QString stack,
                                    QString reason = {}, bool fatal = false);
  QCoro::Task<> recordError(std::exception_ptr error, QString stack, QString reason = {},
                            bool fatal = false);

  void log(const QString& line);
  // Texts, numbers and booleans; a key set again takes the new value.
  void setCustomKey(const QString& key, const QVariant& value);
  void setUserIdentifier(const QString& uid) { m_userId = uid; }

 private:
  QString m_file;
  QString m_userId;
  QMap<QString, QVariant> m_keys;
  QList<QString> m_logs;
};

}  // namespace mrv::platform::crash
