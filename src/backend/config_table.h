#pragma once

#include <QMap>
#include <QString>
#include <memory>

#include "platform/config/remote_config.h"

namespace mrv::backend {

class SerialWorker;
class SqliteFile;

// The published remote configuration of the embedded backend: a table of texts by key, which
// developers set with `marovine-backend config`.
class ConfigTable final : public platform::config::ConfigBackend {
 public:
  explicit ConfigTable(QString backendFile);
  ~ConfigTable() override;

  QCoro::Task<QMap<QString, QString>> fetchPublished() override;

  // Synchronous access for tools and tests. An empty value is still a value.
  static QMap<QString, QString> read(SqliteFile& db);
  static void publish(SqliteFile& db, const QString& key, const QString& value);
  static bool unpublish(SqliteFile& db, const QString& key);

 private:
  std::unique_ptr<SerialWorker> m_worker;
};

}  // namespace mrv::backend
