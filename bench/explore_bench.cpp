// Explore's figures: BENCH <name> <value> <unit>.
//
// explore.feed_first_page_ms    10,000 invitations of 2,000 members in the backend, a member with
//                               200 friends: from opening the Explore tab (controller and page)
//                               to the first frame drawn with the first page of cards (median of
//                               5 openings)
// explore.feed_first_page_100k_ms  the same with 100,000 invitations of the same members: the
//                               first page reads a page, so it costs about what it does at 10,000
// explore.feed_vs_sqlite_ratio  the feed's load through the member's connection (the access rules
//                               checking every invitation, the audience step) / hand-written
//                               indexed SQLite finding the same three audiences and decoding
//                               them (medians of 5)
// explore.feed_first_page_ms.<filter>, explore.feed_vs_sqlite_ratio.<filter>
//                               the same two with one filter of the tab set (distance, gender,
//                               age, languages, date, interests, venue, audience), and with
//                               several at once ("all"); the ratio then shapes both loads
//                               through the filter
//
// The page runs in a window of this process on Qt's offscreen platform with the software
// renderer, against a backend file of its own.
#include <sqlite3.h>

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "app/models/activity.h"
#include "app/models/record/global_references.h"
#include "app/pages/root/children/explore/explore_feed.h"
#include "app/pages/root/children/explore/explore_filters.h"
#include "app/pages/root/children/explore/explore_logic.h"
#include "app/services/location_service.h"
#include "app/theme/fonts.h"
#include "app/theme/system_appearance.h"
#include "app/theme/theme.h"
#include "backend/access_rules.h"
#include "backend/accounts.h"
#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/sqlite_backend.h"
#include "backend/steps/explore_steps.h"
#include "backend/stored_documents.h"
#include "backend/value_codec.h"
#include "bench_report.h"
#include "bench_views.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/caller_identity.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"
#include "support/tasks.h"

using namespace mrv;
using namespace mrv::platform::store;

namespace {

// Invitations are dealt to the members in turn, so 10,000 give each member 5 and 100,000 give each
// 50. The social graph is the same in both populations.
constexpr int kMembers = 2000;
constexpr int kActivities = 10'000;
constexpr int kManyActivities = 100'000;
// Members 0 to 199 are the direct friends. With five further friends each, members 200 to 1199
// become friends of friends, and 1200 to 1999 are left as strangers.
constexpr int kFriends = 200;
constexpr int kFriendsOfEachFriend = 5;
constexpr int kRuns = 5;
// The venue that one invitation in seven names, for the venue filter.
constexpr auto kBenchVenue = "bench_venue";
// Spent after every opening, outside the measured time, so it lengthens the run but not the
// figures.
constexpr int kDrainMs = 1500;

// Pads to four digits, so member 7 is m0007 and the text order of the uids matches their numbers
// for all 2,000 members.
QString memberUid(int i) {
  return QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0'));
}

// A device that answers at once, as a desktop with a position source does.
class ReadyPosition : public platform::location::DevicePosition {
 public:
  QCoro::Task<bool> servicesEnabled() override { co_return true; }
  QCoro::Task<platform::location::LocationPermission> checkPermission() override {
    co_return platform::location::LocationPermission::WhileInUse;
  }
  QCoro::Task<platform::location::LocationPermission> requestPermission() override {
    co_return platform::location::LocationPermission::WhileInUse;
  }
  QCoro::Task<platform::location::Position> currentPosition() override {
    // The same point that main uses for shaping, so the page and the bare loads measure distance
    // from one place. It lies within the area over which seed spreads the invitations.
    co_return platform::location::Position{48.85, 2.35};
  }
};

// The same population in normalised tables with the indexes its three questions need.
class HandWritten {
 public:
  // Leaves a transaction open that seed ends with COMMIT. The inserts in between share it, which
  // spares each row a commit of its own.
  explicit HandWritten(const QString& file) {
    sqlite3_open(file.toUtf8().constData(), &m_db);
    exec("PRAGMA journal_mode=WAL");
    exec("CREATE TABLE members(uid TEXT PRIMARY KEY, verified INTEGER)");
    exec("CREATE TABLE friends(a TEXT, b TEXT)");
    // Holds both columns, so the friends of a member can be read from the index alone. The index
    // on group_members does the same for a member's groups.
    exec("CREATE INDEX friends_a ON friends(a, b)");
    exec("CREATE TABLE group_members(gid TEXT, uid TEXT)");
    exec("CREATE INDEX group_members_uid ON group_members(uid, gid)");
    exec(
        "CREATE TABLE activities(id TEXT PRIMARY KEY, uid TEXT, state TEXT, invisible INTEGER,"
        " allow_fof INTEGER, allow_strangers INTEGER, deleted INTEGER, data BLOB)");
    // Begins with the host, because the friends and friends-of-friends queries start from a set of
    // hosts and then narrow by state and visibility.
    exec("CREATE INDEX activities_uid ON activities(uid, state, invisible)");
    exec("CREATE TABLE activity_groups(aid TEXT, gid TEXT)");
    exec("CREATE INDEX activity_groups_aid ON activity_groups(aid, gid)");
    exec("CREATE TABLE blacklist(uid TEXT, tid TEXT)");
    exec("CREATE INDEX blacklist_uid ON blacklist(uid, tid)");
    exec("BEGIN");
  }
  // Closing needs every statement finalized first; insert and rows each finalize their own before
  // returning.
  ~HandWritten() { sqlite3_close(m_db); }

