/*
 * Runs the preview page against a test backend: invitations are written to the store, the page is
 * built from its route and loaded as QML, and the state of its logic object is compared with what
 * is on the screen. The fixture gives the signed-in host two albums and puts the same member in
 * the store and in the user service, so a change of album can be checked in both. A test calls
 * openPreview before it uses logic(), panelIds() or shown(), because these look inside the loaded
 * harness. Results arrive asynchronously, so the tests wait for a status or a count before they
 * compare details.
 */
#include <gtest/gtest.h>

#include "app/navigation/routes.h"
#include "app/pages/activity_preview/activity_preview_logic.h"
#include "app/pages/invitation_detail/invitation_detail_fixture.h"
#include "app/pages/root/children/explore/explore_logic.h"
#include "app/pages/router/page_map.h"
#include "app/services/user_service.h"
#include "support/log_capture.h"
#include "support/test_images.h"

namespace mrv::test {
namespace {

using models::Activity;
using models::ActivityState;
using models::Person;

// The host previews its own invitations, signed in on the app's guarded connection.
class ActivityPreviewTest : public InvitationDetailTest {
 protected:
  // Removes an ExploreLogic left in the registry, which outlives a single test; otherwise the
  // first test could not tell that opening the page made one.
  void SetUp() override {
    InvitationDetailTest::SetUp();
    ServiceRegistry::instance().remove<ExploreLogic>(QString(), true);
    signInAs("host");
    // Two albums of one photo each, stored as the member's uploads are.
    const platform::Caller owner{uid("host"), run(auth->getIdToken())};
    for (const auto& [name, colour] :
         {std::pair{"a.png", QColor(220, 120, 60)}, std::pair{"b.png", QColor(60, 140, 200)}}) {
      const QString path = "users/" + owner.uid + "/" + name;
      run(files.put(owner, path, pngBytes(QSize(240, 320), colour), {}, {}));
      // Keyed by file name, so photo("a.png") gives the URL that a card with the first album
      // should show.
      photos.insert(name, run(files.downloadUrl(owner, path)));
    }
    // Two albums with six places each, the first place filled. No active album is named; the card
    // is expected to start with the first, a.png.
    member = Person{.uid = uid("host"),
                    .username = "host",
                    .isVerified = true,
                    .photoSchemes = {{photo("a.png"), "", "", "", "", ""},
                                     {photo("b.png"), "", "", "", "", ""}}};
    run(backendStore.doc("users/" + member.uid).set(models::toFirestore(member)));
    users = std::make_shared<UserService>(auth);
    users->setCurrent(member);
    ServiceRegistry::instance().put(users);
  }
  void TearDown() override {
    // The page goes first, so that no QML is using the explore logic while its pending work is
    // awaited and it is taken out of the registry. A test that made no such logic skips this step.
    harness.reset();
    if (auto* explore = ServiceRegistry::instance().tryFind<ExploreLogic>()) {
      run(explore->settled());
      ServiceRegistry::instance().remove<ExploreLogic>(QString(), true);
    }
    ServiceRegistry::instance().remove<UserService>(QString(), true);
    InvitationDetailTest::TearDown();
  }

