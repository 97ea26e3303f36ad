#pragma once

#include <QMap>

#include "platform/prefs/preferences.h"

namespace mrv::platform {

// Preferences kept in one JSON file per profile. Every write replaces the file atomically, so a
// crash or a full disk leaves either the old or the new content, never a mix. A file that cannot
// be read is moved aside (and logged) and the store starts empty rather than failing the app; a
// file with entries that cannot be read keeps the others, and a copy of it is kept aside.
class FilePreferences : public Preferences {
 public:
  explicit FilePreferences(QString filePath);

  std::optional<PrefValue> value(const QString& key) const override;
  QStringList keys() const override;
  bool setValue(const QString& key, const PrefValue& value) override;
  bool remove(const QString& key) override;
  bool clear() override;

  const QString& filePath() const { return m_path; }

 private:
  void load();
  void moveAside(const QString& reason);
  QString asideName() const;
  // Writes `values` and adopts them only when the file was written.
  bool commit(QMap<QString, PrefValue> values);

  QString m_path;
  QMap<QString, PrefValue> m_values;
};

}  // namespace mrv::platform
