#pragma once

#include <QString>
#include <memory>

namespace mrv::platform {
class Preferences;
}

namespace mrv::push {

// Records of things already handled, one preference per key under a prefix, each holding when it
// was handled (milliseconds since the epoch). A record counts for `windowMs`; records past it are
// removed whenever the log is asked, so the preferences do not grow with every push. The
// background entry and the foreground share them through the preferences file.
class ExpiringRecords {
 public:
  ExpiringRecords(std::shared_ptr<platform::Preferences> preferences, QString prefix,
                  qint64 windowMs);

  // True when `key` was recorded less than the window ago; otherwise records it now (unless
  // `record` is false) and answers false. A failing store lets the caller go on (false).
  bool seenRecently(const QString& key, qint64 nowMs, bool record = true);
  void record(const QString& key, qint64 nowMs);
  // Removes the records that the window has passed.
  void sweep(qint64 nowMs);

 private:
  std::shared_ptr<platform::Preferences> m_preferences;
  QString m_prefix;
  qint64 m_windowMs;
};

}  // namespace mrv::push
