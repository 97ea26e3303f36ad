#pragma once

#include <QMap>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/prefs/preferences.h"

namespace mrv::platform {

// Preferences kept in one JSON file per profile. Changes are held in memory at once and written
// by the store's own thread, which takes the latest state each time it gets to write: a burst of
// changes (sign-up stores several) costs one or few writes and none on the interface thread. A
// failed write is logged and tried again with the next change; the destructor and flush() wait
// for what is pending. Every write replaces the file atomically, so a crash or a full disk leaves
// either the old or the new content, never a mix. A file that cannot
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
  // Hands the current values to the writer thread, replacing any state it has not written yet.
  bool schedule();
  void writeLoop();
  bool write(const QMap<QString, PrefValue>& values) const;

  QString m_path;
  QMap<QString, PrefValue> m_values;

  // Shared with the writer thread.
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_done;
  std::optional<QMap<QString, PrefValue>> m_pending;
  quint64 m_scheduled = 0;
  quint64 m_finished = 0;
  bool m_lastWriteFailed = false;
  bool m_stopping = false;
  int m_writes = 0;
  std::thread m_writer;
};

}  // namespace mrv::platform
