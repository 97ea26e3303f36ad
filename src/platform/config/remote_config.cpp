/*
 * Holds a map of text values that a JSON file in the profile folder carries from one run to the
 * next. The constructor loads that file, and a fetch replaces the whole map and then rewrites the
 * file, so a key that is no longer published disappears from both.
 */
#include "platform/config/remote_config.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace mrv::platform::config {

RemoteConfig::RemoteConfig(std::shared_ptr<ConfigBackend> backend, QString profileDir)
    : m_backend(std::move(backend)),
      m_file(QDir(profileDir).filePath(QStringLiteral("remote_config.json"))) {
  QFile file(m_file);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
  // A missing or malformed file leaves the map empty, and a value that is not a JSON string loads
  // as an empty text.
  for (auto it = stored.begin(); it != stored.end(); ++it)
    m_active.insert(it.key(), it.value().toString());
}

QCoro::Task<bool> RemoteConfig::fetchAndActivate() {
  // An error leaves here, before m_active or the file is touched.
  const QMap<QString, QString> published = co_await m_backend->fetchPublished();
  if (published == m_active) co_return false;
  m_active = published;
  QJsonObject stored;
  for (auto it = m_active.cbegin(); it != m_active.cend(); ++it)
    stored.insert(it.key(), it.value());
  QDir().mkpath(QFileInfo(m_file).absolutePath());
  // QSaveFile replaces the old copy only in commit(), so a failed write leaves the previous file
  // whole.
  QSaveFile file(m_file);
  // Not keeping the copy only costs the values at the next start; the active ones are in use.
  if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(stored).toJson()) < 0 ||
      !file.commit()) {
    qWarning().noquote() << "Remote config: cannot keep the active values in" << m_file;
  }
  co_return true;
}

}  // namespace mrv::platform::config
