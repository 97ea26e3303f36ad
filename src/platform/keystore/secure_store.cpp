/*
 * Holds string secrets by key, either in a hash in memory or as one JSON object in a file. The
 * file store keeps no cache: each call loads the whole file, and a change writes the whole set
 * back through save(). None of these coroutines awaits anything, so a load and the save that
 * follows it run without a suspension between them.
 */
#include "platform/keystore/secure_store.h"

#include <QFile>
#include <QFileDevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "engine/error.h"

namespace mrv::platform {

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key) {
  const auto it = m_values.constFind(key);
  if (it == m_values.constEnd()) co_return std::nullopt;
  co_return *it;
}

QCoro::Task<> MemorySecureStore::write(QString key, QString value) {
  m_values.insert(key, value);
  co_return;
}

QCoro::Task<> MemorySecureStore::remove(QString key) {
  m_values.remove(key);
  co_return;
}

QCoro::Task<std::optional<QString>> FileSecureStore::read(QString key) {
  const auto values = load();
  const auto it = values.constFind(key);
  if (it == values.constEnd()) co_return std::nullopt;
  co_return *it;
}

QCoro::Task<> FileSecureStore::write(QString key, QString value) {
  auto values = load();
  values.insert(key, value);
  save(values);
  co_return;
}

QCoro::Task<> FileSecureStore::remove(QString key) {
  auto values = load();
  // An absent key leaves the file untouched, so such a remove cannot fail on an unwritable path.
  if (values.remove(key) > 0) save(values);
  co_return;
}

QHash<QString, QString> FileSecureStore::load() const {
  QFile file(m_path);
  QHash<QString, QString> values;
  // Before the first write there is no file, which reads as an empty set.
  if (!file.open(QIODevice::ReadOnly)) return values;
  const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
  for (auto it = object.begin(); it != object.end(); ++it)
    values.insert(it.key(), it.value().toString());
  return values;
}

void FileSecureStore::save(const QHash<QString, QString>& values) const {
  QJsonObject object;
  for (auto it = values.begin(); it != values.end(); ++it) object.insert(it.key(), it.value());
  // QSaveFile writes to a temporary file and replaces the real one only in commit(), so a failed
  // save keeps the earlier secrets.
  QSaveFile file(m_path);
  // Owner-only from the first byte: the file is created with these rights before anything is
  // written into it.
  if (!file.open(QIODevice::WriteOnly) ||
      !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    throw Error(QString::fromLatin1(errc::kUnavailable),
                QStringLiteral("secure store not writable: ") + m_path);
  }
  file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
  // A failed write also makes commit() return false, so this one check covers both.
  if (!file.commit()) {
    throw Error(QString::fromLatin1(errc::kUnavailable),
                QStringLiteral("secure store not writable: ") + m_path);
  }
}

}  // namespace mrv::platform
