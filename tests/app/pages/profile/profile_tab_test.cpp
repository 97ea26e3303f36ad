#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>

#include "app/i18n/translator.h"
#include "app/models/person.h"
#include "app/navigation/routes.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/invitation_detail/invitation_detail_fixture.h"
#include "app/pages/root/children/profile/profile_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/pages/router/page_map.h"
#include "app/services/user_service.h"
#include "backend/steps/share_link_steps.h"
#include "support/test_images.h"

namespace mrv::test {
namespace {

using models::Person;

// The own profile tab of Bob, signed in, with photos stored as the member's uploads are.
class ProfileTabTest : public InvitationDetailTest {
 protected:
  void SetUp() override {
    InvitationDetailTest::SetUp();
    backend::registerShareLinkSteps(*functionHost);
    signInAs("bob");
    const platform::Caller bob{uid("bob"), run(auth->getIdToken())};
    for (const auto& [name, colour] :
         {std::pair{"a.jpg", QColor(210, 120, 80)}, std::pair{"b.jpg", QColor(70, 130, 200)},
          std::pair{"c.jpg", QColor(90, 170, 110)}}) {
      const QString path = "users/" + bob.uid + "/" + name;
      run(files.put(bob, path, jpegBytes(QSize(300, 400), colour), {}, {}));
      photos.append(run(files.downloadUrl(bob, path)));
    }
    member = Person{.uid = bob.uid,
                    .username = "بوب 🌿 Bob",
                    .gender = models::Gender::male,
                    .languages = {"العربية", "English"},
                    .birthday = platform::store::DateTime::fromMillis(798336000000, true),
                    .photos = photos,
                    .country = "日本",
                    .province = "東京",
                    .tags = {"咖啡 ☕", "Hiking"},
                    .occupation = {"Designer"},
                    .sports = {"Climbing 🧗"},
                    .isVerified = true,
                    .mbti = "intj"};
    users = std::make_shared<UserService>(auth);
    users->setCurrent(member);
    ServiceRegistry::instance().put(users);
    session->signInComplete(bob.uid);
    router = &ServiceRegistry::instance().put(std::make_shared<MarovineRouter>(session));
  }
  void TearDown() override {
    harness.reset();
    ServiceRegistry::instance().remove<MarovineRouter>(QString(), true);
    ServiceRegistry::instance().remove<UserService>(QString(), true);
    InvitationDetailTest::TearDown();
  }

