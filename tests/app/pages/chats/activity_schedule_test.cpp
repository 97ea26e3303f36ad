#include <libical/ical.h>

#include <QAbstractItemModel>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include "app/look_and_feel_fixture.h"
#include "app/models/activity.h"
#include "app/models/time_zone.h"
#include "app/navigation/routes.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/inbox/inbox_logic.h"
#include "app/pages/root/children/chats/activity_schedule.h"
#include "app/pages/root/children/chats/activity_schedule_logic.h"
#include "app/pages/root/children/chats/chat_logic.h"
#include "app/pages/root/children/chats/schedule_sections_model.h"
#include "app/pages/router/marovine_router.h"
#include "app/utils/open_link.h"
#include "backend/access_rules.h"
#include "backend/embedded_auth.h"
#include "backend/sqlite_backend.h"
#include "backend/store_fixture.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/auth/auth_caller_identity.h"
#include "platform/caller_identity.h"
#include "support/forwarding_store_backend.h"
#include "support/qml_harness.h"
#include "support/tasks.h"

namespace mrv {
namespace {

using namespace platform::store;
using models::Activity;
using models::ActivityState;
using models::test::ClockAt;
using models::test::localAt;
using models::test::ScopedTimeZone;
using models::test::utcAt;
using Range = ActivitySchedule::Range;

Activity activity(const QString& id, const QString& name, std::optional<DateTime> start,
                  std::optional<qint64> duration = 3600, const QString& host = "host") {
  Activity a{.uid = host,
             .name = name,
             .createdAt = DateTime::now(true),
             .age = 30,
             .gender = models::Gender::female};
  a.id = id;
  a.state = ActivityState::scheduled;
  a.startedAt = start;
  a.duration = duration;
  return a;
}

// The app's language for the enclosed code.
class ScopedLocale {
 public:
  explicit ScopedLocale(const QLocale& locale) { QLocale::setDefault(locale); }
  ~ScopedLocale() { QLocale::setDefault(m_previous); }