  // A name that was not uploaded gives an empty string rather than a failure.
  QString photo(const char* name) const { return photos.value(QString::fromLatin1(name)); }
  // An invitation of `owner`'s in `state`, made `minutesAgo` minutes ago.
  void add(const QString& id, ActivityState state, int minutesAgo,
           const std::function<void(Activity&)>& change = {}) {
    // The id doubles as the name, and `change` runs last so that it can override the values set
    // here. With minutesAgo 30 the creation time is 1800 seconds back, so a smaller number means a
    // newer invitation.
    publish(id, [&](Activity& a) {
      a.state = state;
      a.name = id;
      a.createdAt = platform::store::DateTime::now(true).addSecs(-60 * minutesAgo);
      if (change) change(a);
    });
  }
  // The page as the route builds it, with the overlay host over it.
  void openPreview(const Person& whose) {
    const RoutePage page = PageMap().build(ActivityPreviewRoute(whose));
    harness = std::make_unique<QmlHarness>(QSize(430, 880));
    // The network factory and the routeMember property have to be in place before loadData, since
    // the page binds to the member and may ask for pictures as soon as it is created.
    harness->engine().setNetworkAccessManagerFactory(&network);
    harness->engine().rootContext()->setContextProperty(
        QStringLiteral("routeMember"), page.properties.value(QStringLiteral("member")));
    ASSERT_TRUE(harness->loadData(R"(
import QtQuick
import Marovine
Rectangle {
    width: 430; height: 880
    color: Theme.pageBackground
    ActivityPreviewPage { anchors.fill: parent; member: routeMember }
    OverlayHost { anchors.fill: parent; animated: false }
}
)")) << harness->errors().toStdString();
    harness->waitForFrame();
  }
  // Reads the logic from the loaded view, so the tests look at the object the page itself uses.
  // Without a loaded page there is no item to dereference.
  ActivityPreviewLogic& logic() {
    return *find(QStringLiteral("activityPreviewView"))
                ->property("logic")
                .value<ActivityPreviewLogic*>();
  }
  // Keeps the order of the card's invitations, which is what the newest-first check compares.
  QStringList panelIds() {
    QStringList ids;
    for (const QVariant& panel : logic().card().value("invitations").toList())
      ids << panel.toMap().value("id").toString();
    return ids;
  }
  // False for a missing item as well as for a hidden one; a test that must tell them apart
  // compares find() with nullptr.
  bool shown(const QString& name) {
    QQuickItem* item = find(name);
    return item && item->isVisible();
  }

  QHash<QString, QString> photos;
  Person member;
  std::shared_ptr<UserService> users;
};

TEST_F(ActivityPreviewTest, OnlyLivePublishedInvitationsShowNewestFirstOnOneCardCarryingThemAll) {
  add("drafted", ActivityState::incomplete, 1);
  add("unscheduled", ActivityState::notScheduled, 2);
  openPreview(member);
  ASSERT_TRUE(waitFor([&] { return logic().status() == "empty"; }))
      << "the query returns the drafts, the page shows none of them";
  EXPECT_TRUE(shown("activityPreviewEmpty"));
  grabLightAndDark(*harness, "activity_preview", "empty");
  ASSERT_NE(ServiceRegistry::instance().tryFind<ExploreLogic>(), nullptr)
      << "the card's controller is made when Explore was not opened";

  // Added oldest first, while the page is already open. Ages of 30, 20 and 10 minutes must come
  // out reversed: ongoing, rescheduled, scheduled.
  add("scheduled", ActivityState::scheduled, 30);
  add("rescheduled", ActivityState::rescheduled, 20);
  add("ongoing", ActivityState::ongoing, 10);
  // Only its deletion time keeps this one out, as its state is a live one. At 5 minutes old, and
  // "over" at 3, both would lead the list if they were let through.
  add("gone", ActivityState::scheduled, 5,
      [&](Activity& a) { a.deletedAt = platform::store::DateTime::now(true); });
  add("over", ActivityState::finished, 3);
  ASSERT_TRUE(waitFor([&] { return logic().pageCount() == 3; })) << "the query is live";
  EXPECT_EQ(logic().status(), "ready");
  EXPECT_EQ(panelIds(), (QStringList{"ongoing", "rescheduled", "scheduled"}));
  EXPECT_EQ(logic().card().value("hostPhoto").toString(), photo("a.png"));

  harness->waitForFrame();
  ASSERT_TRUE(shown("exploreCard_" + member.uid));
  EXPECT_TRUE(shown("explorePanel_ongoing"));
  // Absent altogether, not merely invisible: no panel is created for an invitation that is
  // filtered out.
  for (const char* hidden : {"explorePanel_gone", "explorePanel_over", "explorePanel_drafted"})
    EXPECT_EQ(find(QString::fromLatin1(hidden)), nullptr) << hidden;
  // The count is 3, yet the pager rests at index 0 and cannot be dragged, because the three are
  // panels of one card.
  auto* pages = find("activityPreviewPages");
  EXPECT_FALSE(pages->property("interactive").toBool());
  EXPECT_EQ(pages->property("currentIndex").toInt(), 0);
  grabLightAndDark(*harness, "activity_preview", "three_invitations");

  // The address is taken before the page is destroyed, so the comparison shows that the same
  // object survives and not that a new one was made.
  ExploreLogic* made = ServiceRegistry::instance().tryFind<ExploreLogic>();
  harness.reset();
  EXPECT_EQ(ServiceRegistry::instance().tryFind<ExploreLogic>(), made)
      << "stays for the Explore tab after the page has gone";
}

TEST_F(ActivityPreviewTest, TheAlbumChooserSwitchesTheCardsPhotoAndAFailedWriteKeepsTheOldAlbum) {
  add("scheduled", ActivityState::scheduled, 5);
  openPreview(member);
  ASSERT_TRUE(waitFor([&] { return logic().status() == "ready"; }));
  // Goes through the sheet as a member would. The extra frame after the row becomes visible lets
  // the layout settle before the click is aimed at it.
  const auto chooseRow = [&](int row) {
    harness->click(find("activityPreviewAlbum"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("photoSchemeRow%1").arg(row)); }));
    harness->waitForFrame();
    harness->click(find(QStringLiteral("photoSchemeRow%1").arg(row)));
  };
  // Reads the document afresh, so it shows what the backend accepted and not what the page
  // believes.
  const auto storedIndex = [&] {
    return stored("users/" + member.uid).value("active_photo_scheme_index");
  };

