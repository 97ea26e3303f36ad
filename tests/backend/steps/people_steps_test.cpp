/*
 * Checks how people are suggested to a member: who is left out, in what order the rest come and
 * how the score is made up. The fixture writes a small network of members, friendships and follows
 * around one enrolled caller and calls the suggestPeople step through a function host. The score
 * tests need no store; they call the scoring functions directly with hand-made member data and a
 * given time. The order of the suggestions and the score are separate things, and one test shows
 * them disagreeing.
 */
#include "backend/steps/people_steps.h"

#include <QDateTime>

#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/store_fixture.h"
#include "engine/fake_clock.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/date_time.h"

namespace mrv::backend::test {
namespace {

// me ── f1 ── a, b (friends of a friend)   f2 is a friend too and a's friend
// me follows c; d follows me; e is recent but hides from me; n has neither name nor photo.
class PeopleStepsTest : public StoreTest {
 protected:
  // Only the caller gets an account; the others exist as user documents alone, which is enough for
  // being suggested.
  PeopleStepsTest() : me(enrolMember(workspace.backendFile(), "me")) {
    // Converts minutes to the microseconds that timestamps count in. The cast comes first because
    // the product outgrows an int: ten days are 14,400 minutes, or 864,000,000,000 microseconds.
    const auto minutesAgo = [&](int m) {
      return Timestamp::fromMicros(clock().nowMicros() - qint64(m) * 60 * 1000 * 1000);
    };
    WriteBatch batch = store.batch();
    // Takes the data by value because it adds the uid, which has to be in the document as well as
    // in its path.
    const auto member = [&](const QString& uid, MapValue data) {
      data.insert("uid", uid);
      batch.set(store.doc("users/" + uid), data);
    };
    // The kind decides what an edge means: the same two-member document is a friendship by default
    // and a one-way follow when told so.
    const auto edge = [&](const QString& x, const QString& y, const char* kind = "friend") {
      batch.set(store.doc("friends/" + x + "-" + y),
                {{"users", Value::array({x, y})}, {"friendship_kind", kind}});
    };
    member(
        me.uid,
        {{"username", "Me"}, {"tags", Value::array({"Hiking/Cooking"})}, {"phone", "+3725550000"}});
    // Online a minute ago and still not suggested, because f1 is a friend already.
    member("f1", {{"username", "F1"}, {"onlined_at", minutesAgo(1)}});
    member("f2", {{"username", "F2"}});
    // Reached through both f1 and f2, with the caller's two interests in another order, case and
    // separator. The phone and e-mail are there so that a test can show they don't come back in
    // the answer.
    member("a", {{"username", "A"},
                 {"onlined_at", minutesAgo(600)},
                 {"phone", "+1555"},
                 {"email", "a@example.com"},
                 {"tags", Value::array({"cooking, hiking"})}});
    // Ten days without presence puts b at the end of the expected order; b is a friend of f1 only.
    member("b", {{"username", "B"}, {"onlined_at", minutesAgo(60 * 24 * 10)}});
    member("c", {{"username", "C"}, {"onlined_at", minutesAgo(1)}});
    // Three minutes is just past the two that count as online now, so d ranks after o in spite of
    // following the caller.
    member("d", {{"username", "D"}, {"onlined_at", minutesAgo(3)}});
    member("e", {{"username", "E"},
                 {"onlined_at", minutesAgo(1)},
                 {"hidden_from_search_uids", Value::array({me.uid})}});
    // The photo entry is a storage path and not a link, so it doesn't count as a photo and n stays
    // without a face.
    member("n", {{"onlined_at", minutesAgo(1)}, {"photos", Value::array({"rooms/x.jpg"})}});
    // The counterpart of n: also nameless, but with a real link, which is enough to be suggested.
    // The upper-case scheme checks that links are recognised whatever their case.
    member("o", {{"onlined_at", minutesAgo(1)},
                 {"photo_schemes", MapValue{{"list", Value::array({"HTTPS://p/1.jpg"})}}}});
    edge(me.uid, "f1");
    edge(me.uid, "f2");
    edge("f1", "a");
    edge("f2", "a");
    edge("f1", "b");
    // A follow between b and the caller's friend f2 must not pass for a friendship: b's count of
    // shared friends has to stay at 1.
    edge("b", "f2", "follow");
    // In a follow the order of users matters, follower first: the caller follows c here, and d
    // follows the caller in the next document.
    batch.set(store.doc("friends/follow_" + me.uid + "_c"),
              {{"users", Value::array({me.uid, "c"})}, {"friendship_kind", "follow"}});
    batch.set(store.doc("friends/follow_d_" + me.uid),
              {{"users", Value::array({"d", me.uid})}, {"friendship_kind", "follow"}});
    run(batch.commit());
  }