 private:
  QLocale m_previous;
};

QString clockText(const DateTime& at) {
  return at.toQDateTime().toLocalTime().toString(QStringLiteral("MM-dd HH:mm"));
}

// "01-07: Zero 09:00-01-07 09:01, Month 09:30-01-14 09:30", a line per day.
QStringList daysOf(const ActivitySchedule::Agenda& agenda) {
  QStringList days;
  for (const auto& group : agenda.days) {
    QStringList starts;
    for (const auto& slot : group.occurrences) {
      starts << slot.activity.name + QLatin1Char(' ') + clockText(slot.start).mid(6) +
                    QLatin1Char('-') + clockText(slot.end);
    }
    days << group.day.toString(QStringLiteral("MM-dd: ")) + starts.join(QStringLiteral(", "));
  }
  return days;
}

TEST(ActivityScheduleRulesTest, AWeekShowsWhatOverlapsItUnderTheDayItStartsOn) {
  const ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  Activity finished = activity("f", "Finished", localAt(2026, 1, 8, 10));
  finished.state = ActivityState::finished;
  Activity draft = activity("d", "Draft", localAt(2026, 1, 8, 11));
  draft.state = ActivityState::notScheduled;
  Activity incomplete = activity("i", "Incomplete", std::nullopt);
  incomplete.state = ActivityState::incomplete;
  const QList<Activity> activities = {
      activity("n", "No duration", localAt(2026, 1, 8, 12), std::nullopt),
      activity("m", "Month", localAt(2026, 1, 7, 9, 30), 30 * 86400),
      activity("z", "Zero", localAt(2026, 1, 7, 9), 0),
      activity("l", "Long", localAt(2026, 1, 6, 10), 5 * 86400),
      activity("s", "Late", localAt(2026, 1, 4, 23), 2 * 3600),
      activity("b", "Before", localAt(2026, 1, 4, 20)),
      activity("a", "After", localAt(2026, 1, 12)),
      activity("u2", "Undated b", std::nullopt),
      activity("u1", "Undated B", std::nullopt),
      activity("u0", "Undated A", std::nullopt),
      finished,
      draft,
      incomplete,
  };
  const auto agenda =
      ActivitySchedule::partitionSlotsByDay(activities, QDate(2026, 1, 5), QDate(2026, 1, 11));
  EXPECT_EQ(daysOf(agenda), QStringList({
                                "01-04: Late 23:00-01-05 01:00",
                                "01-06: Long 10:00-01-11 10:00",
                                "01-07: Zero 09:00-01-07 09:01, Month 09:30-01-14 09:30",
                                "01-08: No duration 12:00-01-08 13:00",
                            }));
  QStringList undated;
  for (const Activity& a : agenda.undated) undated << a.name;
  EXPECT_EQ(undated, QStringList({"Undated A", "Undated B", "Undated b"}));
}

// A weekly series on Tuesdays and Thursdays at 18:00 UTC whose invitation stands for 15 January:
// every start of January once, on the local day it falls on, also those before 15 January; only
// that one opens the invitation.
TEST(ActivityScheduleRulesTest, AWeeklySeriesGivesEachStartOfTheMonthOnce) {
  struct Row {
    const char* zone;
    QList<int> days;
    int opening;
  };
  const QList<Row> rows = {
      {"UTC0", {1, 6, 8, 13, 15, 20, 22, 27, 29}, 15},
      {"JST-9", {2, 7, 9, 14, 16, 21, 23, 28, 30}, 16},
      {"PST8", {1, 6, 8, 13, 15, 20, 22, 27, 29}, 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.zone);
    const ScopedTimeZone zone(row.zone);
    Activity weekly = activity("w", "Weekly", utcAt(2026, 1, 15, 18));
    weekly.weeklyRepeat = true;
    weekly.repeatOnWeekdays = {2, 4};
    const auto agenda =
        ActivitySchedule::partitionSlotsByDay({weekly}, QDate(2026, 1, 1), QDate(2026, 1, 31));
    QList<int> days;
    QList<int> opening;
    for (const auto& group : agenda.days) {
      ASSERT_EQ(group.occurrences.size(), 1);
      days << group.day.day();
      if (ActivitySchedule::opensInvitation(weekly, group.occurrences.first().start))
        opening << group.day.day();
    }
    EXPECT_EQ(days, row.days);
    EXPECT_EQ(opening, QList<int>{row.opening});
  }
}

TEST(ActivityScheduleRulesTest, OnlyTheOccurrenceTheInvitationStandsForOpensIt) {
  Activity weekly = activity("w", "Weekly", utcAt(2026, 1, 15, 18));
  weekly.weeklyRepeat = true;
  const DateTime start = *weekly.startedAt;
  EXPECT_TRUE(ActivitySchedule::opensInvitation(weekly, start.addMicros(1'499'000)));
  EXPECT_FALSE(ActivitySchedule::opensInvitation(weekly, start.addMicros(-1'500'000)));
  EXPECT_TRUE(ActivitySchedule::opensInvitation(weekly, std::nullopt)) << "no start of its own";
  Activity once = weekly;
  once.weeklyRepeat = false;
  EXPECT_TRUE(ActivitySchedule::opensInvitation(once, start.addSecs(7 * 86400)));
}

TEST(ActivityScheduleRulesTest, TheHeaderNamesTheMonthOrTheWeeksDays) {
  struct Row {
    Range range;
    QDate monthAnchor;
    QDate weekMonday;
    QLocale locale;
    QString title;
  };
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  const QList<Row> rows = {
      {Range::month, QDate(2026, 1, 1), QDate(2025, 12, 29), english, "January 2026"},
      {Range::week, QDate(2026, 1, 1), QDate(2026, 1, 5), english, "Jan 5 – Jan 11, 2026"},
      {Range::week, QDate(2026, 1, 1), QDate(2025, 12, 29), english, "Dec 29, 2025 – Jan 4, 2026"},
      {Range::month, QDate(2026, 1, 1), QDate(2026, 1, 5), QLocale(QLocale::Japanese), "2026年1月"},
      {Range::week, QDate(2026, 1, 1), QDate(2026, 1, 5), QLocale(QLocale::Japanese),
       "1月5日 – 1月11日, 2026"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ActivitySchedule::headerTitle(row.range, row.monthAnchor, row.weekMonday, row.locale),
              row.title);
  }
}

// A schedule that reads nothing: only its navigation.
TEST(ActivityScheduleNavigationTest, WeeksAndMonthsMoveTheirOwnAnchors) {
  const ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const ScopedLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
  // Thursday 1 January 2026: its week began on Monday 29 December.
  const ClockAt now(localAt(2026, 1, 1, 12));
  ActivityScheduleLogic logic{ActivityScheduleLogic::Dependencies{}};
  EXPECT_EQ(logic.title(), "January 2026");
  logic.setWeekRange(true);
  EXPECT_EQ(logic.title(), "Dec 29, 2025 – Jan 4, 2026");
  logic.setWeekRange(false);
  EXPECT_EQ(logic.title(), "January 2026") << "the current month, not the Monday's";

  logic.previous();
  EXPECT_EQ(logic.title(), "December 2025");
  logic.next();
  logic.next();
  EXPECT_EQ(logic.title(), "February 2026");
  logic.setWeekRange(true);
  EXPECT_EQ(logic.title(), "Dec 29, 2025 – Jan 4, 2026") << "month moves leave the week";

  // Thirteen weeks on, across the change to summer time on 29 March.
  for (int week = 0; week < 13; ++week) logic.next();
  EXPECT_EQ(logic.title(), "Mar 30 – Apr 5, 2026");
  EXPECT_EQ(logic.weekMonday().dayOfWeek(), 1);
  logic.previous();
  EXPECT_EQ(logic.title(), "Mar 23 – Mar 29, 2026");
  logic.setWeekRange(false);
  EXPECT_EQ(logic.title(), "March 2026") << "the month of the shown week's Monday";

  logic.goToday();
  EXPECT_FALSE(logic.weekRange()) << "the range stays";
  EXPECT_EQ(logic.title(), "January 2026");
  logic.setWeekRange(true);
  EXPECT_EQ(logic.title(), "Dec 29, 2025 – Jan 4, 2026");
}

// Counts the activity reads of the schedule and fails those it is told to.
class ActivityReads : public test::ForwardingStoreBackend {
 public:
  using ForwardingStoreBackend::ForwardingStoreBackend;
  QCoro::Task<QList<DocumentData>> runQuery(QueryShape query, Source source) override {
    if (query.collectionPath == QStringLiteral("activities")) {
      batches << int(query.filters.first().value.toArray().size());
      if (failing.contains(int(batches.size())))
        throw Error(errc::kUnavailable, QStringLiteral("offline"));
    }
    return ForwardingStoreBackend::runQuery(std::move(query), source);
  }
  Subscription listenQuery(QueryShape query, QueryCallback onData, ErrorCallback onError) override {
    if (query.collectionPath == QStringLiteral("rooms")) ++roomListeners;
    return ForwardingStoreBackend::listenQuery(std::move(query), std::move(onData),
                                               std::move(onError));
  }
  QList<int> batches;
  QList<int> failing;  // 1-based
  int roomListeners = 0;
};

// Bob's schedule on his own connection, under the backend's rules, on a file where Ann and Bob
// have accounts.
class ActivityScheduleTest : public test::LookAndFeelTest, protected test::TaskHelpers {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    ann = backend::test::enrolMember(workspace.backendFile(), QStringLiteral("ann"));
    bob = backend::test::enrolMember(workspace.backendFile(), QStringLiteral("bob"));
    reads = std::make_shared<ActivityReads>(std::make_shared<backend::SqliteBackend>(
        workspace.backendFile(), std::make_shared<platform::FixedCallerIdentity>(bob),
        backend::AccessRules::builtIn()));
    connection = std::make_shared<DocumentStore>(reads);
    previousOpener = setSystemUrlOpener([this](const QUrl& url) {
      handed.append(url);
      return desktopTakesIt;
    });
  }
  void TearDown() override {
    harness.reset();
    setSystemUrlOpener(previousOpener);
    LookAndFeelTest::TearDown();
  }