  void openTab() {
    harness = std::make_unique<QmlHarness>(QSize(430, 880));
    harness->engine().setNetworkAccessManagerFactory(&network);
    ASSERT_TRUE(harness->loadData(R"(
import QtQuick
import Marovine
Rectangle {
    width: 430; height: 880
    color: Theme.pageBackground
    ProfilePage { anchors.fill: parent }
    OverlayHost { anchors.fill: parent; animated: false }
}
)")) << harness->errors().toStdString();
    harness->waitForFrame();
  }
  ProfileLogic& logic() { return *ServiceRegistry::instance().tryFind<ProfileLogic>(); }
  bool shown(const QString& name) {
    QQuickItem* item = find(name);
    return item && item->isVisible();
  }
  int dots() { return find("profileDots")->childItems().size() - 1; }  // less the repeater

  QStringList photos;
  Person member;
  std::shared_ptr<UserService> users;
  std::shared_ptr<FakeGuardSession> session = std::make_shared<FakeGuardSession>();
  MarovineRouter* router = nullptr;
};

TEST_F(ProfileTabTest, ShowsTheMemberWithTheSectionsThatHaveRowsAndFollowsChanges) {
  openTab();
  ASSERT_NE(ServiceRegistry::instance().tryFind<ProfileLogic>(), nullptr)
      << "registered while the tab is shown";
  EXPECT_EQ(find("profileName")->property("text").toString(), member.username);
  EXPECT_TRUE(shown("profileVerified"));
  EXPECT_EQ(find("profileLocation")->property("text").toString(), member.location());
  EXPECT_EQ(dots(), 3);
  const struct {
    const char* name;
    bool visible;
  } expected[] = {
      {"profileSection_aboutMe", true},     {"profileRow_tags", true},
      {"profileRow_languages", true},       {"profileSection_myInformation", true},
      {"profileRow_occupation", true},      {"profileRow_industry", false},
      {"profileSection_myInterests", true}, {"profileRow_sports", true},
      {"profileRow_hangout", false},
  };
  for (const auto& e : expected) EXPECT_EQ(shown(e.name), e.visible) << e.name;
  QTest::qWait(300);  // the photos come in
  grabLightAndDark(*harness, "profile_tab", "full");
  // The counters open the member's own connection lists.
  ASSERT_TRUE(shown("statFollowers"));
  harness->click(find("statFollowers"));
  ASSERT_EQ(router->topRouteName(), ProfileConnectionsRoute::kName);
  const auto* lists = router->routeAt(router->depth() - 1).argsAs<ProfileConnectionsRouteArgs>();
  ASSERT_NE(lists, nullptr);
  EXPECT_EQ(lists->profileUid, member.uid);
  EXPECT_EQ(lists->initialTab, ProfileConnectionsTab::Followers);
  router->pop();

  // Only tags, no photos, a country without a province, not verified.
  users->setCurrent(
      Person{.uid = member.uid, .username = "Bob", .country = "日本", .tags = {"咖啡 ☕"}});
  harness->waitForFrame();
  EXPECT_EQ(find("profileName")->property("text").toString(), "Bob");
  EXPECT_FALSE(shown("profileVerified"));
  EXPECT_FALSE(shown("profileLocation"));
  EXPECT_EQ(dots(), 0);
  EXPECT_TRUE(shown("profileSection_aboutMe"));
  EXPECT_FALSE(shown("profileSection_myInformation"));
  EXPECT_FALSE(shown("profileSection_myInterests"));
  grabLightAndDark(*harness, "profile_tab", "tags_only");

  signInAs(nullptr);
  users->setCurrent(std::nullopt);
  harness->waitForFrame();
  EXPECT_TRUE(shown("profileSignedOut"));
  EXPECT_FALSE(shown("profileScroll"));
}

TEST_F(ProfileTabTest, TheCapsuleFollowsTheScrollingAndTheEditorResetsTheCarousel) {
  openTab();
  ProfileLogic& tab = logic();
  EXPECT_TRUE(tab.actionsVisible());
  tab.onProfileScroll(40);
  EXPECT_TRUE(tab.actionsVisible()) << "scrolling down keeps it";
  tab.onProfileScroll(-10);
  EXPECT_FALSE(tab.actionsVisible()) << "scrolling back up slides it away";
  tab.onPageEnter();
  EXPECT_TRUE(tab.actionsVisible()) << "entering the tab shows it again";

  // Photos removed elsewhere: the remembered index past the end goes back to the first.
  tab.setHeroIndex(2);
  users->setCurrent(Person{.uid = member.uid, .username = "Bob", .photos = {photos[0]}});
  ASSERT_TRUE(waitFor([&] {
    harness->waitForFrame();
    return tab.heroIndex() == 0;
  }));

  // The edit button opens the editor; its closing brings the dots back to the cover.
  users->setCurrent(member);
  tab.setHeroIndex(2);
  const int resets = tab.heroResetCount();
  harness->click(find("profileAction_edit"));
  ASSERT_TRUE(waitFor([&] { return router->topRouteName() == EditProfileRoute::kName; }));
  router->pop();
  ASSERT_TRUE(waitFor([&] {
    harness->waitForFrame();
    return tab.heroResetCount() >= resets + 2;
  }));
  EXPECT_EQ(tab.heroIndex(), 0);
  EXPECT_TRUE(tab.actionsVisible());
}

// However the editor was reached (face verification's "change photo" pushes it too), its closing
// brings the tab's dots back to the cover: once right away and once after the next frame.
TEST_F(ProfileTabTest, ClosingTheEditorReachedElsewhereResetsTheTabsCarousel) {
  run(backendStore.doc("users/" + member.uid).set(models::toFirestore(member)));
  openTab();
  ProfileLogic& tab = logic();
  tab.setHeroIndex(2);
  const int resets = tab.heroResetCount();
  QmlHarness editor;
  editor.engine().setNetworkAccessManagerFactory(&network);
  editor.engine().rootContext()->setContextProperty(QStringLiteral("editorPage"),
                                                    PageMap().build(EditProfileRoute()).source);
  ASSERT_TRUE(
      editor.loadData("import QtQuick\nLoader { objectName: \"pageLoader\"; width: 430; "
                      "height: 880; source: editorPage }"))
      << editor.errors().toStdString();
  ASSERT_TRUE(waitFor([&] { return editor.find(QStringLiteral("editProfileList")) != nullptr; }));
  EXPECT_EQ(tab.heroResetCount(), resets);
  editor.find(QStringLiteral("pageLoader"))->setProperty("source", QString());
  ASSERT_TRUE(waitFor([&] {
    harness->waitForFrame();
    return tab.heroResetCount() >= resets + 2;
  }));
  EXPECT_EQ(tab.heroIndex(), 0);
}

// Signed in, the member's record not there yet: the tab says it is loading, and nothing else.
TEST_F(ProfileTabTest, BeforeTheRecordArrivesTheTabShowsItIsLoading) {
  users->setCurrent(std::nullopt);
  openTab();
  EXPECT_TRUE(shown("profileLoading"));
  EXPECT_FALSE(shown("profileScroll"));
  EXPECT_FALSE(shown("profileActions"));
  EXPECT_FALSE(shown("profileSignedOut"));
  grabLightAndDark(*harness, "profile_tab", "loading");
  users->setCurrent(member);
  harness->waitForFrame();
  EXPECT_FALSE(shown("profileLoading"));
  EXPECT_TRUE(shown("profileScroll"));
}

TEST_F(ProfileTabTest, ShareCopiesTheProfileLink) {
  member.publicId = "bob_b";
  users->setCurrent(member);
  openTab();
  harness->click(find("profileShare"));
  ASSERT_TRUE(waitFor([&] { return toastTexts().contains(tr(QStringLiteral("copiedLink"))); }));
  EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("bob_b"));
}

}  // namespace
}  // namespace mrv::test
