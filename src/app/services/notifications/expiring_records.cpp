/*
 * Remembers when a key was last handled by storing the time as an integer preference under a
 * prefix. A question sweeps out stale entries first, then looks its key up, and records the key
 * itself unless told not to.
 */
#include "app/services/notifications/expiring_records.h"

#include "platform/prefs/preferences.h"

namespace mrv::push {

ExpiringRecords::ExpiringRecords(std::shared_ptr<platform::Preferences> preferences, QString prefix,
                                 qint64 windowMs)
    : m_preferences(std::move(preferences)), m_prefix(std::move(prefix)), m_windowMs(windowMs) {}

bool ExpiringRecords::seenRecently(const QString& key, qint64 nowMs, bool record) {
  if (!m_preferences || key.isEmpty()) return false;
  sweep(nowMs);
  const std::optional<qint64> at = m_preferences->getInt(m_prefix + key);
  // With a window of 1000 ms, a key recorded at 5000 still counts at 5999 and no longer at 6000,
  // the same limit at which sweep removes it.
  if (at && nowMs - *at < m_windowMs) return true;
  if (record) this->record(key, nowMs);
  return false;
}

void ExpiringRecords::record(const QString& key, qint64 nowMs) {
  if (m_preferences && !key.isEmpty()) m_preferences->setInt(m_prefix + key, nowMs);
}

void ExpiringRecords::sweep(qint64 nowMs) {
  if (!m_preferences) return;
  for (const QString& key : m_preferences->keys()) {
    if (!key.startsWith(m_prefix)) continue;
    const std::optional<qint64> at = m_preferences->getInt(key);
    // A record from the future (a clock set back) or of another type is no help either.
    if (!at || nowMs - *at >= m_windowMs || *at > nowMs) m_preferences->remove(key);
  }
}

}  // namespace mrv::push