  void put(const QString& path, const MapValue& data) { run(store.doc(path).set(data)); }
  // An activity of `host` that `members` take part in, and its room.
  void hosted(const Activity& a, const QStringList& members, const MapValue& roomExtra = {}) {
    MapValue data = a.toJson();
    data.insert(QStringLiteral("participants"), Value(members));
    data.remove(QStringLiteral("id"));
    put("activities/" + *a.id, data);
    MapValue room{{"participants", Value(members)},
                  {"activity_id", *a.id},
                  {"created_at", Timestamp::fromMicros(clock().nowMicros())}};
    for (const auto& [key, value] : roomExtra) room.insert(key, value);
    put("rooms/room-" + *a.id, room);
  }
  ActivityScheduleLogic& makeLogic(bool active = true) {
    ActivityScheduleLogic::Dependencies deps;
    deps.store = connection;
    deps.followMember = [this](std::function<void(std::optional<QString>)> tell) {
      tell(bob.uid);
      return Subscription();
    };
    deps.openActivity = [this](Activity a) { opened.append(a.id.value_or(QString())); };
    deps.showError = [this](QString text) { errors.append(text); };
    logic = std::make_unique<ActivityScheduleLogic>(std::move(deps));
    logic->setActive(active);
    logic->begin();
    return *logic;
  }
  // The shown cards, "section: name" each, top to bottom.
  static QStringList shown(const ActivityScheduleLogic& logic) {
    QStringList cards;
    for (const auto& section : logic.sectionList().sections()) {
      for (const QVariant& card : section.cards)
        cards << section.key + ": " + card.toMap().value("name").toString();
    }
    return cards;
  }
  static QVariantMap card(const ActivityScheduleLogic& logic, const QString& name) {
    for (const auto& section : logic.sectionList().sections()) {
      for (const QVariant& card : section.cards) {
        if (card.toMap().value("name") == name) return card.toMap();
      }
    }
    return {};
  }
  static bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 5000);
  }
  // What the desktop's calendar was handed last: the event's start and end, seconds.
  std::pair<qint64, qint64> lastEvent() {
    QFile file(handed.last().toLocalFile());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    icalcomponent* calendar = icalparser_parse_string(file.readAll().constData());
    icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
    std::pair<qint64, qint64> out{0, 0};
    if (event) {
      out = {icaltime_as_timet(icalcomponent_get_dtstart(event)),
             icaltime_as_timet(icalcomponent_get_dtend(event))};
    }
    icalcomponent_free(calendar);
    return out;
  }

  // The fake clock's now is Thursday 1 January 2026, 00:00 UTC.
  const ScopedTimeZone zone{"UTC0"};
  const ScopedLocale english{QLocale(QLocale::English, QLocale::UnitedStates)};
  test::TempWorkspace workspace;
  DocumentStore store{std::make_shared<backend::SqliteBackend>(workspace.backendFile())};
  platform::Caller ann;
  platform::Caller bob;
  std::shared_ptr<ActivityReads> reads;
  std::shared_ptr<DocumentStore> connection;
  std::unique_ptr<ActivityScheduleLogic> logic;
  std::unique_ptr<test::QmlHarness> harness;
  SystemUrlOpener previousOpener;
  QList<QUrl> handed;
  bool desktopTakesIt = true;
  QStringList opened;
  QStringList errors;
};