  chooseRow(1);
  ASSERT_TRUE(waitFor([&] { return logic().member().activePhotoSchemeIndex == 1; }));
  // One switch has to reach the stored document, the user service's current member and the photo
  // on the card.
  EXPECT_EQ(storedIndex(), platform::store::Value(1));
  EXPECT_EQ(users->current()->activePhotoSchemeIndex, 1);
  EXPECT_EQ(logic().card().value("hostPhoto").toString(), photo("b.png"));
  EXPECT_EQ(OverlayService::instance().dialogCount(), 0);

  // The album already active: nothing changes and the sheet is gone.
  chooseRow(1);
  EXPECT_TRUE(waitFor([&] { return OverlayService::instance().dialogCount() == 0; }));
  EXPECT_EQ(logic().member().activePhotoSchemeIndex, 1);

  // Signed out under the page: the backend refuses the write; the sheet still closes.
  run(auth->signOut());
  chooseRow(0);
  EXPECT_TRUE(waitFor([&] { return OverlayService::instance().dialogCount() == 0; }));
  {
    // The write is tried again by calling the logic directly, so that it finishes while the log is
    // being captured; the refusal behind the sheet came before the capture began.
    LogCapture log(false);
    run(logic().switchAlbum(0));
    EXPECT_TRUE(log.contains(QString::fromUtf8("❌ 更新照片方案失败: ")))
        << log.text().toStdString();
  }
  // After two refused switches to album 0, the logic, the store and the card still agree on album
  // 1.
  EXPECT_EQ(logic().member().activePhotoSchemeIndex, 1);
  EXPECT_EQ(storedIndex(), platform::store::Value(1));
  EXPECT_EQ(logic().card().value("hostPhoto").toString(), photo("b.png"));
}

TEST_F(ActivityPreviewTest, AQueryTheBackendRefusesFillsThePageWithTheErrorCard) {
  // Bob's invitation for his own groups, which the host may not read.
  publish("bobs", [&](Activity& a) {
    a.uid = uid("bob");
    a.participants = {uid("bob")};
    a.groups = {"climbers"};
    a.allowStrangersToSee = false;
  });
  // The page is opened for Bob while the host is signed in, so the query runs with the host's
  // rights.
  openPreview(Person{.uid = uid("bob"), .username = "bob"});
  ASSERT_TRUE(waitFor([&] { return logic().status() == "error"; }));
  EXPECT_FALSE(logic().errorText().isEmpty());
  ASSERT_TRUE(waitFor([&] { return shown("activityPreviewError"); }));
  EXPECT_FALSE(shown("activityPreviewPages"));
  grabLightAndDark(*harness, "activity_preview", "error");
}

}  // namespace
}  // namespace mrv::test
