/*
 * Checks following, muting, searching and recommending venues against a real store on a temporary
 * backend file. The fixture enrols one member, alice, and gives the service a store that acts with
 * her rights, while the tests prepare and inspect documents through the base fixture's `store`.
 * Further services on the same file stand in for another member or another device. Later tests put
 * wrappers around the store backend or the function backend to delay or fail reads, and use a fake
 * clock so that retries and time limits can be stepped to the millisecond.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/services/followed_venues_service.h"
#include "app/services/venue_cache.h"
#include "backend/access_rules.h"
#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/helper_process.h"
#include "backend/steps/venue_steps.h"
#include "backend/store_fixture.h"
#include "engine/async.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "engine/fake_clock.h"
#include "platform/caller_identity.h"
#include "platform/functions/callable_functions.h"
#include "support/forwarding_store_backend.h"

namespace mrv::test {
namespace {

using backend::test::Helper;
using models::Venue;
using namespace platform::store;

class FollowedVenuesTest : public backend::test::StoreTest {
 protected:
  // The members are built in the order they are declared: `aliceStore` needs `alice`, and the
  // service needs `aliceStore`. The uid callback reads `signedIn` each time it is called, so
  // setting it in the body is early enough, and a test can sign out later by resetting it.
  FollowedVenuesTest()
      : alice(backend::test::enrolMember(workspace.backendFile(), "alice")),
        aliceStore(memberStore(alice)),
        service({.store = aliceStore, .signedInUid = [this] { return signedIn; }}) {
    signedIn = alice.uid;
    // Gives the member a document to start from, written through the fixture's own store.
    run(store.doc("users/" + alice.uid).set({{"uid", alice.uid}}));
  }

  std::shared_ptr<DocumentStore> memberStore(const platform::Caller& caller) {
    return backend::test::memberStore(workspace.backendFile(), caller);
  }
  MapValue aliceDoc() { return run(store.doc("users/" + alice.uid).get()).data(); }
  QStringList stored(const QString& key) {
    // Kept in a local because find() points into the map, which must live until the list has been
    // read.
    const MapValue data = aliceDoc();
    return FollowedStoresService::stringList(data.find(key));
  }
  void addVenue(const QString& id, MapValue data) {
    // Venues are published unless the test says otherwise, so a test of an unpublished one passes
    // its own value.
    if (!data.contains("published")) data.insert("published", true);
    run(store.doc("commercial_presences/" + id).set(data));
  }
  // Keeps the order of the venues, as the tests compare rankings as well as contents.
  static QStringList idsOf(const QList<Venue>& venues) {
    QStringList out;
    for (const Venue& v : venues) out.append(v.id);
    return out;
  }

  platform::Caller alice;
  std::shared_ptr<DocumentStore> aliceStore;
  std::optional<QString> signedIn;
  FollowedStoresService service;
};

TEST(FollowedVenuesListsTest, StoredIdsReadTrimmedWithoutBlanksOrRepeats) {
  // The blank is dropped, the number 42 becomes the text "42", null is skipped, and " v1 " is
  // trimmed to a repeat of "v1".
  const Value stored = Value::array({" ", 42, "v1", nullptr, " v1 "});
  EXPECT_EQ(FollowedStoresService::stringList(&stored), QStringList({"42", "v1"}));
  // A value that is not a list, and a field that is absent, both read as an empty list instead of
  // failing.
  const Value notAList("v1");
  EXPECT_TRUE(FollowedStoresService::stringList(&notAList).isEmpty());
  EXPECT_TRUE(FollowedStoresService::stringList(nullptr).isEmpty());
}

// Follow, mute and unfollow as the member's own connection: the access rules let a member merge
// its own venue lists, and the local lists change only after the write.
TEST_F(FollowedVenuesTest, FollowMuteAndUnfollowWriteTheMembersOwnLists) {
  QList<std::pair<QString, bool>> hook;
  service.onPresenceLinkChanged = [&](const QString& id, bool on) { hook.append({id, on}); };
  run(service.follow(" v1 "));
  run(service.follow("v1"));
  EXPECT_EQ(service.followedIds(), QStringList({"v1"}));
  // One follow fills two stored lists, the followed venues and the saved ones. The id is trimmed,
  // so " v1 " and "v1" leave a single entry.
  EXPECT_EQ(stored("followed_commercial_presence_ids"), QStringList({"v1"}));
  EXPECT_EQ(stored("saved_activity_commercial_presence_ids"), QStringList({"v1"}));

  run(service.toggleMute("v1"));
  EXPECT_TRUE(service.isMuted("v1"));
  // The second id trims to a repeat of the first and the empty one is dropped, leaving a1 and a2.
  run(service.markActivitiesViewed({"a1", " a1", "", "a2"}));
  run(service.markActivitiesViewed({"a1"}));  // nothing new: nothing written
  EXPECT_EQ(stored("viewed_commercial_presence_activity_ids"), QStringList({"a1", "a2"}));

  // Unfollowing also removes the venue's mute, while the viewed activities stay.
  run(service.unfollow("v1"));
  EXPECT_FALSE(service.isFollowing("v1"));
  EXPECT_FALSE(service.isMuted("v1"));
  EXPECT_TRUE(stored("followed_commercial_presence_ids").isEmpty());
  EXPECT_TRUE(stored("refuse_commercial_presence_activity_ids").isEmpty());
  EXPECT_EQ(service.viewedActivityIds(), QStringList({"a1", "a2"}));
  // The second follow changed no list, yet the hook was told again; muting does not call it.
  EXPECT_EQ(hook, (QList<std::pair<QString, bool>>{{"v1", true}, {"v1", true}, {"v1", false}}));

  // Signed out: nothing is written and nothing fails; the next load empties the lists.
  signedIn.reset();
  run(service.follow("v2"));
  run(service.load());
  EXPECT_TRUE(service.followedIds().isEmpty());
  EXPECT_TRUE(stored("followed_commercial_presence_ids").isEmpty());
}

TEST_F(FollowedVenuesTest, AnotherMembersListsAreNotItsToWrite) {
  const auto bob = backend::test::enrolMember(workspace.backendFile(), "bob");
  // The store carries bob's identity while the callback names alice, so the service aims at her
  // document with his rights. The refusal comes from the store's access rules.
  FollowedStoresService asBob(
      {.store = memberStore(bob), .signedInUid = [&] { return alice.uid; }});
  EXPECT_EQ(errorOf(asBob.follow("v1")), "permission-denied");
  // The local list changes after a successful write, so a refused follow must leave it empty.
  EXPECT_TRUE(asBob.followedIds().isEmpty());
}

TEST_F(FollowedVenuesTest, TheFollowerCountIsARealCountPastTheListCap) {
  WriteBatch batch = store.batch();
  for (int i = 0; i < 250; ++i) {
    batch.set(store.doc(QStringLiteral("users/f%1").arg(i)),
              {{"followed_commercial_presence_ids", Value::array({"busy"})}});
  }
  run(batch.commit());
  // With 250 followers the count is exact, while the list of uids stops at 200. The padded " busy
  // " is trimmed before it is looked up.
  EXPECT_EQ(run(service.countFollowers("busy")), 250);
  EXPECT_EQ(run(service.loadFollowerUids(" busy ")).size(), 200);
  EXPECT_EQ(run(service.countFollowers("quiet")), 0);
}

TEST_F(FollowedVenuesTest, AFollowIsSeenLiveByAnotherProcess) {
  Helper watcher({QStringLiteral("followers"), workspace.backendFile(), QStringLiteral("live")});
  // The follow must come after the watcher's first count, or that count could already include it
  // and no change would be reported. It is an ASSERT because the waits below mean nothing without
  // a running watcher.
  ASSERT_EQ(watcher.waitForLine("ready"), "ready");  // its first count, 0
  run(service.follow("live"));
  EXPECT_EQ(watcher.waitForLine("followers"), "followers 1");
  run(service.unfollow("live"));
  EXPECT_EQ(watcher.waitForLine("followers"), "followers 0");
}

// The member's lists follow the member document: what another device of the member follows or
// mutes shows here without a new sign-in, and a signed-out service stops listening.
TEST_F(FollowedVenuesTest, ListsFollowWhatTheMembersOtherDeviceChanges) {
  // This load starts the listening. The signal is connected after it, so what the load itself
  // emits is not counted in `heard`.
  run(service.load());
  int heard = 0;
  QObject::connect(&service, &FollowedStoresService::followedIdsChanged, [&] { ++heard; });
  // Has its own uid callback, which keeps returning alice after `signedIn` is reset, so this
  // device can go on writing when the service under test is signed out.
  FollowedStoresService otherDevice({.store = memberStore(alice), .signedInUid = [this] {
                                       return std::optional<QString>(alice.uid);
                                     }});
  run(otherDevice.follow("v1"));
  // The change arrives through the store's listener and not through a call on this service, so it
  // has to be waited for.
  EXPECT_TRUE(waitFor([&] { return service.isFollowing("v1"); }));
  run(otherDevice.toggleMute("v1"));
  EXPECT_TRUE(waitFor([&] { return service.isMuted("v1"); }));
  run(otherDevice.unfollow("v1"));
  EXPECT_TRUE(waitFor([&] { return !service.isFollowing("v1") && !service.isMuted("v1"); }));
  // The follow and the unfollow count. Unfollowing also lifted the mute, but that brings no signal
  // of its own.
  EXPECT_EQ(heard, 2);  // one signal per real change, none for the mute

  signedIn.reset();
  run(service.load());
  run(otherDevice.follow("v2"));
  // That nothing arrives can be shown just by letting a wait run out, so this one has a short
  // limit.
  EXPECT_FALSE(waitFor([&] { return service.isFollowing("v2"); }, 600));
}

TEST_F(FollowedVenuesTest, ReceiversSkipMutedVenuesAndSwitchedOffMembers) {
  const auto follower = [&](const QString& id, MapValue data) {
    run(store.doc("users/" + id).set(data));
  };
  follower("both", {{"followed_commercial_presence_ids", Value::array({"A", "B"})},
                    {"refuse_commercial_presence_activity_ids", Value::array({"A"})}});
  follower("off", {{"followed_commercial_presence_ids", Value::array({"A"})},
                   {"settings", MapValue{{"newActivitiesPostedByOthers", false}}}});
  follower("plain",
           {{"followed_commercial_presence_ids", Value::array({"A"})}, {"settings", MapValue{}}});
  // "both" mutes A but is reached through B, which comes after A, and so follows "plain". "off"
  // has switched such notices off, while the empty settings of "plain" count as on. The blank id
  // is ignored.
  EXPECT_EQ(run(service.receiverUidsForPresenceIds({"A", " ", "B"})),
            QStringList({"plain", "both"}));
}

TEST_F(FollowedVenuesTest, FollowedVenuesComeBackByNameWithoutMissingOrUnreadableOnes) {
  addVenue("b", {{"display_name", "Beta"}});
  addVenue("a", {{"display_name", "alpha"}});
  addVenue("g", {{"display_name", "Gamma"}});
  addVenue("bad", {{"display_name", 7}});
  // "gone" has no document and the name of "bad" is a number, so both are left out. The order
  // ignores case: by character code "Beta" would come before "alpha".
  EXPECT_EQ(idsOf(run(service.loadFollowedPresencesForUid(
                alice.uid, QStringList{"g", "gone", "bad", "b", "a"}))),
            QStringList({"a", "b", "g"}));
}

// More venues than one page: the catalogue pages on, so the last venue is found too; the search is
// literal, so the pattern characters of a database's LIKE are plain text.
TEST_F(FollowedVenuesTest, TheCatalogueReachesEveryVenueAndSearchesLiterally) {
  WriteBatch batch = store.batch();
  for (int i = 0; i < 450; ++i) {
    // The number is padded to four digits, so the ids run from p0000 to p0849 over the two batches
    // and their text order is their numeric order.
    batch.set(store.doc(QStringLiteral("commercial_presences/p%1").arg(i, 4, 10, QChar('0'))),
              {{"display_name", QStringLiteral("Place %1").arg(i, 4, 10, QChar('0'))},
               {"published", true}});
  }
  run(batch.commit());
  WriteBatch more = store.batch();
  for (int i = 450; i < 850; ++i) {
    more.set(store.doc(QStringLiteral("commercial_presences/p%1").arg(i, 4, 10, QChar('0'))),
             {{"display_name", QStringLiteral("Place %1").arg(i, 4, 10, QChar('0'))},
              {"published", true}});
  }
  run(more.commit());
  addVenue("z-pct", {{"display_name", "100% Coffee"}});
  addVenue("z-under", {{"display_name", "Bar_One"}});
  addVenue("z-slash", {{"display_name", "Back\\slash Bar"}});
  addVenue("z-quote", {{"display_name", "O'Neill's"}});
  // Would also match "bar_" if the underscore stood for any character; the case below expects
  // z-under alone.
  addVenue("z-x", {{"display_name", "Barxone"}, {"address", "1 Main St, Tokyo, Japan"}});
  addVenue("z-jp", {{"display_name", "Cafe Sakura"}, {"iso_country_code", "JP"}});
  addVenue("z-fr", {{"display_name", "Cafe Paris"}, {"iso_country_code", "FR"}});
  // The text "yes" is not the boolean true, so this venue counts as unpublished: it is missing
  // from the "cafe" results and from the cache.
  addVenue("z-hidden", {{"display_name", "Cafe Hidden"}, {"published", "yes"}});
  // Published but with a blank name. The check at the end shows that reading the catalogue still
  // puts it in the cache.
  run(store.doc("commercial_presences/z-blank").set({{"display_name", " "}, {"published", true}}));

  struct Case {
    const char* query;
    std::optional<QString> country;
    QStringList expected;
  };
  // Queries are trimmed and matched without regard to case, against the name, the id and the
  // address. For "cafe" the country JP leaves just the Japanese venue, whereas DE, which has no
  // match, gives the matches from elsewhere. In C++ source "\\" is a single backslash, so "k\\s"
  // finds "Back\slash".
  const QList<Case> cases = {
      {"%", {}, {"z-pct"}},
      {"_", {}, {"z-under"}},
      {"bar_", {}, {"z-under"}},
      {"100%", {}, {"z-pct"}},
      {"  PLACE 0849 ", {}, {"p0849"}},
      {"z-x", {}, {"z-x"}},  // by id alone
      {"tokyo", {}, {"z-x"}},
      {"cafe", QStringLiteral("JP"), {"z-jp"}},
      {"cafe", QStringLiteral("DE"), {"z-fr", "z-jp"}},  // a preference, not a filter
      {"'; drop", {}, {}},
      {"\\", {}, {"z-slash"}},
      {"k\\s", {}, {"z-slash"}},
      {"\\%", {}, {}},
      {"o'neill", {}, {"z-quote"}},
      {"\"", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(idsOf(run(service.searchPublished(c.query, c.country))), c.expected) << c.query;
  }
  // An empty query matches far more venues than are returned, so the size is the limit itself.
  EXPECT_EQ(run(service.searchPublished("")).size(), FollowedStoresService::kSearchLimit);
  EXPECT_TRUE(VenueCache::get("z-blank").has_value());
  EXPECT_FALSE(VenueCache::get("z-hidden").has_value());
}

// Answers the catalogue's reads by where they ask: the device's copy (the backend file itself,
// nothing, or a failure) and the server, which answers only once let go.
class DeviceCopyBackend : public ForwardingStoreBackend {
 public:
  enum class Device { Same, Empty, Fails };
  using ForwardingStoreBackend::ForwardingStoreBackend;

  QCoro::Task<QList<DocumentData>> runQuery(QueryShape query, Source source) override {
    // A cache read is answered at once according to `device`; with Same it falls through to the
    // inner backend. Other reads wait at the gate first.
    if (source == Source::Cache) {
      if (device == Device::Empty) co_return QList<DocumentData>();
      if (device == Device::Fails) throw Error(errc::kUnavailable, QStringLiteral("no copy"));
    } else {
      // Counted before the wait, so a test can see that a read has begun while it is still held.
      ++serverReads;
      // After the gate has been completed, later reads pass it without waiting.
      co_await serverGate;
      // Counts down, so the first reads fail and later ones succeed: with 2 set, the third read
      // gets through.
      if (serverFailures > 0) {
        --serverFailures;
        throw Error(errc::kUnavailable, QStringLiteral("server away"));
      }
    }
    // The inner store is read after the gate opens, so the answer includes what was written while
    // the read was held.
    auto read = m_inner->runQuery(std::move(query), source);
    co_return co_await std::move(read);
  }

  Device device = Device::Same;
  Completer<> serverGate;
  int serverReads = 0;
  int serverFailures = 0;
};

// A search whose answer is looked at later, to see whether it had to wait.
struct PendingSearch {
  std::optional<QList<Venue>> found;
  std::optional<QString> failure;
  // Returns as soon as the search suspends; the result appears in `found` or `failure` later. The
  // service and this object are held by reference, so both must outlive the search.
  void start(FollowedStoresService& service, QString query) {
    spawn(
        [](FollowedStoresService& s, QString q, PendingSearch& out) -> QCoro::Task<> {
          // The lambda takes parameters instead of captures: captures live in the lambda object,
          // which is gone after this statement, while parameters are kept in the coroutine's own
          // frame.
          try {
            out.found = co_await s.searchPublished(q);
          } catch (const Error& e) {
            out.failure = e.code();
          }
        }(service, std::move(query), *this),
        QStringLiteral("pending search"));
  }
  // True for an answer and for a failure alike, so a waiting test does not hang on an error.
  bool done() const { return found || failure; }
};

// Moves the fake clock on by `ms` and lets what woke up run.
void advance(FakeClock& clock, int ms) {
  clock.advance(std::chrono::milliseconds(ms));
  // One pass may not be enough, as a coroutine that wakes up can post further events; later passes
  // pick those up.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST_F(FollowedVenuesTest,
       AFailedServerReadIsTriedAgainAfterGrowingWaitsAndAFreshListIsKeptFiveMinutes) {
  FakeClock clock;
  ClockOverride useIt(clock);
  addVenue("a", {{"display_name", "Alpha"}});
  for (const int failures : {2, 3}) {
    SCOPED_TRACE(failures);
    auto backendSide = std::make_shared<DeviceCopyBackend>(backend);
    // With a device copy the first search would be answered from it, without waiting for the
    // retries.
    backendSide->device = DeviceCopyBackend::Device::Empty;
    // Opened in advance, so the reads are held up by their failures and waits, not by the gate.
    backendSide->serverGate.complete();
    backendSide->serverFailures = failures;
    FollowedStoresService fresh({.store = std::make_shared<DocumentStore>(backendSide),
                                 .signedInUid = [this] { return signedIn; }});
    PendingSearch search;
    search.start(fresh, "alpha");
    // Waits of 350, 700 and 1050 ms follow the failed attempts.
    const int waited = failures == 2 ? 350 + 700 : 350 + 700 + 1050;
    // One millisecond short of the sum: 1049 of 1050 ms with two failures, 2099 of 2100 with
    // three. The single step after it must finish the search, which pins the waits exactly.
    advance(clock, waited - 1);
    EXPECT_FALSE(search.done());
    advance(clock, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return search.done(); }, 5000));
    // Three attempts in both runs: two failures and a success, or three failures. In the second
    // run the error comes out after the last wait of 1050 ms, and no fourth read follows.
    EXPECT_EQ(backendSide->serverReads, 3);
    if (failures == 3) {
      EXPECT_EQ(search.failure, QString::fromLatin1(errc::kUnavailable));
      continue;
    }
    EXPECT_EQ(idsOf(*search.found), QStringList({"a"}));

    // Within five minutes the list in memory answers; after them the server is read again.
    advance(clock, 4 * 60 * 1000);
    EXPECT_EQ(idsOf(run(fresh.searchPublished("alpha"))), QStringList({"a"}));
    EXPECT_EQ(backendSide->serverReads, 3);
    // Brings the age of the list to six minutes, past the limit of five, so the next search makes
    // the fourth read.
    advance(clock, 2 * 60 * 1000);
    EXPECT_EQ(idsOf(run(fresh.searchPublished("alpha"))), QStringList({"a"}));
    EXPECT_EQ(backendSide->serverReads, 4);
  }
}

TEST_F(FollowedVenuesTest, TheDeviceCopyAnswersTheFirstSearchWhileTheServersListIsRead) {
  addVenue("a", {{"display_name", "Alpha"}});
  auto backendSide = std::make_shared<DeviceCopyBackend>(backend);
  FollowedStoresService fresh({.store = std::make_shared<DocumentStore>(backendSide),
                               .signedInUid = [this] { return signedIn; }});
  // The server is held: the device's copy answers, and the server's read has begun.
  EXPECT_EQ(idsOf(run(fresh.searchPublished("alpha"))), QStringList({"a"}));
  // The gate is still closed, so this read has been started but not answered.
  EXPECT_EQ(backendSide->serverReads, 1);

  // The next search does not take the device's copy again: it waits for the server's list.
  addVenue("b", {{"display_name", "Alphabet"}});
  PendingSearch second;
  second.start(fresh, "alpha");
  // Lets the search run as far as it can, so that finding no answer below means it is waiting and
  // not that it has yet to start.
  QCoreApplication::processEvents();
  EXPECT_FALSE(second.found.has_value());
  backendSide->serverGate.complete();
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.found.has_value(); }, 5000));
  // "Alphabet" was added after the device's copy had been used, so its presence shows that this
  // answer came from the server.
  EXPECT_EQ(idsOf(*second.found), QStringList({"a", "b"}));
  // Still one: the second search joined the read already under way instead of starting its own.
  EXPECT_EQ(backendSide->serverReads, 1);
}

TEST_F(FollowedVenuesTest, WithoutADeviceCopyTheFirstSearchWaitsForTheServer) {
  addVenue("a", {{"display_name", "Alpha"}});
  // A device copy that fails is treated like an empty one: the search waits for the server and the
  // caller sees no error.
  for (const auto device : {DeviceCopyBackend::Device::Empty, DeviceCopyBackend::Device::Fails}) {
    auto backendSide = std::make_shared<DeviceCopyBackend>(backend);
    backendSide->device = device;
    FollowedStoresService fresh({.store = std::make_shared<DocumentStore>(backendSide),
                                 .signedInUid = [this] { return signedIn; }});
    PendingSearch first;
    first.start(fresh, "alpha");
    QCoreApplication::processEvents();
    EXPECT_FALSE(first.found.has_value());
    backendSide->serverGate.complete();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.found.has_value(); }, 5000));
    EXPECT_EQ(idsOf(*first.found), QStringList({"a"}));
  }
}

TEST(RecommendScoreTest, ScheduledActivitiesThenChatThenRatings) {
  struct Case {
    Venue venue;
    int count;
    int score;
  };
  // Chat is worth 5500 plus 800 per unit, so 1 gives 6300, and 1000 is capped at 200. A rating
  // counts a hundredfold and is cut, not rounded: 4.1 times 100 falls just under 410 in floating
  // point and gives 409. A rating of 5.0 gives 500, so the 5000 ratings add the other 500.
  // Negative chat and a rating that is not a number give 0.
  const QList<Case> cases = {
      {Venue{.chattingCount = 1}, 0, 6300},
      {Venue{.googleRating = 5.0, .googleUserRatingCount = 5000}, 0, 1000},
      {Venue{}, 1, 100100},
      {Venue{.chattingCount = 1000}, 0, 5500 + 800 * 200},
      {Venue{.chattingCount = -3}, 0, 0},
      {Venue{.googleRating = 4.37}, 0, 437},
      {Venue{.googleRating = 4.1}, 0, 409},
      {Venue{.googleRating = std::numeric_limits<double>::quiet_NaN()}, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FollowedStoresService::recommendScore(c.venue, c.count), c.score);
  }
}

TEST_F(FollowedVenuesTest, RecommendationsRankActivityThenChatThenRatingAndAreKeptPerCountry) {
  addVenue("rated", {{"display_name", "Rated"},
                     {"google_rating", 5.0},
                     {"google_user_rating_count", 5000},
                     {"iso_country_code", "JP"}});
  addVenue("chat", {{"display_name", "Chat"}, {"chatting_count", 1}, {"iso_country_code", "JP"}});
  addVenue("busy", {{"display_name", "Busy"}, {"iso_country_code", "JP"}});
  addVenue("plain", {{"display_name", "plain"}, {"iso_country_code", "JP"}});
  // The only activity of "busy", naming the venue twice.
  run(store.doc("activities/x1")
          .set({{"presence_ids", Value::array({"busy", "busy"})}, {"state", "scheduled"}}));
  // "plain" has one activity that is ongoing and one that is scheduled but deleted. Neither lifts
  // it, so it stays last with no score.
  run(store.doc("activities/x2")
          .set({{"presence_ids", Value::array({"plain"})}, {"state", "ongoing"}}));
  run(store.doc("activities/x3")
          .set({{"presence_ids", Value::array({"plain"})},
                {"state", "scheduled"},
                {"deleted_at", Timestamp{1, 0}}}));
  // A friends-only invitation of another member at a venue: the member may not read it, and the
  // backend's step still counts it.
  run(store.doc("activities/x4")
          .set({{"uid", "stranger"},
                {"presence_ids", Value::array({"rated"})},
                {"state", "scheduled"},
                {"groups", Value::array({"all"})}}));
  auto host = std::make_shared<backend::FunctionHost>(
      store, nullptr, std::make_shared<backend::EmbeddedAuth>(workspace.backendFile()));
  // The steps have to be registered before the service calls them by name through this host.
  backend::registerVenueSteps(*host);
  FollowedStoresService asMember(
      {.store = aliceStore,
       .signedInUid = [this] { return signedIn; },
       .functions = std::make_shared<platform::functions::CallableFunctions>(
           host, std::make_shared<platform::FixedCallerIdentity>(alice))});
  // "rated" leads because its scheduled activity is added to its rating score of 1000; without
  // that activity it would fall behind "chat", which has 6300.
  EXPECT_EQ(idsOf(run(asMember.recommendInCountry(QStringLiteral("JP")))),
            QStringList({"rated", "busy", "chat", "plain"}));
  // The country is trimmed before it is used as a key, so " JP " finds the list kept for "JP".
  ASSERT_TRUE(asMember.cachedRecommendations(QStringLiteral(" JP ")).has_value());
  // A country without venues recommends from the whole catalogue, under its own key.
  EXPECT_EQ(run(asMember.recommendInCountry(QStringLiteral("NO"))).size(), 4);
  EXPECT_TRUE(asMember.cachedRecommendations(QStringLiteral("NO")).has_value());
  // No one has asked for this country, so nothing is kept under it, and looking does not start a
  // request.
  EXPECT_FALSE(asMember.cachedRecommendations(QStringLiteral("SE")).has_value());
}

// The count step as the member calls it, but a request that names `failing` fails and one that
// names `hanging` never answers.
class CountSteps : public platform::functions::FunctionsBackend {
 public:
  explicit CountSteps(std::shared_ptr<platform::functions::FunctionsBackend> inner)
      : m_inner(std::move(inner)) {}
  QCoro::Task<QByteArray> invoke(platform::Caller caller, QString name,
                                 QByteArray payload) override {
    ++calls;
    // The request is recognised by an id in its payload, so naming one venue picks out the whole
    // request that carries it. The isEmpty checks are needed because every payload contains the
    // empty string.
    if (!failing.isEmpty() && payload.contains(failing.toUtf8()))
      throw Error(errc::kUnavailable, QStringLiteral("count failed"));
    // `never` is not completed by anything, so the call stays suspended until the caller gives up
    // on it.
    if (!hanging.isEmpty() && payload.contains(hanging.toUtf8())) co_await never;
    // The arguments are moved on after the checks above, which still need the payload.
    auto call = m_inner->invoke(std::move(caller), std::move(name), std::move(payload));
    co_return co_await std::move(call);
  }
  QString failing, hanging;
  int calls = 0;

 private:
  std::shared_ptr<platform::functions::FunctionsBackend> m_inner;
  Completer<> never;
};

TEST_F(FollowedVenuesTest, ACountThatFailsOrIsLateLeavesTheOtherVenuesCounted) {
  FakeClock clock;
  ClockOverride useIt(clock);
  // Twelve venues: counted in a request of ten ("v00".."v09") and one of two ("v10", "v11").
  for (int i = 0; i < 12; ++i) {
    const QString id = QStringLiteral("v%1").arg(i, 2, 10, QLatin1Char('0'));
    // Only v03 has chat, worth 6300 points. The others have neither chat nor rating, so without
    // activities they are ordered by name.
    addVenue(id, {{"display_name", "Venue " + id}, {"chatting_count", i == 3 ? 1 : 0}});
  }
  // One busy venue in each of the two requests, so the ranking shows which request was counted.
  for (const char* busy : {"v01", "v11"}) {
    run(store.doc(QStringLiteral("activities/at_") + busy)
            .set({{"presence_ids", Value::array({busy})}, {"state", "scheduled"}}));
  }
  auto host = std::make_shared<backend::FunctionHost>(
      store, nullptr, std::make_shared<backend::EmbeddedAuth>(workspace.backendFile()));
  backend::registerVenueSteps(*host);
  struct Case {
    const char* failing;
    const char* hanging;
    QStringList top3;
  } cases[] = {
      {"", "", {"v01", "v11", "v03"}},
      // The first request fails: the second still counts.
      {"v00", "", {"v11", "v03", "v00"}},
      // The second never answers: after 3 s nothing counts, chat and names rank.
      {"", "v10", {"v03", "v00", "v01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing + std::string("/") + c.hanging);
    // A new wrapper and a new service for each case, so neither the call count nor a kept
    // recommendation carries over.
    auto steps = std::make_shared<CountSteps>(host);
    steps->failing = c.failing;
    steps->hanging = c.hanging;
    FollowedStoresService asMember(
        {.store = aliceStore,
         .signedInUid = [this] { return signedIn; },
         .functions = std::make_shared<platform::functions::CallableFunctions>(
             steps, std::make_shared<platform::FixedCallerIdentity>(alice))});
    std::optional<QList<Venue>> found;
    // Runs beside the test, which has to move the clock while the recommendation waits. The
    // service and the result are passed by reference and outlive the loop's waits below.
    spawn([](FollowedStoresService& s, std::optional<QList<Venue>>& out) -> QCoro::Task<> {
      auto asking = s.recommendInCountry(std::nullopt);
      out = co_await std::move(asking);
    }(asMember, found));
    if (*c.hanging) {
      // Both requests must be on their way before the clock moves, or the time would pass before
      // the limit had begun to run.
      ASSERT_TRUE(QTest::qWaitFor([&] { return steps->calls == 2; }, 5000));
      // Nothing may come out at 2999 ms and the answer is due at 3000, which fixes the limit to
      // the millisecond.
      advance(clock, 2999);
      EXPECT_FALSE(found.has_value());
      advance(clock, 1);
    }
    // In the cases without a hanging request the fake clock has not moved, so a failed count must
    // let the ranking finish at once instead of using up the time limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return found.has_value(); }, 5000));
    EXPECT_EQ(idsOf(found->mid(0, 3)), c.top3);
  }
}

}  // namespace
}  // namespace mrv::test
