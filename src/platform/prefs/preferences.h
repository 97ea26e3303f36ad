#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace mrv::platform {

// The key-value preferences store every subsystem keeps its small settings in.
using PrefValue = std::variant<QString, qint64, double, bool, QStringList>;

class Preferences {
 public:
  static constexpr const char* kInterfaceId = "marovine.preferences";

  virtual ~Preferences() = default;

  virtual std::optional<PrefValue> value(const QString& key) const = 0;
  virtual QStringList keys() const = 0;
  // A change is read back at once. A store may write it to disk later, off the calling thread:
  // true says the change is held and on its way to disk; false says the store's last write to
  // disk failed, so the change is held for this run only (unless a later write succeeds).
  virtual bool setValue(const QString& key, const PrefValue& value) = 0;
  virtual bool remove(const QString& key) = 0;
  virtual bool clear() = 0;
  // Returns once every change made so far is on disk (or its write has failed).
  virtual void flush() {}

  bool containsKey(const QString& key) const { return value(key).has_value(); }

  // A typed read of a key that holds another type gives nothing, as a missing key does.
  std::optional<QString> getString(const QString& key) const { return get<QString>(key); }
  std::optional<qint64> getInt(const QString& key) const { return get<qint64>(key); }
  std::optional<bool> getBool(const QString& key) const { return get<bool>(key); }
  std::optional<QStringList> getStringList(const QString& key) const {
    return get<QStringList>(key);
  }
  // Whole numbers read as fractions too.
  std::optional<double> getDouble(const QString& key) const;

  bool setString(const QString& key, const QString& v) { return setValue(key, v); }
  bool setInt(const QString& key, qint64 v) { return setValue(key, v); }
  bool setDouble(const QString& key, double v) { return setValue(key, v); }
  bool setBool(const QString& key, bool v) { return setValue(key, v); }
  bool setStringList(const QString& key, const QStringList& v) { return setValue(key, v); }

 private:
  template <class T>
  std::optional<T> get(const QString& key) const {
    const auto stored = value(key);
    if (!stored) return std::nullopt;
    if (const T* typed = std::get_if<T>(&*stored)) return *typed;
    return std::nullopt;
  }
};

}  // namespace mrv::platform