TEST_F(ActivityScheduleTest, TheMembersRoomsGiveTheActivitiesAndEachChangeOfThemReloads) {
  const QStringList both{ann.uid, bob.uid};
  hosted(activity("own", "Bob's picnic 🧺", utcAt(2026, 1, 3, 12), 3600, bob.uid), {bob.uid});
  // The older rooms name their activity under another key.
  Activity joined = activity("joined", "山登り", utcAt(2026, 1, 2, 8), 3600, ann.uid);
  hosted(joined, both, {{"activity_id", ""}, {"activityId", "joined"}});
  hosted(activity("left", "Room deleted", utcAt(2026, 1, 2, 9), 3600, ann.uid), both,
         {{"deleted_at", Timestamp::fromMicros(clock().nowMicros())}});
  Activity gone = activity("gone", "Activity deleted", utcAt(2026, 1, 2, 10), 3600, bob.uid);
  gone.deletedAt = DateTime::now(true);
  hosted(gone, {bob.uid});
  hosted(activity("annsOnly", "Not Bob's", utcAt(2026, 1, 2, 11), 3600, ann.uid), {ann.uid});
  hosted(activity("undated", "مساء مفتوح", std::nullopt, 3600, ann.uid), both);
  // A second room of the same activity.
  put("rooms/again", {{"participants", Value(both)}, {"activity_id", "own"}});

  ActivityScheduleLogic& schedule = makeLogic();
  ASSERT_TRUE(waitFor([&] { return !schedule.loading(); }));
  ASSERT_TRUE(waitFor([&] { return shown(schedule).size() == 3; }))
      << shown(schedule).join(' ').toStdString();
  EXPECT_EQ(shown(schedule), QStringList({"undated: مساء مفتوح", "sched-day-2026-1-2: 山登り",
                                          "sched-day-2026-1-3: Bob's picnic 🧺"}));
  EXPECT_EQ(reads->batches, QList<int>{4}) << "each id once";
  EXPECT_TRUE(card(schedule, "Bob's picnic 🧺").value("own").toBool());
  EXPECT_FALSE(card(schedule, "山登り").value("own").toBool());
  EXPECT_EQ(card(schedule, "山登り").value("key"),
            "joined-" + QString::number(utcAt(2026, 1, 2, 8).millisSinceEpoch()));
  EXPECT_EQ(card(schedule, "مساء مفتوح").value("key"), "u-undated");

  // Bob joins one more: its room brings it in.
  hosted(activity("new", "Night swim", utcAt(2026, 1, 2, 20), 3600, ann.uid), both);
  ASSERT_TRUE(waitFor([&] { return shown(schedule).size() == 4; }));
  EXPECT_EQ(shown(schedule).at(2), "sched-day-2026-1-2: Night swim");
  // Outside the month: February shows only what has no time.
  schedule.next();
  EXPECT_EQ(shown(schedule), QStringList{"undated: مساء مفتوح"});
  EXPECT_FALSE(schedule.empty());
}

