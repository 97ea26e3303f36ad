/*
 * Checks the profile's invitation card in two groups of tests. The first calls the static rules,
 * or a bare card, without a backend: distance text, the uid cap, member order and placeholders.
 * The second builds real cards over the invitation-detail fixture's store and sign-in, then drives
 * them by expanding, collapsing, tapping or changing the stored activity. Results that arrive from
 * queries are awaited with waitFor, while states the card must show at once are read directly
 * after the call. Taps are observed through the openMember callback, which records uids in the
 * fixture.
 */
#include <cmath>
#include <numbers>

#include "../invitation_detail/invitation_detail_fixture.h"
#include "app/i18n/translator.h"
#include "app/models/friend.h"
#include "app/pages/user_info/ui/profile_invitation_card_logic.h"

namespace mrv::test {
namespace {

using models::Activity;
using platform::store::GeoPoint;
using platform::store::Value;
using Card = ProfileInvitationCardLogic;

// The latitude `metres` north of the equator, on the sphere the distances are measured on.
double northBy(double metres) {
  // Arc length over radius is an angle in radians, then turned into degrees: 1609.344 m gives
  // about 0.01446 degrees. Longitude stays 0 in the rows below, so the whole distance lies along
  // the meridian.
  return metres / 6'378'137.0 * 180.0 / std::numbers::pi;
}

TEST(ProfileInvitationCardRules, TheDistanceIsInMilesWithOneDecimalAndNeedsBothPoints) {
  const GeoPoint origin{0, 0};
  // A missing point on either side and a NaN latitude give the same "?", so no number is shown for
  // a distance that can't be computed; two equal points are a real distance and give "0.0".
  const struct {
    const char* what;
    std::optional<GeoPoint> viewer;
    std::optional<GeoPoint> point;
    const char* text;
  } rows[] = {
      {"one mile", origin, GeoPoint{northBy(1609.344), 0}, "1.0"},
      {"a tenth of a mile", origin, GeoPoint{northBy(160.9344), 0}, "0.1"},
      {"the same place", origin, origin, "0.0"},
      {"no viewer position", std::nullopt, origin, "?"},
      {"no meeting point", origin, std::nullopt, "?"},
      {"a point that is not a number", origin, GeoPoint{std::nan(""), 0}, "?"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(Card::formatedDistance(row.viewer, row.point), row.text) << row.what;
}

TEST(ProfileInvitationCardRules, AvatarsAreAskedForTheFirstThirtyDistinctTrimmedUids) {
  // Trimming comes before the duplicate check: " a " becomes "a" and is dropped as a repeat, and
  // the empty entry goes too.
  EXPECT_EQ(Card::cappedUids({"a", " a ", "", "b"}), (QStringList{"a", "b"}));
  QStringList many;
  // Zero padding gives m00 to m44, all distinct, so only the cap can shorten the list: m00 to m29
  // remain, in the order given.
  for (int i = 0; i < 45; ++i) many << QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0'));
  EXPECT_EQ(Card::cappedUids(many), many.mid(0, 30));
}

TEST(ProfileInvitationCardRules, TheOwnerComesFirstAndTheOthersByUid) {
  QList<models::Person> members;
  // The owner is neither first in the input nor first by uid ("a" is), so only the owner rule can
  // put it in front.
  for (const char* uid : {"c", "a", "owner", "b"}) members.append(models::Person{.uid = uid});
  QStringList order;
  for (const auto& member : Card::ownerFirst(members, "owner")) order << member.uid;
  EXPECT_EQ(order, (QStringList{"owner", "a", "b", "c"}));
}

// An activity with nothing but its name: the placeholders, the default icon and no distance.
TEST(ProfileInvitationCardRules, MissingValuesShowTheirPlaceholders) {
  Card card({.signedInUid = [] { return std::optional<QString>(); }, .openMember = {}});
  card.setActivity(Activity{.uid = "h", .name = "Walk"});
  // With the viewer's position known, the empty distance below can only come from the missing
  // meeting point. The card then shows nothing, where the bare rule would give "?".
  card.setViewerPosition(GeoPoint{0, 0});
  EXPECT_EQ(card.mainIcon(), "Outdoor");
  EXPECT_EQ(card.startMain(), "\u2014");
  EXPECT_EQ(card.startMarker(), "");
  EXPECT_EQ(card.startDateText(), "\u2014");
  EXPECT_EQ(card.durationText(), "\u2014");
  EXPECT_EQ(card.maxParticipantsText(), mrv::tr("maxParticipantsTemplate", {"\u2014"}));
  EXPECT_EQ(card.distanceText(), "") << "no meeting point, no distance";
  EXPECT_EQ(card.mapsUrl(), "");
  EXPECT_FALSE(card.participantsShown());
}

// Members host, bob and carol; bob and carol are friends, bob only follows the host.
class ProfileInvitationCardTest : public InvitationDetailTest {
 protected:
  void SetUp() override {
    InvitationDetailTest::SetUp();
    // The store and the uids come from the base fixture, so its set-up has to run before these
    // documents are written.
    const QString friendship = models::Friend::mutualFriendDocId(uid("bob"), uid("carol"));
    run(backendStore.doc("friends/" + friendship)
            .set({{"users", Value::array({std::min(uid("bob"), uid("carol")),
                                          std::max(uid("bob"), uid("carol"))})},
                  {"friendship_kind", "friend"},
                  {"created_at", platform::store::DateTime::now(true)}}));
    // A follow has a direction: the follower's uid stands first in both the id and the list,
    // unlike the friendship above, whose two uids are sorted.
    run(backendStore
            .doc(QStringLiteral("friends/") + models::Friend::followDocId(uid("bob"), uid("host")))
            .set({{"users", Value::array({uid("bob"), uid("host")})},
                  {"friendship_kind", "follow"},
                  {"created_at", platform::store::DateTime::now(true)}}));
  }

  // Both callbacks capture the fixture, so a card must not outlive it. The signed-in uid is read
  // on each call, which lets a test change the viewer after the card is made.
  std::unique_ptr<Card> card(const Activity& activity) {
    auto made = std::make_unique<Card>(
        Card::Dependencies{.signedInUid = [this]() -> std::optional<QString> {
                             if (!auth->currentUser()) return std::nullopt;
                             return auth->currentUser()->uid;
                           },
                           .openMember = [this](const QString& uid) { opened << uid; }});
    made->setActivity(activity);
    return made;
  }
  static QStringList uidsOf(const QVariantList& members) {
    QStringList out;
    for (const QVariant& m : members) out << m.toMap().value("uid").toString();
    return out;
  }

  QStringList opened;
};

TEST_F(ProfileInvitationCardTest, OnlyAnExpandedCardFollowsItsParticipantsWithTheHostFirst) {
  const Activity activity = publish("a1", [&](Activity& a) {
    // The padded host uid must be trimmed to match the host's own, and the empty entry must not
    // become a member.
    a.participants = {uid("carol"), " " + uid("host"), uid("bob"), ""};
  });
  signInAs("bob");
  auto shown = card(activity);
  EXPECT_EQ(shown->membersStatus(), Card::MembersNone) << "collapsed: no query";
  shown->setExpanded(true);
  // Read without waiting: expanding has to switch the status to loading before any answer comes
  // in.
  EXPECT_EQ(shown->membersStatus(), Card::MembersLoading);
  ASSERT_TRUE(waitFor([&] { return shown->membersStatus() == Card::MembersReady; }));
  // Sorted here because the expected order is by uid, which need not follow the names bob and
  // carol.
  QStringList others{uid("bob"), uid("carol")};
  others.sort();
  EXPECT_EQ(uidsOf(shown->members()), QStringList{uid("host")} + others);

  shown->setExpanded(false);
  EXPECT_EQ(shown->membersStatus(), Card::MembersNone);
  EXPECT_TRUE(shown->members().isEmpty());
}

TEST_F(ProfileInvitationCardTest, OnlyTheOwnerSeesTheWebGuestsWhoLeftAPhoto) {
  const Activity activity = publish("a1", [&](Activity& a) { a.participants << uid("bob"); });
  // g1 has a photo and g2 an empty one, so the owner's list must hold g1 alone.
  for (const auto& [id, photo] : {std::pair{"g1", "https://p/gus.jpg"}, std::pair{"g2", ""}}) {
    run(backendStore.doc(QStringLiteral("activity_web_guest_rsvps/") + id)
            .set({{"activity_id", "a1"}, {"guest_name", id}, {"guest_photo_url", photo}}));
  }
  signInAs("bob");
  auto participant = card(activity);
  participant->setExpanded(true);
  ASSERT_TRUE(waitFor([&] { return participant->membersStatus() == Card::MembersReady; }));
  // Members being ready says nothing about a guest query, so a wrongly started one gets time to
  // deliver before the list is checked.
  QTest::qWait(100);
  EXPECT_TRUE(participant->guests().isEmpty()) << "a participant who does not host";

  signInAs("host");
  auto owner = card(activity);
  owner->setExpanded(true);
  ASSERT_TRUE(waitFor([&] { return owner->guests().size() == 1; }));
  EXPECT_EQ(owner->guests().first().toMap().value("photoUrl"), "https://p/gus.jpg");
  EXPECT_EQ(owner->guests().first().toMap().value("name"), "g1");
  owner->setExpanded(false);
  EXPECT_TRUE(owner->guests().isEmpty()) << "the query ends with the expanded card";
}

TEST_F(ProfileInvitationCardTest, TappingAParticipantOpensTheProfileOfAFriendOnly) {
  const Activity activity = publish("a1", [&](Activity& a) {
    a.participants = {uid("host"), uid("bob"), uid("carol")};
  });
  signInAs("bob");
  auto shown = card(activity);
  // Each call is run to its end before the next, so the recorded uids are complete when compared.
  for (const char* who : {"host", "bob", "carol"}) run(shown->openParticipantNow(uid(who)));
  EXPECT_EQ(opened, QStringList{uid("carol")}) << "a followed host and oneself open nothing";
  signInAs(nullptr);
  // Carol did open for bob a moment ago, so the unchanged count shows that the sign-out alone
  // stops it.
  run(shown->openParticipantNow(uid("carol")));
  EXPECT_EQ(opened.size(), 1) << "signed out: nothing";
}

TEST_F(ProfileInvitationCardTest, TheOpenPlacesFollowTheActivityForASignedInViewer) {
  const Activity activity = publish("a1", [&](Activity& a) {
    a.maxParticipants = 3;
    a.participants = {uid("host"), uid("carol")};
  });
  signInAs("bob");
  auto shown = card(activity);
  // Three places less two participants leave one, hence the singular text.
  EXPECT_EQ(shown->openSlotsText(), tr("activitySpotsLeftOne"));
  // Written to the store and not handed to the card, so the text changes only if the card follows
  // the document: 3 - 3 leaves no place and the text goes empty.
  run(backendStore.doc("activities/a1")
          .update({{"participants", Value::array({uid("host"), uid("carol"), uid("bob")})}}));
  ASSERT_TRUE(waitFor([&] { return shown->openSlotsText().isEmpty(); })) << "full";
}

}  // namespace
}  // namespace mrv::test
