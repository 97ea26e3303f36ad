#pragma once

#include <QMap>
#include <memory>
#include <optional>

#include "platform/prefs/preferences.h"

namespace mrv::platform {

// Preferences kept in one JSON file per profile. Changes are held in memory at once and written
// by a task on the off-thread pool, which takes the latest state each time it gets to write: a
// burst of changes (sign-up stores several) costs one or few writes and none on the interface
// thread. A failed write is logged and tried again with the next change; the destructor and
// flush() wait for what is pending, and write it themselves if the pool has not got to it yet, so
// a pool busy with long work never holds up the app's quit. Every write replaces the file
// atomically, so a crash or a full disk leaves either the old or the new content, never a mix. A
// file that cannot be read is moved aside (and logged) and the store starts empty rather than
// failing the app; a file with entries that cannot be read keeps the others, and a copy of it is
// kept aside.
class FilePreferences : public Preferences {
 public:
  explicit FilePreferences(QString filePath);

  std::optional<PrefValue> value(const QString& key) const override;
  QStringList keys() const override;
  bool setValue(const QString& key, const PrefValue& value) override;
  bool remove(const QString& key) override;
  bool clear() override;
  void flush() override;

  ~FilePreferences() override;
  FilePreferences(const FilePreferences&) = delete;
  FilePreferences& operator=(const FilePreferences&) = delete;

  const QString& filePath() const { return m_path; }
  // How many times the file has been written by this store (logged when it closes).
  int writesMade() const;

 private:
  void load();
  void moveAside(const QString& reason);
  QString asideName() const;
  // Hands the current values to the writer, replacing any state it has not written yet.
  bool schedule();

  QString m_path;
  QMap<QString, PrefValue> m_values;

  // Shared with the pool task, which may still be queued when the store ends.
  struct Writer;
  std::shared_ptr<Writer> m_writer;
};

}  // namespace mrv::platform
