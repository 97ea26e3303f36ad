#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <memory>

namespace mrv::platform::config {

// Where the published configuration lives: the embedded backend, or later a hosted service.
class ConfigBackend {
 public:
  virtual ~ConfigBackend() = default;
  virtual QCoro::Task<QMap<QString, QString>> fetchPublished() = 0;
};

// Remote configuration: published values, fetched and then made active. Reads see the active
// values only, which are kept in the profile folder so a fetch counts at the next start too.
class RemoteConfig {
 public:
  static constexpr const char* kInterfaceId = "marovine.remote_config";

  RemoteConfig(std::shared_ptr<ConfigBackend> backend, QString profileDir);

  // True when the active values changed. Fails with the backend's error; the active values stay.
  QCoro::Task<bool> fetchAndActivate();
  // The active value, or an empty text when the key has none.
  QString getString(const QString& key) const { return m_active.value(key); }
  const QMap<QString, QString>& getAll() const { return m_active; }

 private:
  std::shared_ptr<ConfigBackend> m_backend;
  QString m_file;
  QMap<QString, QString> m_active;
};

}  // namespace mrv::platform::config
