/*
 * Moves an activity's start to another day at the same time, or to another time on the same day.
 * Both ways build the new start in local time, turn it into UTC and meet in write(), which checks
 * for the past, then for conflicts, then stores and finally announces. One rule, selectable(),
 * filters the picker's days, chooses its first shown day and guards applyDate. The editor works on
 * its own copy of the record and brings it up to date only after the store has accepted the
 * change.
 */
#include "card_start_editor.h"

#include <QPointer>

#include "app/components/invitation_card/invitation_cards_owner.h"
#include "app/i18n/translator.h"
#include "app/services/invitation_service.h"
#include "app/services/overlay/overlay_service.h"
#include "card_editors.h"
#include "engine/async.h"
#include "engine/service_registry.h"

namespace mrv {

using models::Activity;
using platform::store::DateTime;

namespace {

const QDate kLastDate(2100, 1, 1);

// Year, month and day travel to QML as plain numbers, so no time zone conversion can shift the day
// on the way.
QVariantMap dateMap(const QDate& d) {
  return {{QStringLiteral("year"), d.year()},
          {QStringLiteral("month"), d.month()},
          {QStringLiteral("day"), d.day()}};
}

// Read afresh on each call, so an editor left open past midnight goes over to the new day.
QDate today() {
  return DateTime::now().toLocal().toQDateTime().date();
}

}  // namespace

CardStartEditor::CardStartEditor(Activity record, QObject* parent)
    : QObject(parent), m_record(std::move(record)) {}

// A record without a start is treated as starting now, which gives the pickers a day and a time to
// show.
QDateTime CardStartEditor::localStart() const {
  return m_record.startedAt.value_or(DateTime::now()).toLocal().toQDateTime();
}

QVariantMap CardStartEditor::firstDate() const {
  return dateMap(today());
}

QVariantMap CardStartEditor::lastDate() const {
  return dateMap(kLastDate);
}

int CardStartEditor::hour() const {
  return localStart().time().hour();
}

int CardStartEditor::minute() const {
  return localStart().time().minute();
}

bool CardStartEditor::selectable(int year, int month, int day) const {
  return selectable(QDate(year, month, day));
}

bool CardStartEditor::selectable(const QDate& day) const {
  // The validity test catches days such as 30 February, which QML can pass as three plain numbers.
  if (!day.isValid() || day < today() || day > kLastDate) return false;
  if (!m_record.weeklyRepeat || m_record.repeatOnWeekdays.isEmpty()) return true;
  // The host chose local weekdays; the record keeps them as the UTC rule.
  const QList<qint64> local = InvitationService::localWeekdays(
      m_record.repeatOnWeekdays, m_record.startedAt.value_or(DateTime::now(true)));
  return local.contains(day.dayOfWeek());
}

// Tries the activity's own day first, as long as it may still be picked. Without a weekday rule
// the fallback is today; with one it is the next occurrence, and after that a plain search for a
// matching weekday.
QDate CardStartEditor::initialQDate() const {
  QDate initial;
  if (m_record.startedAt && selectable(localStart().date())) {
    initial = localStart().date();
  } else if (!m_record.weeklyRepeat || m_record.repeatOnWeekdays.isEmpty()) {
    initial = today();
  } else if (const auto next = m_record.getNextOccurrenceAfter(DateTime::now(true));
             next && selectable(next->toLocal().toQDateTime().date())) {
    initial = next->toLocal().toQDateTime().date();
  } else {
    initial = card::firstMatchingWeekdayOnOrAfter(
        today(), InvitationService::localWeekdays(
                     m_record.repeatOnWeekdays, m_record.startedAt.value_or(DateTime::now(true))));
  }
  // The searched weekday is the one candidate not yet tested against the range, and it could lie
  // past the last date.
  return std::clamp(initial, today(), kLastDate);
}

QVariantMap CardStartEditor::initialDate() const {
  return dateMap(initialQDate());
}

void CardStartEditor::requestDate(const QVariant& picked) {
  const QVariantMap d = picked.toMap();
  if (d.isEmpty()) return;
  const QDate date(d.value(QStringLiteral("year")).toInt(),
                   d.value(QStringLiteral("month")).toInt(),
                   d.value(QStringLiteral("day")).toInt());
  auto run = [](QPointer<CardStartEditor> self, QDate date) -> QCoro::Task<> {
    auto applying = self->applyDate(date);
    co_await std::move(applying);
    // The result of applyDate is not looked at here: done() follows a refused date as well as a
    // written one.
    if (self) emit self->done();
  };
  spawn(run(QPointer<CardStartEditor>(this), date), QStringLiteral("_openStartedAt"));
}

void CardStartEditor::requestTime(int hour, int minute) {
  auto run = [](QPointer<CardStartEditor> self, int h, int m) -> QCoro::Task<> {
    auto applying = self->applyTime(h, m);
    co_await std::move(applying);
    if (self) emit self->done();
  };
  spawn(run(QPointer<CardStartEditor>(this), hour, minute), QStringLiteral("_openTime"));
}

QCoro::Task<bool> CardStartEditor::applyDate(QDate date) {
  // Tested again here, since a date can arrive without having passed the picker's filter.
  if (!selectable(date)) co_return false;
  const QDateTime base = localStart();
  // Only hour and minute carry over, so 5 March 18:30:45 moved to 9 March becomes 9 March
  // 18:30:00. Building it in local time keeps 18:30 on the clock even when daylight saving changes
  // between the two days.
  const QDateTime picked(date, QTime(base.time().hour(), base.time().minute()));
  auto writing = write(DateTime::fromQDateTime(picked).toUtc(), kDateConflictToast, "Activity [",
                       "] starting time has been changed!");
  co_return co_await std::move(writing);
}

QCoro::Task<bool> CardStartEditor::applyTime(int hour, int minute) {
  const QDateTime base = localStart();
  // Seconds are set to zero while the milliseconds of the old start stay: 18:30:45.120 moved to
  // 19:15 becomes 19:15:00.120.
  QDateTime picked(base.date(), QTime(hour, minute, 0, base.time().msec()));
  auto writing = write(DateTime::fromQDateTime(picked).toUtc(), kTimeConflictToast, "Activity ",
                       " starting time has been changed!");
  co_return co_await std::move(writing);
}

QCoro::Task<bool> CardStartEditor::write(DateTime start, const char* conflictToast,
                                         const char* noticePrefix, const char* noticeSuffix) {
  if (!m_record.id) co_return false;
  // Neither editor writes a start that has already passed.
  if (start.isBefore(DateTime::now(true))) {
    OverlayService::instance().showToast(QString::fromUtf8(kPastStartToast));
    co_return false;
  }
  // A missing duration is checked as 0 seconds.
  auto checking = card::mayTakeTime(start, m_record.duration.value_or(0), *m_record.id,
                                    mrv::tr(QString::fromUtf8(conflictToast)), m_ask);
  if (!(co_await std::move(checking))) co_return false;
  // The weekdays go with the start: the host's days stay, their UTC rule follows the new time.
  const auto weekdays = InvitationService::weekdaysForNewStart(m_record, start);
  // Start and weekdays go in a single update, so no reader sees the new time with the old rule.
  auto writing = models::activitiesRef()
                     .doc(*m_record.id)
                     .update({.startedAt = start, .repeatOnWeekdays = weekdays});
  co_await std::move(writing);
  // The owner is looked up through the card that is this editor's parent; when there is none, the
  // step is skipped. It hears of the start only once it has been written.
  if (InvitationCardsOwner* tab = invitationCardsOwnerOf(parent()))
    tab->setLastWrittenStartedAt(*m_record.id, start);
  m_record.startedAt = start;
  // When no new rule was worked out, the copy keeps its weekdays, just as the stored record does.
  if (weekdays.isPresent()) m_record.repeatOnWeekdays = weekdays.value();
  auto telling =
      card::announceChange(m_record, QStringLiteral("Activity starting time has been changed!"),
                           card::noticeFor(QString::fromLatin1(noticePrefix), m_record.name,
                                           QString::fromLatin1(noticeSuffix)));
  co_await std::move(telling);
  co_return true;
}

}  // namespace mrv