TEST_F(ActivityScheduleTest, AMemberWithoutActivitiesSeesTheEmptyScheduleOnceTheRoomsAnswer) {
  put("rooms/direct", {{"participants", Value::array({ann.uid, bob.uid})}, {"activity_id", ""}});
  ActivityScheduleLogic& schedule = makeLogic();
  EXPECT_TRUE(schedule.loading());
  ASSERT_TRUE(waitFor([&] { return !schedule.loading(); }));
  EXPECT_TRUE(schedule.empty());
  EXPECT_TRUE(reads->batches.isEmpty()) << "no ids, nothing to read";
}

TEST_F(ActivityScheduleTest, ActivitiesAreReadTenAtATimeAndAFailedReadLeavesOnlyItsOwnOut) {
  for (int i = 0; i < 23; ++i) {
    const QString id = QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0'));
    hosted(activity(id, id, utcAt(2026, 1, 10, 8, i), 3600, bob.uid), {bob.uid});
  }
  reads->failing = {2};
  ActivityScheduleLogic& schedule = makeLogic();
  ASSERT_TRUE(waitFor([&] { return reads->batches.size() == 3 && !schedule.empty(); }));
  EXPECT_EQ(reads->batches, QList<int>({10, 10, 3}));
  EXPECT_EQ(shown(schedule).size(), 13);
}

