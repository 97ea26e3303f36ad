/*
 * Keeps the schedule's list of sections in step with the signed-in member, their rooms and the
 * chosen range. Once begun and active, it follows the member; each member opens a live query of
 * rooms, each rooms snapshot starts a load of their activities in batches, and a finished load
 * ends in rebuild, which remakes the sections. Moving through weeks or months only rebuilds from
 * the activities already held. A generation counter makes outdated loads stop, and a weak pointer
 * tells suspended tasks that the object is gone.
 */
#include "activity_schedule_logic.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include "app/i18n/translator.h"
#include "app/navigation/navigator.h"
#include "app/navigation/routes.h"
#include "app/pages/inbox/inbox_logic.h"
#include "app/services/activity_calendar_export.h"
#include "app/services/overlay/overlay_service.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/store/document_store.h"
#include "schedule_sections_model.h"

namespace mrv {

using models::Activity;
using platform::store::DateTime;
using platform::store::QuerySnapshot;
using Range = ActivitySchedule::Range;

namespace {

// Read from the engine's clock, not the system's directly, and turned into a local date, as the
// agenda's days are local.
QDate today() {
  return QDateTime::fromMSecsSinceEpoch(clock().nowMillis()).toLocalTime().date();
}

QDate firstOfMonth(QDate day) {
  return QDate(day.year(), day.month(), 1);
}

QString failureText(const std::exception& e) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) return error->message();
  return QString::fromUtf8(e.what());
}

// Builds the map one card shows. `start` and `end` go together: `end` is read without a check
// whenever `start` is set.
QVariantMap cardOf(const Activity& activity, const std::optional<DateTime>& start,
                   const std::optional<DateTime>& end, const std::optional<QString>& uid,
                   const QLocale& locale) {
  const QString id = activity.id.value_or(QString());
  const QString address = activity.address.value_or(QString()).trimmed();
  QString time = tr(QStringLiteral("activityScheduleNoTime"));
  if (start) {
    // Hours and minutes in the locale's way; some locales' short form carries seconds too.
    QString form = locale.timeFormat(QLocale::ShortFormat);
    // Takes the seconds out with the separator before them: "h:mm:ss AP" becomes "h:mm AP" and
    // "HH.mm.ss" becomes "HH.mm".
    form.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
    const auto clockTime = [&](const DateTime& at) {
      return locale.toString(at.toQDateTime().toLocalTime().time(), form);
    };
    time = clockTime(*start) + QStringLiteral(" – ") + clockTime(*end);
  }
  // The occurrences of a weekly series share one activity id, so the start is added to keep their
  // keys apart. A `startMs` of -1 marks a card without a time; openCard and addToCalendar read any
  // negative value that way.
  return {
      {QStringLiteral("key"),
       start ? id + QLatin1Char('-') + QString::number(start->millisSinceEpoch())
             : QStringLiteral("u-") + id},
      {QStringLiteral("activityId"), id},
      {QStringLiteral("name"), activity.name},
      {QStringLiteral("time"), time},
      {QStringLiteral("address"), address},
      {QStringLiteral("own"), uid.has_value() && *uid == activity.uid},
      {QStringLiteral("opens"), ActivitySchedule::opensInvitation(activity, start)},
      {QStringLiteral("startMs"), start ? double(start->millisSinceEpoch()) : -1.0},
  };
}

}  // namespace

// The store and the account service are optional here. Without the account service `followMember`
// stays empty and startListening does nothing; without a store the member is followed but no rooms
// are read. The navigator is looked up at each tap, not kept.
ActivityScheduleLogic::Dependencies ActivityScheduleLogic::Dependencies::fromApp() {
  auto& plugins = PluginRegistry::instance();
  Dependencies deps;
  deps.store = plugins.tryGet<platform::store::DocumentStore>();
  if (auto auth = plugins.tryGet<platform::auth::Auth>())
    deps.followMember = InboxLogic::signedInMemberOf(auth);
  deps.openActivity = [](Activity activity) {
    if (Navigator* navigator = registeredNavigator())
      navigator->push(InvitationInfoRoute(std::move(activity)));
  };
  deps.showError = [](QString text) {
    OverlayService::instance().showToast(text, OverlayService::ToastKind::Error);
  };
  return deps;
}

ActivityScheduleLogic::ActivityScheduleLogic(QObject* parent)
    : ActivityScheduleLogic(Dependencies::fromApp(), parent) {}

