#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>

#include "app/i18n/translator.h"
#include "app/models/person.h"
#include "app/navigation/routes.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/invitation_detail/invitation_detail_fixture.h"
#include "app/pages/root/children/profile/profile_logic.h"
#include "app/pages/root/root_logic.h"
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
    ServiceRegistry::instance().remove<RootLogic>(QString(), true);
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
    // The editor, when the tab opens it.
    Loader { objectName: "editorLoader"; anchors.fill: parent }
    OverlayHost { anchors.fill: parent; animated: false }
}
)")) << harness->errors().toStdString();
    harness->waitForFrame();
  }
  // Shows the page of the route on top (the editor the tab pushed) over the tab.
  void showTopRoute() {
    find("editorLoader")->setProperty("source", PageMap().build(EditProfileRoute()).source);
  }
  QQuickItem* pager() { return find("profilePhotoPager"); }
  qreal pagerPage() { return pager()->property("contentX").toReal() / pager()->width(); }
  // A finger drawn across the window from `from` to `to` in steps, then lifted.
  void drag(QPoint from, QPoint to) {
    QTest::mousePress(&harness->window(), Qt::LeftButton, {}, from);
    for (int i = 1; i <= 12; ++i)
      QTest::mouseMove(&harness->window(), from + (to - from) * i / 12, 16);
    QTest::mouseRelease(&harness->window(), Qt::LeftButton, {}, to, 16);
  }
  // Turns the pager one page towards the end, as a finger does.
  void turnPage() {
    const QPoint centre(215, 300);
    drag(centre, centre - QPoint(300, 0));
    ASSERT_TRUE(waitFor([&] { return !pager()->property("moving").toBool(); }));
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

// The member turns the carousel; records that follow (another name, a photo more) keep the page.
TEST_F(ProfileTabTest, ThePagerKeepsTheMembersPageAcrossRecordUpdates) {
  openTab();
  QTest::qWait(300);  // the photos come in
  ASSERT_NO_FATAL_FAILURE(turnPage());
  ASSERT_NO_FATAL_FAILURE(turnPage());
  ASSERT_EQ(logic().heroIndex(), 2);
  ASSERT_NEAR(pagerPage(), 2, 0.01);

  Person renamed = member;
  renamed.username = "Bob ✏️";
  Person morePhotos = member;
  morePhotos.photos.append(photos[0] + "&again=1");
  for (const Person& next : {renamed, morePhotos}) {
    users->setCurrent(next);
    harness->waitForFrame();
    harness->waitForFrame();
    EXPECT_EQ(logic().heroIndex(), 2) << next.username.toStdString();
    EXPECT_NEAR(pagerPage(), 2, 0.01) << next.username.toStdString();
  }
  EXPECT_EQ(dots(), 4);
  EXPECT_EQ(find("profileDots")->childItems().at(2)->scale(), 1.5);
}

// The capsule as a member meets it: a real scroll of the list moves it, entering tab 3 on the root
// screen shows it again, and its lower button opens the root screen's drawer.
TEST_F(ProfileTabTest, TheCapsuleFollowsARealScrollReturnsWithTheTabAndOpensTheDrawer) {
  RootLogic& root = ServiceRegistry::instance().put(std::make_shared<RootLogic>(
      RootLogicDependencies{.authUid = [] { return std::optional<QString>(); }}));
  openTab();
  ProfileLogic& tab = logic();
  QQuickItem* capsule = find("profileActions");
  const qreal shownY = capsule->y();
  auto* scroll = find("profileScroll");
  ASSERT_GT(scroll->property("contentHeight").toReal(), scroll->height() + 60)
      << "the list must scroll for this test";

  drag(QPoint(100, 800), QPoint(100, 660));  // further down the list
  ASSERT_TRUE(waitFor([&] { return scroll->property("contentY").toReal() > 20; }));
  EXPECT_TRUE(tab.actionsVisible());
  drag(QPoint(100, 600), QPoint(100, 740));  // back up
  ASSERT_TRUE(waitFor([&] { return !tab.actionsVisible(); }));
  ASSERT_TRUE(waitFor([&] { return capsule->y() >= shownY + 2 * capsule->height() - 1; }))
      << "slid down by twice its height";

  // Another tab and back: the tab's entry shows the capsule again.
  root.selectTab(RootLogic::Explore);
  EXPECT_FALSE(tab.actionsVisible());
  root.selectTab(RootLogic::Profile);
  EXPECT_TRUE(tab.actionsVisible());
  ASSERT_TRUE(waitFor([&] { return qAbs(capsule->y() - shownY) < 1; }));

  QSignalSpy drawer(&root, &RootLogic::drawerRequested);
  harness->click(find("profileAction_drawer"));
  EXPECT_EQ(drawer.count(), 1);
}

// The basic information saved in the editor that the tab opened shows on the tab: through the
// member service, the store and its access rules.
TEST_F(ProfileTabTest, BasicInformationSavedInTheEditorShowsOnTheTab) {
  run(backendStore.doc("users/" + member.uid).set(models::toFirestore(member)));
  openTab();
  harness->click(find("profileAction_edit"));
  ASSERT_TRUE(waitFor([&] { return router->topRouteName() == EditProfileRoute::kName; }));
  showTopRoute();
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* list = find("editProfileList");
    return list && list->isVisible();
  }));
  harness->click(find("basicInfoBlock"));
  ASSERT_TRUE(waitFor([&] { return find("profileInfoSheet") != nullptr; }));
  auto* form = find("profileInfoSheet")->property("form").value<QObject*>();
  ASSERT_NE(form, nullptr);
  form->setProperty("username", "مريم 🌷 真理");
  harness->click(find("profileInfoGender_1"));
  harness->click(find("profileInfoMbti"));
  ASSERT_TRUE(waitFor([&] { return find("mbtiType_ENFP") != nullptr; }));
  harness->click(find("mbtiType_ENFP"));
  harness->click(find("profileInfoSave"));
  ASSERT_TRUE(waitFor([&] { return !shown("profileInfoSheet"); })) << "closes once saved";

  const Person stored =
      models::fromFirestore<Person>(run(backendStore.doc("users/" + member.uid).get()));
  EXPECT_EQ(stored.username, "مريم 🌷 真理");
  EXPECT_EQ(stored.gender, models::Gender::female);
  EXPECT_EQ(stored.mbti, "ENFP");
  router->pop();
  find("editorLoader")->setProperty("source", QString());
  ASSERT_TRUE(
      waitFor([&] { return find("profileName")->property("text").toString() == "مريم 🌷 真理"; }));
  EXPECT_EQ(find("profileGender")->property("gender").toString(), "female");
  EXPECT_EQ(find("profileMbti")->property("mbti").toString(), "ENFP");
  EXPECT_TRUE(shown("profileMbti"));
  QTest::qWait(300);  // the photos come in
  grabLightAndDark(*harness, "profile_tab", "after_edit");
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