TEST_F(ActivityScheduleTest, NothingIsReadBeforeTheScheduleIsFirstShown) {
  hosted(activity("own", "Picnic", utcAt(2026, 1, 3, 12), 3600, bob.uid), {bob.uid});
  ActivityScheduleLogic& schedule = makeLogic(false);
  QTest::qWait(50);
  EXPECT_EQ(reads->roomListeners, 0);
  EXPECT_TRUE(shown(schedule).isEmpty());
  schedule.setActive(true);
  ASSERT_TRUE(waitFor([&] { return shown(schedule).size() == 1; }));
  schedule.setActive(false);
  schedule.setActive(true);
  EXPECT_EQ(reads->roomListeners, 1) << "started once, kept while hidden";
}

TEST_F(ActivityScheduleTest, CardsOpenTheInvitationAndGoToTheCalendarWithTheirOwnTimes) {
  // Every Saturday at 18:00, the invitation standing for 10 January.
  Activity weekly = activity("weekly", "Board games", utcAt(2026, 1, 10, 18), 7200, bob.uid);
  weekly.weeklyRepeat = true;
  weekly.repeatOnWeekdays = {6};
  hosted(weekly, {bob.uid});
  hosted(activity("undated", "Someday", std::nullopt), {bob.uid});
  ActivityScheduleLogic& schedule = makeLogic();
  ASSERT_TRUE(waitFor([&] { return shown(schedule).size() == 6; }))
      << shown(schedule).join(' ').toStdString();
  const double current = double(utcAt(2026, 1, 10, 18).millisSinceEpoch());
  const double later = double(utcAt(2026, 1, 17, 18).millisSinceEpoch());

  schedule.openCard("weekly", later);
  EXPECT_TRUE(opened.isEmpty()) << "a later start of the series opens nothing";
  schedule.openCard("weekly", current);
  EXPECT_EQ(opened, QStringList{"weekly"});

  run(schedule.addToCalendarTask("weekly", qint64(later)));
  ASSERT_EQ(handed.size(), 1);
  EXPECT_EQ(lastEvent(), std::make_pair(qint64(later / 1000), qint64(later / 1000) + 7200));
  run(schedule.addToCalendarTask("undated", std::nullopt));
  EXPECT_EQ(handed.size(), 1) << "no time, nothing to add";
  EXPECT_TRUE(errors.isEmpty());

  desktopTakesIt = false;
  run(schedule.addToCalendarTask("weekly", qint64(current)));
  EXPECT_EQ(errors, QStringList{"Could not add to calendar: no calendar took the event"});
}

// As the app runs: the account client of the profile, and a connection that acts as whoever is
// signed in to it.
TEST_F(ActivityScheduleTest, SigningOutEmptiesTheScheduleAndTheNextMemberSeesOnlyTheirs) {
  hosted(activity("anns", "Ann's run", utcAt(2026, 1, 5, 7), 3600, ann.uid), {ann.uid});
  hosted(activity("bobs", "Bob's ride", utcAt(2026, 1, 6, 7), 3600, bob.uid), {bob.uid});
  backend::Accounts::Options options;
  options.hashCost = backend::PasswordHashCost::Minimal;
  auto auth = std::make_shared<platform::auth::Auth>(
      std::make_shared<backend::EmbeddedAuth>(workspace.backendFile(), options),
      workspace.profileDir() + QStringLiteral("/auth_session"));
  run(auth->ready());
  PluginRegistry::instance().registrar(QStringLiteral("auth")).provide(auth);
  struct Unregister {
    ~Unregister() { PluginRegistry::instance().clear(); }
  } unregister;
  ActivityScheduleLogic::Dependencies deps;
  deps.store = std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
      workspace.backendFile(), std::make_shared<platform::auth::AuthCallerIdentity>(),
      backend::AccessRules::builtIn()));
  deps.followMember = InboxLogic::signedInMemberOf(auth);
  ActivityScheduleLogic schedule(std::move(deps));
  schedule.begin();
  const auto signInAs = [&](const char* name) {
    run(auth->signInWithEmailAndPassword(QString::fromLatin1(name) + "@example.com",
                                         QStringLiteral("secret-1")));
  };

  signInAs("ann");
  ASSERT_TRUE(waitFor([&] {
    return shown(schedule) == QStringList{"sched-day-2026-1-5: Ann's run"};
  })) << shown(schedule).join(',').toStdString();
  run(auth->signOut());
  EXPECT_FALSE(schedule.signedIn());
  EXPECT_TRUE(shown(schedule).isEmpty()) << "at once";
  signInAs("bob");
  ASSERT_TRUE(waitFor([&] { return !shown(schedule).isEmpty(); }));
  EXPECT_EQ(shown(schedule), QStringList{"sched-day-2026-1-6: Bob's ride"});
}

