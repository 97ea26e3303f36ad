#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <optional>

namespace mrv::platform {

// Small secrets of this device (session tokens), kept apart from the plain preferences.
class SecureStore {
 public:
  static constexpr const char* kInterfaceId = "marovine.secure_store";

  virtual ~SecureStore() = default;

  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<> write(QString key, QString value) = 0;
  virtual QCoro::Task<> remove(QString key) = 0;
};

// Kept in memory only: for tests, and for a run without any place to keep secrets.
class MemorySecureStore : public SecureStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;

 private:
  QHash<QString, QString> m_values;
};

// A JSON file readable by its owner alone, in the profile folder: where a desktop without a
// keyring daemon keeps the device's secrets.
class FileSecureStore : public SecureStore {
 public:
  explicit FileSecureStore(QString path) : m_path(std::move(path)) {}

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;

 private:
  QHash<QString, QString> load() const;
  void save(const QHash<QString, QString>& values) const;

  QString m_path;
};

}  // namespace mrv::platform
