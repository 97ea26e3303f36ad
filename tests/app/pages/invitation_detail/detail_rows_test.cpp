#include <QAbstractItemModel>

#include "app/i18n/translator.h"
#include "app/pages/invitation_detail/invitation_info_logic.h"
#include "app/pages/root/children/explore/explore_logic.h"
#include "app/services/fake_device_position.h"
#include "app/services/location_service.h"
#include "backend/steps/explore_steps.h"
#include "invitation_detail_fixture.h"
#include "support/animation_clock.h"

namespace mrv::test {
namespace {

using models::Activity;
using platform::store::Value;

// The rows of the detail page's tabs and of its invite sheet, as the host sees them.
class DetailRowsTest : public InvitationDetailTest {
 protected:
  QString textOf(const QString& name) const {
    QQuickItem* item = find(name);
    return item ? item->property("text").toString() : QString();
  }
  bool shown(const QString& name) const {
    QQuickItem* item = find(name);
    return item && item->isVisible();
  }
  // The open join requests of the activity, by sender.
  QString requestOf(const char* sender) {
    for (const auto& doc : run(backendStore.collection("notifications").get()).docs()) {
      if (doc.data().value("sender_uid") == Value(uid(sender))) return doc.id();
    }
    return {};
  }
  void friends(const char* a, const char* b) {
    run(backendStore.doc(QStringLiteral("friends/f_%1_%2").arg(a, b))
            .set({{"users", Value::array({uid(a), uid(b)})},
                  {"friendship_kind", "friend"},
                  {"created_at", platform::store::Timestamp{100, 0}}}));
  }
};

// A request row reads "<requester> would like to join [<activity>]" with both names in bold, each
// escaped, and the message in curly quotes; it follows the requester's document, and a request
// whose requester or activity is gone is deleted by the host's page.
TEST_F(DetailRowsTest, RequestRowsNameBothSidesFollowTheRequesterAndDropOrphans) {
  const Activity activity = publish("a1", [](Activity& a) { a.name = "Sunset <climb> 🌅"; });
  for (const auto& [who, message] :
       {std::pair{"bob", QStringLiteral("May I come? 🌿 مرحبا")}, std::pair{"carol", QString()}}) {
    signInAs(who);
    run(InvitationService::to().sendJoinRequest(activity, message));
  }
  const QString bob = requestOf("bob");
  const QString carol = requestOf("carol");
  signInAs("host");
  open(activity);
  clickVisible("requestsTab");
  const QString joinText = tr("joinRequestNotificationTemplate");
  const QString bobTitle = "detailRowTitle_request:" + bob;
  ASSERT_TRUE(waitFor([&] { return shown(bobTitle); }));
  EXPECT_EQ(textOf(bobTitle), "<b>bob</b>" + joinText + "<b>[Sunset &lt;climb&gt; 🌅]</b>");
  QQuickItem* message = find("detailRowSubtitle_request:" + bob);
  EXPECT_EQ(message->property("text").toString(), "\u201CMay I come? 🌿 مرحبا\u201D");
  EXPECT_TRUE(message->property("font").value<QFont>().italic());
  EXPECT_EQ(message->property("font").value<QFont>().weight(), QFont::Bold);
  EXPECT_FALSE(shown("detailRowSubtitle_request:" + carol)) << "no message, no subtitle";
  // The requester's picture is the member avatar: without a photo, the glyph on its disc.
  QQuickItem* avatar = find("detailRowRequester_request:" + bob);
  ASSERT_TRUE(avatar && avatar->isVisible());
  EXPECT_TRUE(findItem(avatar, "personPhotoGlyph")->isVisible());
  EXPECT_EQ(textOf("requestsTabLabel"), tr("requestsTemplate", {"2"}));
  grabBoth("request_rows", "detailRow_request:" + bob);

  // The requester's new name shows at once, as typed.
  run(backendStore.doc("users/" + uid("bob")).update({{"username", "<i>山田</i>"}}));
  EXPECT_TRUE(waitFor([&] {
    return textOf(bobTitle) ==
           "<b>&lt;i&gt;山田&lt;/i&gt;</b>" + joinText + "<b>[Sunset &lt;climb&gt; 🌅]</b>";
  })) << textOf(bobTitle).toStdString();

  // A requester whose member document is gone: the request goes with it.
  run(backendStore.doc("users/" + uid("carol")).remove());
  ASSERT_TRUE(
      waitFor([&] { return !run(backendStore.doc("notifications/" + carol).get()).exists(); }));
  EXPECT_TRUE(waitFor([&] { return find("detailRow_request:" + carol) == nullptr; }));
  EXPECT_TRUE(run(backendStore.doc("notifications/" + bob).get()).exists());

  // An activity deleted under the page takes its open requests with it.
  run(backendStore.doc("activities/a1").remove());
  EXPECT_TRUE(
      waitFor([&] { return !run(backendStore.doc("notifications/" + bob).get()).exists(); }));
}

// Members who are no friends of the viewer's carry the strangers' mark once Explore knows the
// viewer's friends; the viewer never does. A venue's row shows its logo and breathes; the venues
// also lead the activity's icons.
TEST_F(DetailRowsTest, StrangersAreMarkedOnceExploreKnowsTheFriendsAndVenuesBreathe) {
  // The page's fades and the venue's breathing on virtual time.
  auto frames = std::make_unique<AnimationClock>();
  const auto shownAfterFrames = [&](const QString& name) {
    return waitFor([&] {
      frames->advance(std::chrono::milliseconds(100));
      return shown(name);
    });
  };
  backend::registerExploreSteps(*functionHost);
  friends("host", "carol");
  run(backendStore.doc("commercial_presences/v1").set({{"display_name", "Harbour Café"}}));
  const Activity activity = publish("a1", [&](Activity& a) {
    a.participants = {uid("host"), uid("bob"), uid("carol")};
    a.presenceIds = {"v1"};
  });
  signInAs("host");
  open(activity);
  clickVisible("participantsTab");
  const auto badge = [&](const char* who) { return shown("detailRowStranger_member:" + uid(who)); };
  ASSERT_TRUE(shownAfterFrames("detailRow_member:" + uid("carol")));
  EXPECT_FALSE(badge("bob")) << "Explore never opened: nobody is marked";

  LocationService location{std::make_shared<FakeDevicePosition>()};
  auto explore = std::make_shared<ExploreLogic>(ExploreLogic::Dependencies{
      .member = [&] { return std::optional(models::Person{.uid = uid("host")}); },
      .preferences = std::make_shared<MemoryPreferences>(),
      .location = &location});
  ServiceRegistry::instance().put(explore);
  ASSERT_TRUE(waitFor([&] { return explore->sources().friendUids == QStringList{uid("carol")}; }));
  open(activity);
  clickVisible("participantsTab");
  ASSERT_TRUE(shownAfterFrames("detailRowStranger_member:" + uid("bob")))
      << "a stranger to the host";
  EXPECT_FALSE(badge("carol")) << "the host's friend";
  EXPECT_FALSE(badge("host")) << "the viewer";

  EXPECT_TRUE(shown("invitationInfoVenue_0")) << "the venue leads the icons";
  EXPECT_TRUE(shown("detailRowVenueLogo_venue:0:v1"));
  QQuickItem* content = find("detailRowContent_venue:0:v1");
  ASSERT_TRUE(content);
  QList<qreal> seen;
  for (int step = 0; step < 5; ++step) {
    frames->advance(std::chrono::milliseconds(250));
    seen.append(content->opacity());
  }
  EXPECT_GE(*std::min_element(seen.begin(), seen.end()), 0.76 - 1e-6);
  EXPECT_LE(*std::max_element(seen.begin(), seen.end()), 1.0);
  EXPECT_GT(
      *std::max_element(seen.begin(), seen.end()) - *std::min_element(seen.begin(), seen.end()),
      0.1)
      << "the venue's row breathes";
  frames.reset();
  grabBoth("venue_leads_icons", "invitationInfoIcons");
  grabBoth("stranger_and_venue_rows", "detailRow_member:" + uid("bob"));
  run(explore->settled());
  ServiceRegistry::instance().remove<ExploreLogic>();
}

// Each friend in the invite sheet is tagged with the host's groups that hold it, or "Ungrouped";
// the invite button is busy while the invitation goes out and marked done for a second.
TEST_F(DetailRowsTest, FriendsShowTheirGroupsAndTheInviteButtonsBusyAndDoneMarks) {
  friends("host", "bob");
  friends("host", "carol");
  run(backendStore.doc("groups/g1")
          .set({{"uid", uid("host")},
                {"name", "Climbers 🧗"},
                {"users", Value::array({uid("carol")})}}));
  run(backendStore.doc("groups/g2")
          .set({{"uid", uid("host")}, {"name", "周末"}, {"users", Value::array({uid("carol")})}}));
  const Activity activity = publish("a1");
  signInAs("host");
  open(activity);
  clickVisible("footerInvite");
  const QString carol = "friend:" + uid("carol");
  ASSERT_TRUE(waitFor([&] { return shown("detailRowTag_" + carol + "_#Climbers 🧗"); }));
  EXPECT_TRUE(shown("detailRowTag_" + carol + "_#周末"));
  EXPECT_TRUE(shown("detailRowTag_friend:" + uid("bob") + "_#Ungrouped"));

  // A new group of the host's shows on the friend's row at once.
  run(backendStore.doc("groups/g3")
          .set({{"uid", uid("host")}, {"name", "Pier"}, {"users", Value::array({uid("bob")})}}));
  ASSERT_TRUE(waitFor([&] { return shown("detailRowTag_friend:" + uid("bob") + "_#Pier"); }));
  EXPECT_FALSE(shown("detailRowTag_friend:" + uid("bob") + "_#Ungrouped"));
  grabBoth("invite_sheet_groups");

  // The busy mark may be gone again by the time the click returns: it is watched, not sampled.
  QQuickItem* busy = find("detailRowInviteBusy_" + carol);
  ASSERT_TRUE(busy);
  bool wasBusy = false;
  const auto watch = QObject::connect(busy, &QQuickItem::visibleChanged,
                                      [&] { wasBusy = wasBusy || busy->isVisible(); });
  harness->click(find("detailRowInvite_" + carol));
  ASSERT_TRUE(waitFor([&] { return shown("detailRowInviteDone_" + carol); }));
  QObject::disconnect(watch);
  EXPECT_TRUE(wasBusy) << "busy while it goes out";
  EXPECT_EQ(toastTexts().last(), tr("invitationHasBeenSent"));
  m_clock.advance(InvitationInfoLogic::kMarkTime - std::chrono::milliseconds(1));
  EXPECT_TRUE(shown("detailRowInviteDone_" + carol));
  m_clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(waitFor([&] { return !shown("detailRowInviteDone_" + carol); }));
  harness->click(find("detailRowInvite_" + carol));
  ASSERT_TRUE(waitFor([&] { return run(backendStore.collection("messages").get()).size() == 2; }))
      << "the same friend can be invited again";
}

// A signed-out visitor's tabs read nothing: the requests tab says "0" and what it would hold; the
// two views cross-fade over half a second.
TEST_F(DetailRowsTest, AVisitorsRequestsTabHoldsOnlyItsHelpAndTheTabsCrossFade) {
  open(publish("a1"));
  EXPECT_EQ(textOf("requestsTabLabel"), tr("requestsTemplate", {"0"}));
  QQuickItem* participants = find("guestParticipantsTab");
  QQuickItem* requests = find("guestRequestsTab");
  EXPECT_EQ(participants->opacity(), 1.0);
  EXPECT_FALSE(requests->isVisible());
  auto frames = std::make_unique<AnimationClock>();
  clickVisible("requestsTab");
  frames->advance(std::chrono::milliseconds(250));
  EXPECT_GT(participants->opacity(), 0.2);
  EXPECT_LT(participants->opacity(), 0.8);
  EXPECT_GT(requests->opacity(), 0.2);
  EXPECT_LT(requests->opacity(), 0.8);
  frames->advance(std::chrono::milliseconds(300));
  EXPECT_FALSE(participants->isVisible());
  EXPECT_EQ(requests->opacity(), 1.0);
  EXPECT_EQ(textOf("guestRequestsHelp"), tr("guestShareTabRequestsHelp"));
  frames.reset();
  grabBoth("visitor_requests_tab", "guestRequestsHelp");
}

}  // namespace
}  // namespace mrv::test