  void exec(const char* sql) { sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
  // Binds the values in order to ?1, ?2 and so on. The value's type picks the binding: a byte
  // array becomes a blob, an int or bool an integer, and anything else, a qint64 included, its
  // text.
  void insert(const char* sql, const QList<QVariant>& values) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr);
    for (int i = 0; i < values.size(); ++i) {
      const QVariant& v = values[i];
      if (v.typeId() == QMetaType::QByteArray) {
        const QByteArray b = v.toByteArray();
        // SQLite numbers parameters from 1, hence i + 1. SQLITE_TRANSIENT makes it copy the bytes,
        // which is needed because the local buffer is gone by the time the statement is stepped.
        sqlite3_bind_blob(stmt, i + 1, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
      } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Bool) {
        sqlite3_bind_int(stmt, i + 1, v.toInt());
      } else {
        const QByteArray t = v.toString().toUtf8();
        sqlite3_bind_text(stmt, i + 1, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      }
    }
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
  }

  // The three audiences of `uid`, decoded into records.
  ExploreSources load(const QString& uid) {
    // Shared by the three queries. The parameter ?1 may appear many times in a statement and is
    // still bound once. The seeding leaves the blacklist empty, so this condition removes nothing,
    // but its lookup is still part of the timed work.
    static const char* const kCommon =
        "a.state = 'scheduled' AND a.invisible = 0 AND a.deleted = 0"
        " AND a.id NOT IN (SELECT tid FROM blacklist WHERE uid = ?1)";
    // Each friendship is stored in both directions, so looking up one column finds all friends.
    const QByteArray friends = "SELECT b FROM friends WHERE a = ?1";
    // Two steps along the friendships, without the member and the direct friends. From the member
    // over m0000 the second step reaches m0200, but also the member again, because the rows go
    // both ways; the exclusion drops that one.
    const QByteArray fof =
        "SELECT DISTINCT f2.b FROM friends f1 JOIN friends f2 ON f2.a = f1.b WHERE f1.a = ?1"
        " AND f2.b <> ?1 AND f2.b NOT IN (" +
        friends + ")";
    ExploreSources out;
    // An invitation of a friend counts if it is shared with all or with a group that holds the
    // member. EXISTS keeps it to one row even if several groups match.
    out.friends = rows("SELECT a.id, a.data FROM activities a WHERE a.uid IN (" + friends +
                           ") AND " + kCommon +
                           " AND EXISTS (SELECT 1 FROM activity_groups g WHERE g.aid = a.id AND"
                           " (g.gid = 'all' OR g.gid IN (SELECT gid FROM group_members WHERE"
                           " uid = ?1)))",
                       uid);
    // The host must have allowed friends of friends, and the group test looks at groups that hold
    // any friend of the member instead of the member.
    out.friendsOfFriends =
        rows("SELECT a.id, a.data FROM activities a WHERE a.uid IN (" + fof + ") AND " + kCommon +
                 " AND a.allow_fof = 1 AND EXISTS (SELECT 1 FROM activity_groups g WHERE"
                 " g.aid = a.id AND (g.gid = 'all' OR g.gid IN (SELECT gid FROM group_members"
                 " WHERE uid IN (" +
                 friends + "))))",
             uid);
    // Groups play no part here: the host must be verified and must have opened the invitation to
    // strangers. Leaving out the member, the friends and their friends keeps the three audiences
    // apart. Invitation 5202 belongs here: its host m1202 is verified, 5202 divides by 3, and it
    // is scheduled.
    out.strangers = rows(
        "SELECT a.id, a.data FROM activities a JOIN members m ON m.uid = a.uid"
        " WHERE m.verified = 1 AND a.allow_strangers = 1 AND " +
            QByteArray(kCommon) + " AND a.uid <> ?1 AND a.uid NOT IN (" + friends +
            ") AND a.uid NOT IN (" + fof + ")",
        uid);
    return out;
  }

