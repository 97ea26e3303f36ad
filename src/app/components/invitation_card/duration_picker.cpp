/*
 * Keeps a duration as separate days, hours and minutes that the wheels set one at a time, and
 * writes their sum to the activity on confirmation. The constructor splits the seconds, each turn
 * clamps its index and emits changed(), and seconds() puts the parts together again. confirm()
 * goes in a fixed order: refuse zero, ask about a time conflict, write, then announce.
 * requestConfirm() hands it to the shared sheet action along with the done() signal.
 */
#include "duration_picker.h"

#include <QPointer>

#include "app/i18n/translator.h"
#include "app/services/overlay/overlay_service.h"
#include "engine/async.h"

namespace mrv {

// 93784 seconds become 1 day, 2 hours and 3 minutes; the 4 seconds left over are dropped, so
// seconds() then returns 93780.
DurationPicker::DurationPicker(qint64 initialSeconds, models::Activity record, QObject* parent)
    : QObject(parent),
      m_days(static_cast<int>(initialSeconds / 86400)),
      m_hours(static_cast<int>(initialSeconds / 3600 % 24)),
      m_minutes(static_cast<int>(initialSeconds / 60 % 60)),
      m_record(std::move(record)) {}

void DurationPicker::turnDays(int index) {
  m_days = std::clamp(index, 0, 99);
  emit changed();
}

void DurationPicker::turnHours(int index) {
  m_hours = std::clamp(index, 0, 23);
  emit changed();
}

void DurationPicker::turnMinutes(int index) {
  // The index counts quarters: 3 stores 45 minutes.
  m_minutes = 15 * std::clamp(index, 0, 3);
  emit changed();
}

qint64 DurationPicker::seconds() const {
  return qint64(m_days) * 86400 + qint64(m_hours) * 3600 + qint64(m_minutes) * 60;
}

void DurationPicker::requestConfirm() {
  card::runSheetAction(
      this, confirm(), [this] { emit done(); }, QStringLiteral("_openDuration"));
}

QCoro::Task<bool> DurationPicker::confirm() {
  const qint64 chosen = seconds();
  if (chosen == 0) {
    OverlayService::instance().showToast(QString::fromUtf8(kZeroToast));
    co_return false;
  }
  if (!m_record.id) co_return false;
  // Without a start there is no time span to compare, so the conflict question is skipped and the
  // duration is written directly.
  if (m_record.startedAt) {
    auto checking = card::mayTakeTime(*m_record.startedAt, chosen, *m_record.id,
                                      mrv::tr(QString::fromUtf8(kConflictToast)), m_ask);
    if (!(co_await std::move(checking))) co_return false;
  }
  auto writing = models::activitiesRef().doc(*m_record.id).update({.duration = chosen});
  co_await std::move(writing);
  auto telling =
      card::announceChange(m_record, QStringLiteral("Activity duration has been changed!"),
                           card::noticeFor(QStringLiteral("Activity ["), m_record.name,
                                           QStringLiteral("] duration has been changed!")));
  co_await std::move(telling);
  co_return true;
}

}  // namespace mrv