ActivityScheduleLogic::ActivityScheduleLogic(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      m_deps(std::move(dependencies)),
      m_sections(std::make_unique<ScheduleSectionsModel>()),
      m_monthAnchor(firstOfMonth(today())),
      m_weekMonday(ActivitySchedule::mondayOf(today())) {}

// Tasks hold `m_alive` only weakly, so their pointers expire when it is released with this object;
// they test that before touching a member again after a wait.
ActivityScheduleLogic::~ActivityScheduleLogic() {
  *m_alive = false;
}

QAbstractItemModel* ActivityScheduleLogic::sections() const {
  return m_sections.get();
}

bool ActivityScheduleLogic::empty() const {
  return m_sections->rowCount() == 0;
}

// QML may set `active` before the component is complete. `m_begun` holds reading back until then,
// so a schedule created with active false does not start on the default of true.
void ActivityScheduleLogic::begin() {
  m_begun = true;
  if (m_active) startListening();
}

void ActivityScheduleLogic::setActive(bool active) {
  if (active == m_active) return;
  m_active = active;
  emit activeChanged();
  if (m_begun && m_active) startListening();
}

// Runs its body once: nothing clears `m_listening`, so leaving the sub-tab keeps the subscription
// and coming back does not make a second one. The flag is set before subscribing because the
// member may be told during that call.
void ActivityScheduleLogic::startListening() {
  if (m_listening || !m_deps.followMember) return;
  m_listening = true;
  m_member = m_deps.followMember([this](std::optional<QString> uid) { follow(std::move(uid)); });
}

// Drops what hangs on the previous member before taking the new one: the rooms query, its last
// snapshot and, through the generation, a load still under way. With `m_rooms` empty the first
// rebuild clears the sections, and `loading` is true for a signed-in member until rooms arrive.
void ActivityScheduleLogic::follow(std::optional<QString> uid) {
  m_roomsQuery.cancel();
  m_rooms.reset();
  ++m_generation;
  m_signedInAnswered = true;
  m_uid = std::move(uid);
  if (!m_uid) {
    m_activities.clear();
    rebuild();
    return;
  }
  rebuild();
  if (!m_deps.store) return;
  m_roomsQuery = m_deps.store->collection(QStringLiteral("rooms"))
                     .whereArrayContains(QStringLiteral("participants"), *m_uid)
                     .snapshots(
                         [this](const QuerySnapshot& snapshot) {
                           m_rooms = snapshot;
                           reload();
                         },
                         // The spinner or the last agenda stays.
                         [this](const Error&) { rebuild(); });
}

// The newest snapshot wins: if load 4 is waiting when a snapshot starts load 5, load 4 finds the
// counter changed at its next check and leaves without storing anything.
void ActivityScheduleLogic::reload() {
  const int generation = ++m_generation;
  spawn(load(generation, ActivitySchedule::activityIdsOfRooms(m_rooms->docs())),
        QStringLiteral("schedule load"));
}

// Works on its own copies of the ids, the uid and the store pointer, so waiting for a batch does
// not depend on this object. Results gather in `loaded` and reach the member only at the end, so
// the agenda never shows a half-finished load.
QCoro::Task<> ActivityScheduleLogic::load(int generation, QStringList ids) {
  const std::weak_ptr<bool> alive = m_alive;
  const auto store = m_deps.store;
  const QString uid = m_uid.value_or(QString());
  QHash<QString, Activity> loaded;
  // Each query takes at most ten ids: 23 ids are read as 10, 10 and 3, as mid stops at the end of
  // the list. Without ids the loop is skipped and the empty result clears the activities.
  for (qsizetype at = 0; at < ids.size(); at += ActivitySchedule::kIdsPerQuery) {
    if (alive.expired() || generation != m_generation) co_return;
    QList<platform::store::DocumentSnapshot> docs;
    try {
      // The member's own: the store answers only queries that ask for what they may read.
      auto reading = store->collection(QStringLiteral("activities"))
                         .whereDocumentIdIn(ids.mid(at, ActivitySchedule::kIdsPerQuery))
                         .whereArrayContains(QStringLiteral("participants"), uid)
                         .get();
      docs = (co_await std::move(reading)).docs();
    } catch (const std::exception&) {
      // The batch adds nothing; the others are still shown.
      continue;
    }
    // The object may have gone or moved on during the wait. `alive` has to be tested first, since
    // `m_generation` is itself a member.
    if (alive.expired() || generation != m_generation) co_return;
    for (const auto& doc : docs) {
      if (auto activity = ActivitySchedule::activityOf(doc)) loaded.insert(doc.id(), *activity);
    }
  }
  if (alive.expired() || generation != m_generation) co_return;
  m_activities = std::move(loaded);
  rebuild();
}

// The one place where sections are made. It emits `changed` on each call, even with equal
// sections, because the title, the range and the signed-in and loading states are announced by the
// same signal.
void ActivityScheduleLogic::rebuild() {
  const QLocale locale;
  const QDate now = today();
  const auto [first, last] = ActivitySchedule::visibleDays(m_range, m_monthAnchor, m_weekMonday);
  QList<ScheduleSectionsModel::Section> sections;
  if (m_uid && m_rooms) {
    const auto agenda = ActivitySchedule::partitionSlotsByDay(
        QList<Activity>(m_activities.cbegin(), m_activities.cend()), first, last);
    // Activities without a start do not depend on the range: they come first, in each week and
    // month.
    if (!agenda.undated.isEmpty()) {
      ScheduleSectionsModel::Section undated{.key = QStringLiteral("undated"), .undated = true};
      for (const Activity& activity : agenda.undated)
        undated.cards.append(cardOf(activity, std::nullopt, std::nullopt, m_uid, locale));
      sections.append(undated);
    }
    for (const auto& group : agenda.days) {
      // The key is built from the date, so a day keeps it from one rebuild to the next. Numbers
      // are not padded: 4 January 2026 gives "sched-day-2026-1-4".
      ScheduleSectionsModel::Section day{
          .key = QStringLiteral("sched-day-%1-%2-%3")
                     .arg(group.day.year())
                     .arg(group.day.month())
                     .arg(group.day.day()),
          .weekday = locale.dayName(group.day.dayOfWeek(), QLocale::ShortFormat).toUpper(),
          .day = group.day.day(),
          .today = group.day == now};
      for (const auto& slot : group.occurrences)
        day.cards.append(cardOf(slot.activity, slot.start, slot.end, m_uid, locale));
      sections.append(day);
    }
  }
  m_sections->apply(sections);
  emit changed();
}

QString ActivityScheduleLogic::title() const {
  return ActivitySchedule::headerTitle(m_range, m_monthAnchor, m_weekMonday, QLocale());
}

void ActivityScheduleLogic::setWeekRange(bool week) {
  const Range range = week ? Range::week : Range::month;
  if (range == m_range) return;
  m_range = range;
  rebuild();
}

// The month anchor follows the week's Monday, so switching to the month view shows the month that
// Monday is in. From Monday 29 December 2025, one week on is 5 January 2026 and the anchor becomes
// 1 January.
void ActivityScheduleLogic::moveWeek(int weeks) {
  m_weekMonday = m_weekMonday.addDays(7 * weeks);
  m_monthAnchor = firstOfMonth(m_weekMonday);
  rebuild();
}

void ActivityScheduleLogic::next() {
  if (m_range == Range::week) return moveWeek(1);
  // The anchor is always a first of the month, so adding months never has to shorten the day, as
  // it would from 31 January.
  m_monthAnchor = m_monthAnchor.addMonths(1);
  rebuild();
}

void ActivityScheduleLogic::previous() {
  if (m_range == Range::week) return moveWeek(-1);
  m_monthAnchor = m_monthAnchor.addMonths(-1);
  rebuild();
}

// Sets both anchors, whichever range is shown, so the other range also opens on today.
void ActivityScheduleLogic::goToday() {
  m_monthAnchor = firstOfMonth(today());
  m_weekMonday = ActivitySchedule::mondayOf(today());
  rebuild();
}

// The card gives back only its id and start, so the activity is looked up again; one that has
// since left the loaded set opens nothing. The rule behind the card's `opens` is applied here once
// more.
void ActivityScheduleLogic::openCard(const QString& activityId, double startMs) {
  const auto found = m_activities.constFind(activityId);
  if (found == m_activities.cend()) return;
  const std::optional<DateTime> start =
      startMs < 0 ? std::nullopt : std::optional(DateTime::fromMillis(qint64(startMs)));
  if (!ActivitySchedule::opensInvitation(*found, start)) return;
  if (m_deps.openActivity) m_deps.openActivity(*found);
}

void ActivityScheduleLogic::addToCalendar(const QString& activityId, double startMs) {
  spawn(addToCalendarTask(activityId, startMs < 0 ? std::nullopt : std::optional(qint64(startMs))),
        QStringLiteral("schedule calendar"));
}

QCoro::Task<> ActivityScheduleLogic::addToCalendarTask(QString activityId,
                                                       std::optional<qint64> startMs) {
  const auto found = m_activities.constFind(activityId);
  // An activity without a time has no occurrence to add.
  if (found == m_activities.cend() || !startMs) co_return;
  // A copy, because a load may replace `m_activities` during the wait below and leave `found`
  // pointing at nothing.
  const Activity activity = *found;
  const DateTime start = DateTime::fromMillis(*startMs);
  const DateTime end = start.addSecs(ActivitySchedule::durationSeconds(activity));
  const std::weak_ptr<bool> alive = m_alive;
  QString failure;
  try {
    co_await ActivityCalendarExport::addSingleEventToDeviceCalendar(activity, end, start);
  } catch (const std::exception& e) {
    failure = failureText(e);
  }
  // Success is silent. After the wait `m_deps` may be gone with the object, so `alive` is tested
  // before it is used.
  if (failure.isEmpty() || alive.expired()) co_return;
  if (m_deps.showError)
    m_deps.showError(mrv::tr(QStringLiteral("activityScheduleFailedCalendar"), {failure}));
}

}  // namespace mrv