 private:
  // Expects a query that selects the id first and the encoded document second, with the uid as its
  // only parameter.
  QList<models::Activity> rows(const QByteArray& sql, const QString& uid) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(m_db, sql.constData(), -1, &stmt, nullptr);
    const QByteArray u = uid.toUtf8();
    sqlite3_bind_text(stmt, 1, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
    QList<models::Activity> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // The blob belongs to SQLite and stays valid only until the next step, so it is decoded
      // within the turn.
      MapValue data = backend::decodeDocument(
          static_cast<const char*>(sqlite3_column_blob(stmt, 1)), sqlite3_column_bytes(stmt, 1));
      // The encoded document has no id of its own. It is added from the first column before the
      // record is built, and idsOf later relies on it.
      data.insert(QStringLiteral("id"),
                  QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
      out.append(models::Activity::fromJson(data));
    }
    sqlite3_finalize(stmt);
    return out;
  }

  sqlite3* m_db = nullptr;
};

// The population, written to the backend (with its own rights) and to the hand-written tables.
// `hand`, when given, gets the same population.
void seed(DocumentStore& store, HandWritten* hand, const QString& me, int activities) {
  WriteBatch batch = store.batch();
  int pending = 0;
  // Commits once 400 writes have gathered, or with force whatever is left, and goes on with a
  // fresh batch. An empty batch is not committed.
  const auto flush = [&](bool force) {
    if (pending >= 400 || (force && pending > 0)) {
      test::await(batch.commit());
      batch = store.batch();
      pending = 0;
    }
  };
  // Every document goes through here, so the count of pending writes stays right and a long
  // population never builds one huge batch.
  const auto set = [&](const QString& path, const MapValue& data) {
    batch.set(store.doc(path), data);
    ++pending;
    flush(false);
  };
  // The friend lists as the backend's social steps keep them beside the edges.
  QHash<QString, QStringList> friendLists;
  // Records one friendship everywhere it is kept: a single edge document with the two uids in
  // sorted order, an entry in both friend lists, and two rows in the hand-written table, one for
  // each direction.
  const auto friends = [&](const QString& a, const QString& b) {
    set("friends/" + backend::friendshipDocId(a, b),
        {{"users", Value::array({a < b ? a : b, a < b ? b : a})}, {"friendship_kind", "friend"}});
    friendLists[a].append(b);
    friendLists[b].append(a);
    if (hand) hand->insert("INSERT INTO friends VALUES(?1, ?2)", {a, b});
    if (hand) hand->insert("INSERT INTO friends VALUES(?1, ?2)", {b, a});
  };
  set("users/" + me, {{"uid", me}, {"username", "me"}, {"is_verified", false}});
  if (hand) hand->insert("INSERT INTO members VALUES(?1, 0)", {me});
  for (int i = 0; i < kMembers; ++i) {
    // Members with an even number are verified, so half of the strangers' hosts can pass the check
    // on verification.
    const bool verified = i % 2 == 0;
    set("users/" + memberUid(i),
        {{"uid", memberUid(i)}, {"username", memberUid(i)}, {"is_verified", verified}});
    if (hand) hand->insert("INSERT INTO members VALUES(?1, ?2)", {memberUid(i), verified ? 1 : 0});
  }
  for (int f = 0; f < kFriends; ++f) {
    friends(me, memberUid(f));
    for (int k = 0; k < kFriendsOfEachFriend; ++k) {
      // For f = 3 and k = 2 the offset is 17, so m0003 is friends with m0217. The 200 times 5
      // offsets stay below 1,800, so the modulo never wraps and no member is chosen twice.
      friends(memberUid(f),
              memberUid(kFriends + (f * kFriendsOfEachFriend + k) % (kMembers - kFriends)));
    }
    // One friend in ten keeps a group that holds the member.
    if (f % 10 == 0) {
      // Gives the groups g0, g10 and so on up to g190. The activities below name a group only for
      // these hosts, so a named group exists.
      const QString gid = QStringLiteral("g%1").arg(f);
      set("groups/" + gid, {{"uid", memberUid(f)}, {"users", Value::array({me})}});
      if (hand) hand->insert("INSERT INTO group_members VALUES(?1, ?2)", {gid, me});
    }
  }
  // Written only after all friendships are known, since each document holds a member's whole list.
  for (auto it = friendLists.cbegin(); it != friendLists.cend(); ++it) {
    set(backend::friendListPath(it.key()), {{"uids", Value(it.value())}});
  }
  for (int i = 0; i < activities; ++i) {
    // The invitations go round the members: number 2,003 belongs to m0003 again, as its second
    // one.
    const int host = i % kMembers;
    const QString id = QStringLiteral("a%1").arg(i, 6, 10, QLatin1Char('0'));
    // One invitation in five is finished, so both loads have rows to pass over.
    const bool scheduled = i % 5 != 0;
    const bool fof = i % 2 == 0;
    const bool strangers = i % 3 == 0;
    // Number 20 is hosted by m0020 and divides by 4, so it names g20. Number 30 has a group owner
    // as host too, but does not divide by 4 and stays open to all.
    const QString group =
        host < kFriends && host % 10 == 0 && i % 4 == 0 ? QStringLiteral("g%1").arg(host) : "all";
    // The fields follow from the number alone, so each run seeds the same data apart from the
    // member's uid. The remainders are what the filters work on: ages run from 20 to 59, one in
    // seven names the venue, and each start is a minute after the one before.
    const MapValue data{
        {"uid", memberUid(host)},
        {"name", QStringLiteral("Invitation %1").arg(i)},
        {"state", scheduled ? "scheduled" : "finished"},
        {"invisible", false},
        {"groups", Value::array({group})},
        {"allow_groups_friend_to_see", fof},
        {"allow_strangers_to_see", strangers},
        {"participants", Value::array({memberUid(host)})},
        {"created_at", Timestamp{1'700'000'000 + i, 0}},
        {"started_at", Timestamp{1'900'000'000 + i * 60, 0}},
        {"duration", 3600},
        {"geo", GeoPoint{48.0 + (i % 100) * 0.01, 2.0 + (i % 37) * 0.01}},
        {"icons", Value::array({i % 4 == 0 ? "Hiking" : "Music"})},
        {"age", 20 + i % 40},
        {"gender", i % 2 ? "male" : "female"},
        {"languages", Value::array({i % 3 == 0 ? "Français" : "English"})},
        {"presence_ids", i % 7 == 0 ? Value::array({kBenchVenue}) : Value::array({})}};
    set("activities/" + id, data);
    // The queried fields get columns of their own, while the blob is the same document encoded
    // whole, so both loads decode the same content.
    if (hand)
      hand->insert("INSERT INTO activities VALUES(?1, ?2, ?3, 0, ?4, ?5, 0, ?6)",
                   {id, memberUid(host), scheduled ? "scheduled" : "finished", fof ? 1 : 0,
                    strangers ? 1 : 0, backend::encodeDocument(data)});
    if (hand) hand->insert("INSERT INTO activity_groups VALUES(?1, ?2)", {id, group});
  }
  // The last batch is seldom full and would otherwise be lost.
  flush(true);
  if (hand) hand->exec("COMMIT");
}

// Compares by id without regard to order, as the two loads need not list the invitations alike. A
// record without an id counts as an empty string.
QSet<QString> idsOf(const QList<models::Activity>& list) {
  QSet<QString> out;
  for (const auto& a : list) out.insert(a.id.value_or(QString()));
  return out;
}

// The document connection and the functions client of one member, both built on the same identity.
struct Member {
  std::shared_ptr<DocumentStore> store;
  std::shared_ptr<platform::functions::CallableFunctions> functions;
};

// One opening: a new controller and page, until the first frame drawn with the first card.
double openOnce(QQmlEngine& engine, const Member& member, const QString& me,
                LocationService& location, const ExploreFilters& filters) {
  QQuickWindow window;
  window.resize(430, 880);
  window.show();
  // Started once the window is shown, so the figure covers the controller, the page and the load
  // but not the window.
  QElapsedTimer timer;
  timer.start();
  // The controller gets only a pointer to the location service, so the caller must keep that alive
  // beyond the opening.
  auto& logic =
      ServiceRegistry::instance().put(std::make_shared<ExploreLogic>(ExploreLogic::Dependencies{
          .member = [me] { return std::optional(models::Person{.uid = me}); },
          .store = member.store,
          .functions = member.functions,
          .location = &location}));
  // Before the load reads them: as the member's saved filters would be.
  logic.setFilters(filters);
  std::unique_ptr<QObject> page = bench::openPage(engine, window, "ExplorePage");
  bool drawn = false;
  const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
    // A filter that passes nothing ends with the audiences read out.
    if (!logic.feedEmpty() || (!logic.loading() && !logic.feed()->canFetchMore({}))) drawn = true;
  });
  while (!drawn) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // Keeps frames coming while the load runs, because the test for a finished opening is made
    // only when a frame is swapped.
    window.update();
  }
  // Taken before the teardown and the drain, neither of which belongs to the opening.
  const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  // The handler refers to the controller, so it must be gone before the registry lets the
  // controller go.
  QObject::disconnect(connection);
  page.reset();
  ServiceRegistry::instance().remove<ExploreLogic>();
  // What the closed tab still had in flight (the rest of the load, the mutual friends of the
  // host on hand) ends within a moment; the next opening starts on an idle backend.
  QElapsedTimer drain;
  drain.start();
  while (drain.elapsed() < kDrainMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return elapsed;
}

// A backend file with the population, and the member's connection to it.
struct Population {
  explicit Population(const QString& file, HandWritten* hand, int activities)
      : store(std::make_shared<backend::SqliteBackend>(file)),
        accounts(file, {.hashCost = backend::PasswordHashCost::Minimal}) {
    // The account comes first because it decides the member's uid, which the seeded friendships
    // and groups have to name.
    const auto session =
        accounts.createUserWithEmail(QStringLiteral("me@example.org"),
                                     QStringLiteral("bench-password"), mrv::clock().nowMicros());
    me = session.user.uid;
    const platform::Caller caller{
        me, accounts.getIdToken(session.token, mrv::clock().nowMicros()).token};
    // Seeds through the store that was opened without a caller, as the documents belong to
    // thousands of different members.
    seed(store, hand, me, activities);
    auto identity = std::make_shared<platform::FixedCallerIdentity>(caller);
    host = std::make_shared<backend::FunctionHost>(store, nullptr,
                                                   std::make_shared<backend::EmbeddedAuth>(file));
    // Registered on the host that the member's functions call into, before anything can call them.
    backend::registerExploreSteps(*host);
    member = Member{std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
                        file, identity, backend::AccessRules::builtIn())),
                    std::make_shared<platform::functions::CallableFunctions>(host, identity)};
  }

  // The order of these members matters: the constructor seeds through the store, builds the host
  // from it and then gives the host to the member. Destruction runs the other way, so the store
  // goes last.
  DocumentStore store;
  backend::Accounts accounts;
  QString me;
  std::shared_ptr<backend::FunctionHost> host;
  Member member;
};

// The median time from opening the tab to its first page of cards.
double firstPage(QQmlEngine& engine, const Population& population, LocationService& location,
                 const ExploreFilters& filters = {}) {
  // Each call sets the registered store anew, because main measures two populations in different
  // files. The global references are reset along with it, so the pages start from the given
  // population.
  PluginRegistry::instance().clear();
  PluginRegistry::instance()
      .registrar(QStringLiteral("document_store"))
      .provide(population.member.store);
  models::resetGlobalReferences();
  // Warm-up: QML types, fonts, the backend's caches.
  openOnce(engine, population.member, population.me, location, filters);
  // Only the openings after the warm-up are collected here.
  QList<double> runs;
  for (int i = 0; i < kRuns; ++i)
    runs.append(openOnce(engine, population.member, population.me, location, filters));
  return bench::median(runs);
}

// Each filter of the tab alone, and several at once.
QList<std::pair<const char*, ExploreFilters>> filterCases() {
  // Starts from default filters each time, so a case differs from the unfiltered feed only in the
  // fields it sets.
  const auto with = [](const std::function<void(ExploreFilters&)>& set) {
    ExploreFilters filters;
    set(filters);
    return filters;
  };
  // Combines distance, gender, age, languages and interests. Date, venue and audience are not part
  // of it.
  const auto some = [](ExploreFilters& f) {
    f.distance = 50;
    f.gender = models::Gender::female;
    f.ageMin = 25;
    f.ageMax = 45;
    f.languages = {QStringLiteral("English")};
    f.interests = {QStringLiteral("Music")};
  };
  return {
      {"distance", with([](ExploreFilters& f) { f.distance = 10; })},
      {"gender", with([](ExploreFilters& f) { f.gender = models::Gender::female; })},
      {"age", with([](ExploreFilters& f) {
         // The seeded ages run from 20 to 59, so this range cuts off some at both ends.
         f.ageMin = 25;
         f.ageMax = 45;
       })},
      {"languages", with([](ExploreFilters& f) { f.languages = {QStringLiteral("Français")}; })},
      {"date", with([](ExploreFilters& f) {
         f.timeLimit = TimeFilter::chooseADate;
         // The middle of the seeded starts: they are 60 seconds apart, so half of 10,000
         // invitations take 10,000 times 30 seconds, and the date is the start of number 5,000.
         // The sum is done in 64 bits because it is then turned into microseconds.
         f.timeLimitIn = DateTime::fromMicros(
             (1'900'000'000LL + static_cast<qint64>(kActivities) * 30) * 1'000'000, true);
       })},
      {"interests", with([](ExploreFilters& f) { f.interests = {QStringLiteral("Hiking")}; })},
      {"venue",
       with([](ExploreFilters& f) { f.activeVenueIds = {QString::fromLatin1(kBenchVenue)}; })},
      {"audience", with([](ExploreFilters& f) { f.activityShow = {QStringLiteral("2")}; })},
      {"all", with(some)},
  };
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the application object, which fixes Qt's platform when it is constructed.
  bench::drawOffscreenInSoftware();
  QGuiApplication app(argc, argv);
  fonts::ensureLoaded();
  QTemporaryDir folder;
  // Made before the population, whose constructor fills these tables too and ends their open
  // transaction.
  HandWritten hand(folder.filePath(QStringLiteral("hand.sqlite")));
  const Population population(folder.filePath(QStringLiteral("backend.sqlite")), &hand,
                              kActivities);
  const QString& me = population.me;
  const Member& member = population.member;
  ServiceRegistry::instance().put(std::make_shared<Theme>(std::make_unique<FixedAppearance>(false)),
                                  PutOptions{.permanent = true});

  // The same result both ways, then their times.
  const ExploreFeed feed(member.store, member.functions);
  const ExploreSources viaStore = test::await(feed.load(me));
  const ExploreSources viaSql = hand.load(me);
  // The ratio means something only if both sides find the same invitations, so a difference ends
  // the program with status 1 before any figure is reported. Each audience is compared separately,
  // which also catches an invitation placed in the wrong one.
  if (idsOf(viaStore.friends) != idsOf(viaSql.friends) ||
      idsOf(viaStore.friendsOfFriends) != idsOf(viaSql.friendsOfFriends) ||
      idsOf(viaStore.strangers) != idsOf(viaSql.strangers)) {
    std::fprintf(stderr, "the two loads differ: %lld/%lld/%lld vs %lld/%lld/%lld\n",
                 static_cast<long long>(viaStore.friends.size()),
                 static_cast<long long>(viaStore.friendsOfFriends.size()),
                 static_cast<long long>(viaStore.strangers.size()),
                 static_cast<long long>(viaSql.friends.size()),
                 static_cast<long long>(viaSql.friendsOfFriends.size()),
                 static_cast<long long>(viaSql.strangers.size()));
    return 1;
  }
  QList<double> storeMs;
  QList<double> sqlMs;
  // The two loads take turns, so a slow spell of the machine is likely to touch both. The
  // comparison above has already run each once, which serves as their warm-up.
  for (int i = 0; i < kRuns; ++i) {
    QElapsedTimer timer;
    timer.start();
    test::await(feed.load(me));
    storeMs.append(timer.nsecsElapsed() / 1e6);
    timer.restart();
    hand.load(me);
    sqlMs.append(timer.nsecsElapsed() / 1e6);
  }
  {
    // Times the audience step once by itself, to show how much of the feed's load it takes. It is
    // printed to stderr as a hint and is not one of the reported figures.
    QElapsedTimer timer;
    timer.start();
    test::await(member.functions->call(QStringLiteral("exploreAudience")));
    std::fprintf(stderr, "audience step %.1f ms\n", timer.nsecsElapsed() / 1e6);
  }
  std::fprintf(stderr, "feed load %.1f ms, hand-written %.1f ms (%lld/%lld/%lld invitations)\n",
               bench::median(storeMs), bench::median(sqlMs),
               static_cast<long long>(viaStore.friends.size()),
               static_cast<long long>(viaStore.friendsOfFriends.size()),
               static_cast<long long>(viaStore.strangers.size()));

  // Lives until the end of main, since every controller opened below points to it.
  LocationService location(std::make_shared<ReadyPosition>());
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral(MAROVINE_QML_DIR));
  bench::report("explore.feed_first_page_ms", firstPage(engine, population, location), "ms");
  // Divides the medians, so 30 ms against 10 ms would give 3: the factor by which the feed is
  // slower than the hand-written queries.
  bench::report("explore.feed_vs_sqlite_ratio", bench::median(storeMs) / bench::median(sqlMs), "x");
  // The filters: the feed's load and shaping both ways, and the tab's first page.
  const GeoPoint here{48.85, 2.35};
  for (const auto& [name, filters] : filterCases()) {
    QList<double> filteredStoreMs;
    QList<double> filteredSqlMs;
    for (int i = 0; i < kRuns; ++i) {
      QElapsedTimer timer;
      timer.start();
      // The shaped list is dropped, as only the time counts. Loading afresh in each turn keeps the
      // load within the filtered figure.
      ExploreFeed::shape(test::await(feed.load(me)), filters, here, DateTime::now(true));
      filteredStoreMs.append(timer.nsecsElapsed() / 1e6);
      timer.restart();
      // Goes through the same shaping with the same filters, so the two sides differ only in how
      // the invitations were loaded.
      ExploreFeed::shape(hand.load(me), filters, here, DateTime::now(true));
      filteredSqlMs.append(timer.nsecsElapsed() / 1e6);
    }
    // Turns a case such as venue into the ending .venue, which both figures of that case share.
    const QByteArray suffix = QByteArray(".") + name;
    bench::report(("explore.feed_first_page_ms" + suffix).constData(),
                  firstPage(engine, population, location, filters), "ms");
    bench::report(("explore.feed_vs_sqlite_ratio" + suffix).constData(),
                  bench::median(filteredStoreMs) / bench::median(filteredSqlMs), "x");
  }
  {
    // Gets no hand-written tables, because at this size only the page is measured and no ratio is
    // taken. The block frees this population before the final cleanup.
    const Population many(folder.filePath(QStringLiteral("many.sqlite")), nullptr, kManyActivities);
    bench::report("explore.feed_first_page_100k_ms", firstPage(engine, many, location), "ms");
  }
  // Clears the process-wide registries while the engine, the location service and the temporary
  // folder still exist, as those are locals that go only when main returns.
  ServiceRegistry::instance().reset();
  models::resetGlobalReferences();
  PluginRegistry::instance().clear();
  return 0;
}
