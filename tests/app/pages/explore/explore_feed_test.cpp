#include <gtest/gtest.h>

#include <QSet>

#include "app/pages/root/children/explore/explore_feed.h"
#include "app/pages/root/children/explore/explore_filters.h"
#include "backend/stored_documents.h"
#include "engine/error.h"
#include "explore_population.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::test {
namespace {

using models::Activity;

QStringList idsOf(const QList<Activity>& list) {
  QStringList out;
  for (const Activity& a : list) out.append(a.id.value_or(QString()));
  out.sort();
  return out;
}

class ExploreFeedTest : public ::testing::Test, protected TaskHelpers {
 protected:
  ExploreFeedTest() { population.seedStandard(); }

  ExploreSources loadAs(const QString& name) {
    const auto connection = population.as(name);
    return run(ExploreFeed(connection.store, connection.functions).load(population.uid(name)));
  }

  TempWorkspace workspace;
  ExplorePopulation population{workspace.backendFile()};
};

// What each audience receives through a member's own connection: the rules let each query
// through only because it asks for what the member may see.
TEST_F(ExploreFeedTest, EachAudienceHoldsWhatItsMembersMaySee) {
  const struct {
    const char* member;
    QStringList friends;
    QStringList friendsOfFriends;
    QStringList strangers;
  } cases[] = {
      // "all" and the group holding me; not the group of others, nor an invisible one. g's
      // invitation opened to friends of friends; only the verified stranger's open one, neither
      // deleted, hidden nor finished; never my own.
      {"me", {"f1_all", "f1_close"}, {"g_fof"}, {"s_open"}},
      // A friend of mine: my invitation for all friends; f1's opened to friends of friends for
      // a group that holds me, f2's friend.
      {"f2", {"me_open"}, {"f1_close"}, {"s_hidden", "s_open"}},
      // f1 is g's friend; I opened nothing to friends of friends, and I am not verified.
      {"g", {"f1_all"}, {}, {"s_hidden", "s_open"}},
      // Following me makes no friend: u sees only the verified host's open invitations (the one
      // I hid is hidden from me alone).
      {"u", {}, {}, {"s_hidden", "s_open"}},
  };
  for (const auto& c : cases) {
    const ExploreSources sources = loadAs(c.member);
    EXPECT_EQ(idsOf(sources.friends), c.friends) << c.member;
    EXPECT_EQ(idsOf(sources.friendsOfFriends), c.friendsOfFriends) << c.member;
    EXPECT_EQ(idsOf(sources.strangers), c.strangers) << c.member;
  }
}

TEST_F(ExploreFeedTest, TheBackendRefusesQueriesThatWouldLeak) {
  const auto me = population.as("me");
  const auto refused = [&](Query query) { return errorOf(query.get()); };
  // Open to strangers, but one host is not verified.
  EXPECT_EQ(refused(me.store->collection("activities")
                        .whereEqualTo(FieldPath("state"), "scheduled")
                        .whereEqualTo(FieldPath("allow_strangers_to_see"), true)),
            "permission-denied");
  // A friend's invitations without asking for the groups that hold me.
  EXPECT_EQ(
      refused(
          me.store->collection("activities").whereEqualTo(FieldPath("uid"), population.uid("f1"))),
      "permission-denied");
  // Another member's friend edges.
  EXPECT_EQ(refused(me.store->collection("friends").whereArrayContains(FieldPath("users"),
                                                                       population.uid("f1"))),
            "permission-denied");
  // The form the feed uses passes.
  EXPECT_EQ(refused(me.store->collection("activities")
                        .whereEqualTo(FieldPath("uid"), population.uid("f1"))
                        .whereArrayContainsAny(FieldPath("groups"), {"all", "close"})),
            "");
}

TEST_F(ExploreFeedTest, TheStepsAnswerWithDerivedIdsOnly) {
  const auto me = population.as("me");
  const QVariantMap audience = run(me.functions->call("exploreAudience")).toMap();
  EXPECT_EQ(audience.keys(), (QStringList{"friend_groups", "friend_of_friend_uids", "friend_uids",
                                          "my_groups", "stranger_host_uids"}));
  QStringList friends = audience.value("friend_uids").toStringList();
  friends.sort();
  QStringList expected{population.uid("f1"), population.uid("f2")};
  expected.sort();
  EXPECT_EQ(friends, expected);
  EXPECT_EQ(audience.value("friend_groups").toMap(),
            (QVariantMap{{"others", population.uid("f1")}}))
      << "the groups that hold one of my friends (f2), with their owners";
  EXPECT_EQ(audience.value("my_groups").toMap(), (QVariantMap{{"close", population.uid("f1")}}))
      << "the groups that hold me, which I may not read myself";
  EXPECT_EQ(errorOf(me.store->collection("groups")
                        .whereArrayContains(FieldPath("users"), population.uid("me"))
                        .get()),
            "permission-denied");
  EXPECT_EQ(audience.value("friend_of_friend_uids").toStringList(),
            QStringList{population.uid("g")});
  EXPECT_EQ(audience.value("stranger_host_uids").toStringList(), QStringList{population.uid("s")})
      << "u is not verified";

  const auto mutual = [&](const char* who, const char* with) {
    return run(population.as(who).functions->call("exploreMutualFriends",
                                                  QVariantMap{{"uid", population.uid(with)}}))
        .toMap()
        .value("uids")
        .toStringList();
  };
  EXPECT_EQ(mutual("me", "g"), QStringList{population.uid("f1")});
  EXPECT_EQ(mutual("f2", "f1"), QStringList{population.uid("me")});
  EXPECT_EQ(mutual("me", "f1"), QStringList()) << "friends themselves";
  EXPECT_EQ(mutual("me", "u"), QStringList()) << "u follows me";
  EXPECT_EQ(errorOf(population.as("me").functions->call("exploreMutualFriends", QVariantMap{})),
            "invalid-argument");
}

// The feed asks for the strangers who host beside the rest of its audience, at the same time:
// apart, the two answer what the audience step answers on its own.
TEST_F(ExploreFeedTest, TheStrangerHostsAskedApartAreThoseOfTheWholeAudience) {
  for (const char* member : {"me", "f2", "g", "u"}) {
    const auto connection = population.as(member);
    const QVariantMap whole = run(connection.functions->call("exploreAudience")).toMap();
    QVariantMap rest =
        run(connection.functions->call("exploreAudience", QVariantMap{{"stranger_hosts", false}}))
            .toMap();
    const QVariantMap hosts = run(connection.functions->call("exploreStrangerHosts")).toMap();
    EXPECT_EQ(hosts.value("uids").toStringList(), whole.value("stranger_host_uids").toStringList())
        << member;
    EXPECT_FALSE(rest.contains("stranger_host_uids")) << member;
    rest.insert("stranger_host_uids", whole.value("stranger_host_uids"));
    EXPECT_EQ(rest, whole) << member;
  }
}

// The stored graph has no friend lists: the rules and steps read the edges. Once the social steps
// end or make a friendship they keep both members' lists, from the edges they had, and the
// friends-of-friends audience follows the lists.
TEST_F(ExploreFeedTest, FriendsOfFriendsFollowTheListsTheStepsKeep) {
  const auto f1 = population.as("f1");
  const auto friendsOfFriendsOfMe = [&] { return idsOf(loadAs("me").friendsOfFriends); };
  const auto listOf = [&](const char* name) {
    const auto list = run(population.store().doc("friend_lists/" + population.uid(name)).get());
    QStringList uids;
    for (const Value& uid : list.data().value("uids").toArray()) uids.append(uid.toString());
    uids.sort();
    return uids;
  };
  ASSERT_EQ(friendsOfFriendsOfMe(), QStringList{"g_fof"});

  run(f1.functions->call("actionRemoveFriend", QVariantMap{{"uid", population.uid("g")}}));
  EXPECT_EQ(listOf("f1"), QStringList{population.uid("me")}) << "built from f1's edges";
  EXPECT_EQ(listOf("g"), QStringList());
  EXPECT_EQ(friendsOfFriendsOfMe(), QStringList());
  EXPECT_EQ(errorOf(population.as("me").store->doc("activities/g_fof").get()), "permission-denied");

  population.connectToken("g", "token-of-g");
  population.commit();
  run(f1.functions->call("actionConnectDirectly",
                         QVariantMap{{"uid", population.uid("g")}, {"token", "token-of-g"}}));
  QStringList both{population.uid("me"), population.uid("g")};
  both.sort();
  EXPECT_EQ(listOf("f1"), both);
  EXPECT_EQ(listOf("g"), QStringList{population.uid("f1")});
  EXPECT_EQ(friendsOfFriendsOfMe(), QStringList{"g_fof"});

  // A member ends a friendship only through the step, which keeps the lists; a follow edge it
  // still removes itself.
  const QString edge =
      "friends/" + backend::friendshipDocId(population.uid("f1"), population.uid("g"));
  EXPECT_EQ(errorOf(population.as("g").store->doc(edge).remove()), "permission-denied");
  EXPECT_EQ(
      errorOf(population.as("u")
                  .store->doc("friends/follow_" + population.uid("u") + "_" + population.uid("me"))
                  .remove()),
      "");
}

// Newer invitations over the standard ones (all created at one moment): f1's for all friends,
// and the verified stranger's open ones, a second apart.
void seedNewer(ExplorePopulation& population) {
  for (int i = 1; i <= 3; ++i) {
    const auto at = [i](MapValue& d) { d.insert("created_at", Timestamp{1'700'000'000 + i, 0}); };
    population.invitation(QStringLiteral("f1_n%1").arg(i), "f1", at);
    population.invitation(QStringLiteral("s_n%1").arg(i), "s", [&](MapValue& d) {
      at(d);
      d.insert("allow_strangers_to_see", true);
    });
  }
  population.commit();
}

QStringList inOrder(const QList<Activity>& list) {
  QStringList out;
  for (const Activity& a : list) out.append(a.id.value_or(QString()));
  return out;
}

// A page reads a page: each audience's newest first, each invitation once, ties at a page's
// end included, and page after page the whole audience, as one load reads it.
TEST_F(ExploreFeedTest, PagesReadEachAudienceNewestFirstAndWhole) {
  seedNewer(population);
  const auto connection = population.as("me");
  const ExploreFeed feed(connection.store, connection.functions);
  const ExploreSources whole = run(feed.load(population.uid("me")));
  EXPECT_EQ(idsOf(whole.friends), (QStringList{"f1_all", "f1_close", "f1_n1", "f1_n2", "f1_n3"}));
  EXPECT_EQ(idsOf(whole.strangers), (QStringList{"s_n1", "s_n2", "s_n3", "s_open"}))
      << "not the hidden one";
  const QStringList all{"0", "1", "2"};
  for (const qsizetype size : {1, 2, 3}) {
    const ExplorePages pages = run(feed.open(population.uid("me")));
    EXPECT_TRUE(pages.sources().friends.isEmpty()) << "nothing read before the first page";
    run(pages.next(size, all));
    EXPECT_EQ(inOrder(pages.sources().friends),
              QStringList({"f1_n3", "f1_n2", "f1_n1"}).mid(0, size))
        << size;
    EXPECT_EQ(inOrder(pages.sources().strangers),
              QStringList({"s_n3", "s_n2", "s_n1"}).mid(0, size))
        << size;
    int rounds = 1;
    while (!pages.exhausted(all) && rounds < 20) {
      run(pages.next(size, all));
      ++rounds;
    }
    const ExploreSources& read = pages.sources();
    EXPECT_EQ(inOrder(read.friends).size(), whole.friends.size()) << size << ": each once";
    EXPECT_EQ(idsOf(read.friends), idsOf(whole.friends)) << size;
    EXPECT_EQ(idsOf(read.friendsOfFriends), idsOf(whole.friendsOfFriends)) << size;
    EXPECT_EQ(inOrder(read.strangers).size(), whole.strangers.size()) << size << ": each once";
    EXPECT_EQ(idsOf(read.strangers), idsOf(whole.strangers)) << size;
  }
  // Only the selected audiences are read.
  const ExplorePages strangersOnly = run(feed.open(population.uid("me")));
  run(strangersOnly.next(10, {"2"}));
  EXPECT_TRUE(strangersOnly.sources().friends.isEmpty());
  EXPECT_EQ(idsOf(strangersOnly.sources().strangers), idsOf(whole.strangers));
}

// The steps, but the strangers' step fails at the calls the test names (counted from 1).
class FailingStrangerPages final : public platform::functions::FunctionsBackend {
 public:
  FailingStrangerPages(std::shared_ptr<platform::functions::FunctionsBackend> real,
                       QList<int> failing)
      : m_real(std::move(real)), m_failing(std::move(failing)) {}
  QCoro::Task<QByteArray> invoke(platform::Caller caller, QString name,
                                 QByteArray payloadJson) override {
    if (name == QLatin1String("exploreStrangerHosts") && m_failing.contains(++m_calls))
      throw Error(errc::kUnavailable, QStringLiteral("the strangers' step is down"));
    co_return co_await m_real->invoke(std::move(caller), std::move(name), std::move(payloadJson));
  }

 private:
  std::shared_ptr<platform::functions::FunctionsBackend> m_real;
  QList<int> m_failing;
  int m_calls = 0;
};

// The strangers' next page is asked for while a page is read: when that early call fails, the
// page read still comes, and the next page is asked for again when it is wanted.
TEST_F(ExploreFeedTest, AFailedEarlyAskForTheNextStrangersPageLosesNothing) {
  seedNewer(population);
  const auto connection =
      population.as("me", std::make_shared<FailingStrangerPages>(population.steps(), QList{2}));
  const ExploreFeed feed(connection.store, connection.functions);
  const ExplorePages pages = run(feed.open(population.uid("me")));
  run(pages.next(1, {"2"}));
  EXPECT_EQ(inOrder(pages.sources().strangers), QStringList{"s_n3"});
  for (int round = 0; round < 10 && !pages.exhausted({"2"}); ++round) run(pages.next(1, {"2"}));
  EXPECT_EQ(inOrder(pages.sources().strangers), (QStringList{"s_n3", "s_n2", "s_n1", "s_open"}));
}

// The step's page is the member's to ask for in bounds: it never reads more than a page.
TEST_F(ExploreFeedTest, TheStrangersPageIsAskedWithinBounds) {
  const auto me = population.as("me");
  const struct {
    const char* why;
    QVariantMap payload;
  } refused[] = {
      {"no page", {{"limit", 0}}},
      {"too large", {{"limit", 501}}},
      {"not a number", {{"limit", "ten"}}},
      {"a fraction", {{"limit", 2.5}}},
      {"skips too many",
       {{"limit", 10}, {"before_seconds", 1}, {"before_nanos", 0}, {"skip", 5000}}},
      {"nanos out of range", {{"limit", 10}, {"before_seconds", 1}, {"before_nanos", -1}}},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(errorOf(me.functions->call("exploreStrangerHosts", c.payload)), "invalid-argument")
        << c.why;
  }
  const QVariantMap page =
      run(me.functions->call("exploreStrangerHosts", QVariantMap{{"limit", 100}})).toMap();
  EXPECT_EQ(page.value("uids").toStringList(), QStringList{population.uid("s")});
  // s_open, s_hidden and s_deleted: what the member then reads of s is its own to judge.
  const QVariantList held = page.value("invitations").toList();
  ASSERT_EQ(held.size(), 1);
  EXPECT_EQ(held.first().toInt(), 3);
  EXPECT_FALSE(page.value("more").toBool());
}

// A page of the strangers' invitations names only verified hosts the member does not know: not
// itself, a friend, nor a friend of a friend, whether the friendships are read from their edges or
// from the lists the social steps keep beside them.
TEST_F(ExploreFeedTest, TheStrangersPageNamesNoHostOfTheMembersCircle) {
  const auto open = [](MapValue& d) { d.insert("allow_strangers_to_see", true); };
  for (const char* name : {"me", "f1", "g"}) population.member(name, true);
  population.invitation("f1_open", "f1", open);
  population.invitation("g_open", "g", open);
  population.commit();
  const auto hostsFor = [&](const char* member) {
    QStringList uids = run(population.as(member).functions->call("exploreStrangerHosts",
                                                                 QVariantMap{{"limit", 100}}))
                           .toMap()
                           .value("uids")
                           .toStringList();
    uids.sort();
    return uids;
  };
  const auto uids = [&](const QStringList& names) {
    QStringList out;
    for (const QString& name : names) out.append(population.uid(name));
    out.sort();
    return out;
  };
  const struct {
    const char* member;
    QStringList hosts;
  } cases[] = {
      // f1 and f2 are friends, g is f1's friend.
      {"me", {"s"}},
      // me is a friend and f1 is mine; g is only f1's.
      {"f2", {"g", "s"}},
      // f1 is a friend and me is f1's; f2 is not verified.
      {"g", {"s"}},
      // A follower knows nobody.
      {"u", {"f1", "g", "me", "s"}},
  };
  for (const char* source : {"edges", "lists"}) {
    if (QLatin1String(source) == QLatin1String("lists")) {
      const QHash<QString, QStringList> lists{
          {"me", {"f1", "f2"}}, {"f1", {"me", "g"}}, {"f2", {"me"}}, {"g", {"f1"}}};
      for (auto it = lists.cbegin(); it != lists.cend(); ++it) {
        ArrayValue friends;
        for (const QString& uid : uids(it.value())) friends.append(uid);
        run(population.store()
                .doc(backend::friendListPath(population.uid(it.key())))
                .set({{"uids", friends}}));
      }
    }
    for (const auto& c : cases) EXPECT_EQ(hostsFor(c.member), uids(c.hosts)) << c.member << source;
  }
}

// ---- the shaping pass ----

Activity at(const char* id, const char* host, std::optional<GeoPoint> geo) {
  Activity a{.id = QString::fromLatin1(id), .uid = QString::fromLatin1(host), .age = 30};
  a.geo = geo;
  return a;
}

// Points north of the reference, about `miles` away.
GeoPoint milesNorth(double miles) {
  return GeoPoint{miles * 1609.344 / 6'378'137 * 180 / 3.141592653589793, 0};
}

QList<QStringList> groupIds(const QList<HostGroup>& groups) {
  QList<QStringList> out;
  for (const HostGroup& g : groups) {
    QStringList ids;
    for (const Activity& a : g) ids.append(*a.id);
    out.append(ids);
  }
  return out;
}

TEST(ExploreShapeTest, HostsComeNearestFirstByTheirNearestInvitation) {
  const GeoPoint here{0, 0};
  const struct {
    const char* name;
    QList<Activity> strangers;
    std::optional<GeoPoint> reference;
    QList<QStringList> groups;
  } cases[] = {
      {"a host's group holds its invitations farthest first, and the host is placed by its "
       "nearest one",
       {at("a1", "A", milesNorth(1.234)), at("a2", "A", milesNorth(5.678)),
        at("b1", "B", milesNorth(3))},
       here,
       {{"a2", "a1"}, {"b1"}}},
      {"unknown distances come last",
       {at("c1", "C", std::nullopt), at("b1", "B", milesNorth(9))},
       here,
       {{"b1"}, {"c1"}}},
      {"without a reference position the hosts come in uid order",
       {at("z1", "Z", milesNorth(1)), at("m1", "M", milesNorth(2))},
       std::nullopt,
       {{"m1"}, {"z1"}}},
  };
  for (const auto& c : cases) {
    ExploreSources sources;
    sources.strangers = c.strangers;
    EXPECT_EQ(groupIds(ExploreFeed::shape(sources, ExploreFilters{}, c.reference,
                                          platform::store::DateTime::now(true))),
              c.groups)
        << c.name;
  }
}

TEST(ExploreShapeTest, OnlyTheSelectedAudiencesAreShaped) {
  ExploreSources sources;
  sources.friends = {at("f", "F", std::nullopt)};
  sources.friendsOfFriends = {at("o", "O", std::nullopt)};
  sources.strangers = {at("s", "S", std::nullopt)};
  const struct {
    QStringList show;
    QList<QStringList> groups;
  } cases[] = {{{"0", "1", "2"}, {{"f"}, {"o"}, {"s"}}},
               {{"2"}, {{"s"}}},
               {{"1", "0"}, {{"f"}, {"o"}}},
               {{}, {}}};
  for (const auto& c : cases) {
    ExploreFilters filters;
    filters.activityShow = c.show;
    EXPECT_EQ(groupIds(ExploreFeed::shape(sources, filters, std::nullopt,
                                          platform::store::DateTime::now(true))),
              c.groups)
        << c.show.join(",").toStdString();
  }
}

TEST(ExploreShapeTest, DistancesCompareAtTwoDecimals) {
  EXPECT_EQ(ExploreFeed::milesBetween(GeoPoint{0, 0}, milesNorth(10.004)), 10.0);
  EXPECT_EQ(ExploreFeed::milesBetween(GeoPoint{0, 0}, milesNorth(10.006)), 10.01);
  EXPECT_EQ(ExploreFeed::milesBetween(std::nullopt, milesNorth(1)), std::nullopt);
}

}  // namespace
}  // namespace mrv::test