// The app's own wiring: Bob signed in on the profile's account client, his connection as the
// document store, the chat tab with its router.
class ActivitySchedulePageTest : public ActivityScheduleTest {
 protected:
  void SetUp() override {
    ActivityScheduleTest::SetUp();
    backend::Accounts::Options options;
    options.hashCost = backend::PasswordHashCost::Minimal;
    auth = std::make_shared<platform::auth::Auth>(
        std::make_shared<backend::EmbeddedAuth>(workspace.backendFile(), options),
        workspace.profileDir() + QStringLiteral("/auth_session"));
    run(auth->ready());
    run(auth->signInWithEmailAndPassword(QStringLiteral("bob@example.com"),
                                         QStringLiteral("secret-1")));
    PluginRegistry::instance().registrar(QStringLiteral("auth")).provide(auth);
    PluginRegistry::instance().registrar(QStringLiteral("document_store")).provide(connection);
    auto session = std::make_shared<test::FakeGuardSession>();
    session->signInComplete(bob.uid);
    router = &ServiceRegistry::instance().put(std::make_shared<MarovineRouter>(session));
    ChatLogic::Dependencies deps;
    deps.store = connection;
    deps.uid = bob.uid;
    chat = &ServiceRegistry::instance().put(std::make_shared<ChatLogic>(std::move(deps)));
  }
  void TearDown() override {
    harness.reset();
    ServiceRegistry::instance().reset();
    PluginRegistry::instance().clear();
    ActivityScheduleTest::TearDown();
  }
  void showChatTab(QSize size) {
    harness = std::make_unique<test::QmlHarness>(size);
    ASSERT_TRUE(harness->loadData(
        QStringLiteral("import QtQuick\nimport Marovine\nChatPage { width: %1; height: %2 }")
            .arg(size.width())
            .arg(size.height())
            .toUtf8()))
        << harness->errors().toStdString();
    harness->waitForFrame();
  }
  QQuickItem* find(const QString& name) const { return test::findItem(harness->root(), name); }
  QString title() const { return find("scheduleTitle")->property("text").toString(); }

  std::shared_ptr<platform::auth::Auth> auth;
  MarovineRouter* router = nullptr;
  ChatLogic* chat = nullptr;
};

