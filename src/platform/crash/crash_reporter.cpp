/*
 * Collects log lines, custom keys and a user id in memory and writes them with each error as one
 * line of JSON at the end of a file. Both recordError overloads end in the one that takes texts,
 * which builds and writes the record. Writing does not clear the collected state, so a later
 * record repeats the lines and keys still held.
 */
#include "platform/crash/crash_reporter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <typeinfo>

#include "engine/clock.h"
#include "engine/error.h"

namespace mrv::platform::crash {

CrashReporter::CrashReporter(QString profileDir)
    : m_file(QDir(profileDir).filePath(QStringLiteral("crash_reports.jsonl"))) {}

// The 65th line pushes out the first, so the newest 64 remain in the order they came.
void CrashReporter::log(const QString& line) {
  m_logs.append(line);
  while (m_logs.size() > kMaxLogLines) m_logs.removeFirst();
}

void CrashReporter::setCustomKey(const QString& key, const QVariant& value) {
  m_keys.insert(key, value);
}

QCoro::Task<> CrashReporter::recordError(std::exception_ptr error, QString stack, QString reason,
                                         bool fatal) {
  QString type = QStringLiteral("unknown");
  QString message;
  try {
    // Rethrowing is how the type behind the pointer is found, so `error` must not be null. What is
    // neither an Error nor a std::exception keeps the type "unknown" and an empty message.
    std::rethrow_exception(error);
  } catch (const Error& e) {
    type = QStringLiteral("Error(%1)").arg(e.code());
    message = e.message();
  } catch (const std::exception& e) {
    // The name is that of the thrown class, not of std::exception, in the compiler's own spelling.
    type = QString::fromLatin1(typeid(e).name());
    message = QString::fromUtf8(e.what());
  } catch (...) {
  }
  // The handlers above only fill in the texts, because co_await is not allowed inside a catch
  // block.
  auto record =
      recordError(std::move(type), std::move(message), std::move(stack), std::move(reason), fatal);
  co_await record;
}

QCoro::Task<> CrashReporter::recordError(QString type, QString message, QString stack,
                                         QString reason, bool fatal) {
  QJsonObject keys;
  for (auto it = m_keys.cbegin(); it != m_keys.cend(); ++it)
    keys.insert(it.key(), QJsonValue::fromVariant(*it));
  const QJsonObject record{
      {QStringLiteral("time"),
       QDateTime::fromMSecsSinceEpoch(clock().nowMillis(), Qt::UTC).toString(Qt::ISODateWithMs)},
      {QStringLiteral("fatal"), fatal},
      {QStringLiteral("type"), type},
      {QStringLiteral("message"), message},
      {QStringLiteral("reason"), reason},
      {QStringLiteral("stack"), stack},
      {QStringLiteral("user_id"), m_userId},
      {QStringLiteral("keys"), keys},
      {QStringLiteral("logs"), QJsonArray::fromStringList(m_logs)},
  };
  QDir().mkpath(QFileInfo(m_file).absolutePath());
  // Compact JSON escapes line breaks within texts, so a stack of many lines still takes one line
  // of the file.
  QFile file(m_file);
  // One write of a whole line in append mode, so records of a crashing app are never interleaved.
  const QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
  // A short write counts as a failure. Flushing here brings an error out of Qt's buffer while it
  // can still be reported.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(line) != line.size() ||
      !file.flush()) {
    throw Error(errc::kUnavailable,
                QStringLiteral("cannot write the crash report file %1").arg(m_file));
  }
  co_return;
}

}  // namespace mrv::platform::crash