  // Builds the host anew on each call and passes on the caller as it is at that moment, so a test
  // makes its changes to the store first.
  QVariantMap suggest() {
    auto host = std::make_shared<FunctionHost>(
        store, nullptr, std::make_shared<EmbeddedAuth>(workspace.backendFile()));
    registerPeopleSteps(*host);
    platform::functions::CallableFunctions functions(
        host, std::make_shared<platform::FixedCallerIdentity>(me));
    return run(functions.call("suggestPeople", QVariantMap())).toMap();
  }
  // An absent member gives an empty map, whose values read as 0, false or null. A check for such a
  // value therefore means something only once the member is known to be in the list.
  static QVariantMap byUid(const QVariantList& people, const QString& uid) {
    for (const QVariant& p : people) {
      if (p.toMap().value("uid").toString() == uid) return p.toMap();
    }
    return {};
  }

  platform::Caller me;
};

// Noon UTC keeps the calendar day the same in time zones less than twelve hours away, which
// matters for the tests on the edge of a zodiac sign.
Timestamp bornOn(int year, int month, int day) {
  return Timestamp::fromMicros(
      QDateTime(QDate(year, month, day), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch() * 1000);
}

TEST(PeopleScoreTest, RecencyFollowsTheHoursSinceTheLastPresence) {
  const qint64 now = 1'800'000'000LL * 1'000'000;
  const qint64 hour = 3'600LL * 1'000'000;
  // The bands include their upper ends: exactly 24 hours still gives 0.85 and exactly 168 hours,
  // seven days, still 0.25. A member never seen gets 0.35, more than one away for longer than a
  // week, and a time in the future counts as present.
  const std::pair<std::optional<qint64>, double> cases[] = {
      {std::nullopt, 0.35},    {now - hour, 1.0},        {now - 24 * hour, 0.85},
      {now - 30 * hour, 0.55}, {now - 168 * hour, 0.25}, {now - 169 * hour, 0.05},
      {now + hour, 1.0},
  };
  for (const auto& [seen, expected] : cases) EXPECT_DOUBLE_EQ(recency(seen, now), expected);
}

TEST(PeopleScoreTest, AgeProximityFollowsTheYearsApart) {
  const qint64 now = bornOn(2026, 6, 1).toMicros();
  const MapValue viewer{{"birthday", bornOn(1990, 1, 10)}};
  // The birthdays share a day and month, so the gaps are whole years: 3, 8, 9 and 16. An unknown
  // birthday gets the middle value 0.5 and is not treated as far apart.
  const std::pair<MapValue, double> cases[] = {
      {{{"birthday", bornOn(1993, 1, 10)}}, 1.0},
      {{{"birthday", bornOn(1998, 1, 10)}}, 0.5},
      {{{"birthday", bornOn(1999, 1, 10)}}, 0.2},
      {{{"birthday", bornOn(2006, 1, 10)}}, 0.0},
      {{}, 0.5},
  };
  for (const auto& [other, expected] : cases) {
    EXPECT_DOUBLE_EQ(ageProximity(viewer, other, now), expected);
  }
}

TEST(PeopleScoreTest, InterestsAreSplitCleanedAndComparedAsSets) {
  const MapValue a{{"tags", Value::array({"Hiking/Cooking"})}};
  const MapValue b{{"tags", Value::array({"cooking, hiking"})}, {"food", "Ramen|"}};
  // Slash and comma both separate, and case, spaces and order are dropped, so the two spellings
  // give equal sets.
  EXPECT_EQ(normList(a, {"tags"}), normList(b, {"tags"}));
  EXPECT_EQ(normList(b, {"tags", "food"}), QSet<QString>({"cooking", "hiking", "ramen"}));
  // Hiking and cooking are shared, and ramen exists on one side only: two in common out of three
  // altogether. The empty set in the next check gives 0.
  EXPECT_DOUBLE_EQ(jaccard(normList(a, {"tags"}), normList(b, {"tags", "food"})), 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(jaccard({}, normList(a, {"tags"})), 0.0);
}

TEST(PeopleScoreTest, TheSameMbtiAndZodiacSignAddToTheSimilarity) {
  const qint64 now = bornOn(2026, 6, 1).toMicros();
  // Aries both (21 March to 20 April), one year apart: the ages alone give 0.3.
  const MapValue viewer{{"birthday", bornOn(1990, 3, 25)}, {"mbti", " intj"}};
  struct Case {
    MapValue other;
    double expected;
  } cases[] = {
      {{{"birthday", bornOn(1991, 4, 20)}}, 0.3 + 0.10},
      {{{"birthday", bornOn(1991, 4, 21)}}, 0.3},  // Taurus
      {{{"birthday", bornOn(1991, 4, 1)}, {"mbti", "INTJ"}}, 0.3 + 0.10 + 0.08},
  };
  EXPECT_EQ(constellationOf(viewer), "Aries");
  EXPECT_EQ(constellationOf(MapValue{}), "");
  // The last day of Aries, 20 April, still earns 0.10 and the day after earns nothing. With the
  // same type as well, the sum is 0.3 + 0.10 + 0.08 = 0.48.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(similarity(viewer, c.other, now), c.expected);
}

TEST_F(PeopleStepsTest, SuggestsFriendsOfFriendsAndRecentMembersButNeverTheExcluded) {
  // Traced through the fixture: o was seen 1 minute ago and so is online now; d follows with 3
  // minutes, a with 10 hours and b with 10 days.
  const QVariantMap answer = suggest();
  const QVariantList people = answer.value("people").toList();
  QStringList uids;
  for (const QVariant& p : people) uids.append(p.toMap().value("uid").toString());
  // Online in the last two minutes first, then by last presence.
  EXPECT_EQ(uids, QStringList({"o", "d", "a", "b"}));
  // Those whom the caller already knows are missing from the suggestions but are returned in lists
  // of their own, friends apart from followed members.
  EXPECT_EQ(answer.value("friend_uids").toStringList(), QStringList({"f1", "f2"}));
  EXPECT_EQ(answer.value("following_uids").toStringList(), QStringList({"c"}));

  const QVariantMap a = byUid(people, "a");
  // Both f1 and f2 are friends of a and of the caller, hence 2.
  EXPECT_EQ(a.value("mutual_count").toInt(), 2);
  // Only the public face: no phone, e-mail or interests leave the backend.
  EXPECT_EQ(QSet<QString>(a.keyBegin(), a.keyEnd()),
            QSet<QString>({"uid", "username", "photo_url", "is_verified", "onlined_at_ms",
                           "mutual_count", "follows_you", "score"}));
  EXPECT_EQ(byUid(people, "b").value("mutual_count").toInt(), 1);  // the follow edge adds none
  EXPECT_TRUE(byUid(people, "d").value("follows_you").toBool());
  EXPECT_EQ(byUid(people, "o").value("photo_url").toString(), "HTTPS://p/1.jpg");
  // Two shared friends and the same interests in other words outrank one shared friend.
  EXPECT_GT(a.value("score").toDouble(), byUid(people, "b").value("score").toDouble() + 76);
}

// Each bonus on top of the same plain candidate: a photo, a verified member, the same country,
// shared friends (the first counts 10000, each further one 76, up to ten further).
TEST(PeopleScoreTest, BonusesForPhotoVerificationCountryAndSharedFriends) {
  // One fixed time serves the base and all candidates, so whatever depends on time cancels out in
  // the difference.
  const qint64 now = clock().nowMicros();
  const MapValue viewer{{"country", "Estonia"}};
  const MapValue plain{{"username", "P"}};
  const double base = score(viewer, plain, 0, now);
  const struct {
    const char* what;
    MapValue extra;
    int mutual;
    // Three shared friends give 10000 + 2 × 76 = 10152. Twenty stop at ten further ones: 10000 +
    // 10 × 76 = 10760.
    double bonus;
  } cases[] = {
      {"photo", {{"photos", Value::array({"https://p/1.jpg"})}}, 0, 500},
      {"a photo that is no link", {{"photos", Value::array({"rooms/1.jpg"})}}, 0, 0},
      {"verified", {{"is_verified", true}}, 0, 600},
      {"same country", {{"virtual_country_code", "ee"}}, 0, 2400},
      {"one shared friend", {}, 1, 10000},
      {"three shared friends", {}, 3, 10152},
      {"twenty shared friends", {}, 20, 10760},
  };
  for (const auto& c : cases) {
    MapValue candidate = plain;
    for (const auto& [key, value] : c.extra) candidate.insert(key, value);
    EXPECT_DOUBLE_EQ(score(viewer, candidate, c.mutual, now) - base, c.bonus) << c.what;
  }
}

// Countries are read from codes and names alike, on both sides, and from the home town.
TEST(PeopleScoreTest, TheSameCountryIsFoundInCodesNamesAndHomeTowns) {
  const struct {
    const char* what;
    MapValue viewer;
    MapValue candidate;
    // One match between any country or home town of the two is enough: a viewer in Japan whose
    // home town is in Estonia matches an Estonian candidate. If nothing is known of one side,
    // there is no match.
    bool same;
  } cases[] = {
      {"a named country and a virtual code",
       {{"country", "Estonia"}},
       {{"virtual_country_code", "EE"}},
       true},
      {"a native name", {{"country", "EE"}}, {{"country", "Eesti"}}, true},
      {"the candidate's home town",
       {{"virtual_country_code", "ee"}},
       {{"hometown", Value::array({"Tallinn, Estonia"})}},
       true},
      {"the viewer's home town",
       {{"country", "Japan"}, {"hometown", Value::array({"Tartu, Estonia"})}},
       {{"country", "estonia"}},
       true},
      {"a two-letter country code", {{"country", "Estonia"}}, {{"country_code", "ee"}}, true},
      {"another country", {{"country", "Estonia"}}, {{"country", "Finland"}}, false},
      {"nothing known of the candidate", {{"country", "Estonia"}}, {}, false},
      {"nothing known of the viewer", {}, {{"country", "Estonia"}}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sameCountryOrHometown(c.viewer, c.candidate), c.same) << c.what;
}

// Among members online now, the one with more friends comes first, whatever their scores.
TEST_F(PeopleStepsTest, AmongMembersOnlineNowMoreFriendsComeFirst) {
  // Seen one minute ago, exactly like o, so the two tie on being online. The friend count of 3 has
  // to decide.
  run(store.doc("users/p").set(
      {{"uid", "p"},
       {"username", "P"},
       {"profile_stat_friends", 3},
       {"onlined_at", Timestamp::fromMicros(clock().nowMicros() - 60'000'000)}}));
  const QVariantList people = suggest().value("people").toList();
  // Has to stop the test when it fails, since the next lines index the first two entries.
  ASSERT_GE(people.size(), 2);
  EXPECT_EQ(people[0].toMap().value("uid").toString(), "p");
  EXPECT_EQ(people[1].toMap().value("uid").toString(), "o");
  EXPECT_GT(byUid(people, "o").value("score").toDouble(),
            byUid(people, "p").value("score").toDouble())
      << "o has a photo: the friend count alone puts p first";
}

// A member who hides the last-online time is suggested without it and not ordered by it; one
// whom the caller blocks is not suggested at all.
TEST_F(PeopleStepsTest, AHiddenLastOnlineTimeAndABlockedMemberStayOut) {
  // The end of a hiding is stored as ISO text, so the offset from now is converted here: a day
  // ahead keeps the hiding in force, and 60 seconds back means that it has run out.
  const auto isoFromNow = [](qint64 seconds) {
    return DateTime::fromMicros(clock().nowMicros() + seconds * 1'000'000, true).toIsoString();
  };
  run(store.doc("users/o/store_list/h1")
          .set({{"type", "hideOnlineTime"}, {"end_at", isoFromNow(86400)}}));
  run(store.doc("users/a/store_list/h1")
          .set({{"type", "hideOnlineTime"}, {"end_at", isoFromNow(-60)}}));
  // The caller's own list works in the other direction from e's: here the caller shuts out d. An
  // update, unlike a new set, keeps the caller's name and interests.
  run(store.doc("users/" + me.uid).update({{"hidden_from_search_uids", Value::array({"d"})}}));
  const QVariantList people = suggest().value("people").toList();
  QStringList uids;
  for (const QVariant& p : people) uids.append(p.toMap().value("uid").toString());
  // Although online a minute ago, o now comes last, behind even b with ten days, because a hidden
  // time can't be used for ordering.
  EXPECT_EQ(uids, QStringList({"a", "b", "o"}));
  EXPECT_TRUE(byUid(people, "o").value("onlined_at_ms").isNull());
  EXPECT_FALSE(byUid(people, "a").value("onlined_at_ms").isNull()) << "her hiding has ended";
}

TEST_F(PeopleStepsTest, ASignedOutVisitorGetsNothing) {
  // Replaces the enrolled caller by a default one, which the identity below then presents as
  // signed out.
  me = {};
  auto host = std::make_shared<FunctionHost>(
      store, nullptr, std::make_shared<EmbeddedAuth>(workspace.backendFile()));
  registerPeopleSteps(*host);
  platform::functions::CallableFunctions functions(
      host, std::make_shared<platform::FixedCallerIdentity>(me));
  // The call is made directly, not through suggest(), because the error code is wanted and not an
  // answer to unpack.
  EXPECT_EQ(errorOf(functions.call("suggestPeople", QVariantMap())), "unauthenticated");
}

}  // namespace
}  // namespace mrv::backend::test