TEST_F(ActivitySchedulePageTest, TheScheduleSubTabShowsTheDaysOpensTheInvitationAndExports) {
  const QStringList both{ann.uid, bob.uid};
  hosted(activity("today", "Sunset run 🌅", utcAt(2026, 1, 1, 18), 3600, bob.uid), {bob.uid}, {});
  hosted(activity("morning", "Coffee ☕", utcAt(2026, 1, 1, 8), 1800, ann.uid), both);
  hosted(activity("hike", "山登り in the Alps with a very long name that goes on",
                  utcAt(2026, 1, 2, 8), 5 * 3600, ann.uid),
         both);
  Activity weekly = activity("weekly", "Board games", utcAt(2026, 1, 10, 18), 7200, bob.uid);
  weekly.weeklyRepeat = true;
  weekly.repeatOnWeekdays = {6};
  weekly.address = "  Café Leaf, 12 Long Street, Old Town, near the station  ";
  hosted(weekly, {bob.uid});
  hosted(activity("undated", "مساء مفتوح", std::nullopt, 3600, ann.uid), both);

  showChatTab(QSize(430, 880));
  QTest::qWait(50);
  EXPECT_EQ(reads->roomListeners, 1) << "only the chats list listens before the tab is shown";
  harness->click(find("chatSubTab4"));
  ASSERT_TRUE(waitFor([&] {
    return find("scheduleCard-today-" +
                QString::number(utcAt(2026, 1, 1, 18).millisSinceEpoch())) != nullptr;
  }));
  ASSERT_TRUE(harness->waitForFrame());
  EXPECT_EQ(title(), "January 2026");
  EXPECT_TRUE(find("scheduleTodayRail")->isVisible());
  grabLightAndDark(*harness, "chat_tab", "schedule_month");

  // The weekly series: its later Saturdays are shown but open nothing; the one the invitation
  // stands for opens it.
  const QString later =
      "scheduleCard-weekly-" + QString::number(utcAt(2026, 1, 17, 18).millisSinceEpoch());
  const QString current =
      "scheduleCard-weekly-" + QString::number(utcAt(2026, 1, 10, 18).millisSinceEpoch());
  QQuickItem* agenda = find("scheduleAgenda");
  auto* content = agenda->property("contentItem").value<QQuickItem*>();
  // Scrolls the agenda so that the item stands `below` pixels under its top, and gives it.
  const auto reveal = [&](const QString& name, double below = 120) {
    const QPointF at = find(name)->mapToItem(content, QPointF(0, 0));
    agenda->setProperty("contentY", std::max(0.0, at.y() - below));
    harness->waitForFrame();
    return find(name);
  };
  const int depth = router->depth();
  harness->click(reveal(later));
  EXPECT_EQ(router->depth(), depth);
  // Elsewhere on the screen, not to be a double click.
  harness->click(reveal(current, 300));
  ASSERT_EQ(router->topRouteName(), InvitationInfoRoute::kName);
  EXPECT_EQ(router->routeAt(router->depth() - 1).argsAs<InvitationInfoRouteArgs>()->activity.id,
            "weekly");
  router->pop();

  // The menu of a card hands its occurrence to the desktop's calendar.
  harness->click(test::findItem(reveal(later), "scheduleCardMenuButton"));
  // The menu opens in the window's overlay, outside the page.
  const auto menuEntry = [&] {
    return test::findItem(harness->window().contentItem(), "scheduleAddToCalendar");
  };
  ASSERT_TRUE(waitFor([&] { return menuEntry() && menuEntry()->isVisible(); }));
  harness->waitForFrame();
  harness->click(menuEntry());
  ASSERT_TRUE(waitFor([&] { return handed.size() == 1; }));
  EXPECT_EQ(lastEvent().first, utcAt(2026, 1, 17, 18).millisSinceEpoch() / 1000);

  harness->click(find("scheduleWeek"));
  EXPECT_EQ(title(), "Dec 29, 2025 – Jan 4, 2026");
  harness->click(find("scheduleNext"));
  EXPECT_EQ(title(), "Jan 5 – Jan 11, 2026");
  harness->waitForFrame();
  grabLightAndDark(*harness, "chat_tab", "schedule_week");
  harness->click(find("scheduleToday"));
  EXPECT_EQ(title(), "Dec 29, 2025 – Jan 4, 2026");
}

TEST_F(ActivitySchedulePageTest, ANarrowScheduleWithoutActivitiesSaysSoUnderTwoRowsOfControls) {
  showChatTab(QSize(380, 700));
  harness->click(find("chatSubTab4"));
  ASSERT_TRUE(waitFor([&] { return find("scheduleEmpty")->isVisible(); }));
  EXPECT_FALSE(find("scheduleLoading")->isVisible());
  EXPECT_GT(find("scheduleToday")->y(), find("schedulePrevious")->y()) << "two rows";
  EXPECT_EQ(find("scheduleEmpty")->property("text"), "No activities in this period");
  grabLightAndDark(*harness, "chat_tab", "schedule_empty_narrow");
}

}  // namespace
}  // namespace mrv
