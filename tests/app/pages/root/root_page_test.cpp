/*
 * Drives the root page through a real router and QML scene, and checks the dock, the drawer, the
 * widget catalogue and the prompts they open. The fixture builds a controller from fake or
 * in-memory parts and puts it in the service registry; show() then loads the page and binds it to
 * the router's tabs. Tests act by calling the controller or clicking named items, let both the
 * test clock and real time pass with settle(), and compare the controller, the router and the
 * visible items. The signed-in state and the member live in the fixture and are read through
 * callbacks, so a test that changes them on an open page also emits memberChanged. Light and dark
 * screenshots are written along the way.
 */
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QQuickItem>
#include <QTest>

#include "app/look_and_feel_fixture.h"
#include "app/models/person.h"
#include "app/navigation/routes.h"
#include "app/pages/edit_profile/edit_profile_logic.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/root/children/invitations/invitations_logic.h"
#include "app/pages/root/root_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/pages/router/page_map.h"
#include "app/pages/router/tabs_router.h"
#include "app/services/invitation_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/wallet/wallet_logic.h"
#include "app/theme/theme.h"
#include "backend/sqlite_backend.h"
#include "platform/keystore/secure_store.h"
#include "platform/store/document_store.h"
#include "support/fake_face_service.h"
#include "support/qml_harness.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv {
namespace {

using namespace std::chrono_literals;

// A network server's link whose state the test sets.
// The root page over the router's root route, with the overlay host above it, a signed-in member
// and the registered controller made from test parts.
class RootPageTest : public test::LookAndFeelTest, protected test::TaskHelpers {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    // The uid is the same one that the member record and authUid below give, so the session, the
    // account and the record agree on who is signed in.
    session->signInComplete(QStringLiteral("me"));
    member = test::FakeGuardSession::completeMember(QStringLiteral("me"));
    member->publicId = QStringLiteral("ann_01");
    member->photos = {};
    // A verified member keeps the face verification prompt from opening about a second after the
    // page shows, which would otherwise lie over the page in tests that are about something else.
    member->isVerified = true;
    // The callbacks capture the fixture and read its fields at each call, so a later change to
    // signedIn, email or member is seen without building the controller again. Parts given as {}
    // keep their default value.
    RootLogicDependencies deps{
        .preferences = prefs,
        .links = {},
        .authUid =
            [this] {
              return signedIn ? std::optional<QString>(QStringLiteral("me")) : std::nullopt;
            },
        .authEmail = [this] { return email; },
        .currentMember = [this] { return member; },
        .signOut = {},
        .awaitStartupLogin = {},
        .openChatRoom = {},
        .launchNotificationPayload = {},
        .refreshBadge = {},
        .opening = {.store = store, .router = router.get(), .toast = {}, .reportVisit = {}},
    };
    // The registry shares ownership of the controller; logic is only a borrowed pointer for the
    // tests. It is registered before the page is loaded in show().
    logic = &ServiceRegistry::instance().put(std::make_shared<RootLogic>(std::move(deps)));
    // Puts the root route at the bottom of the stack, which is the entry whose tabs show() and the
    // tests reach with tabsAt(0).
    router->replaceAll({RootRoute()});
  }
  void TearDown() override {
    // The scene goes first because its root holds a pointer to the tabs that belong to the router.
    harness.reset();
    router.reset();
    LookAndFeelTest::TearDown();
  }

  // Tests set up preferences, slots and services before calling this, so the page starts from
  // them. The default width of 430 is the number the dock's slot widths are worked out from. The
  // overlay host does not animate, so sheets and dialogs need no extra time to open or close.
  void show(QSize size = QSize(430, 880)) {
    harness = std::make_unique<test::QmlHarness>(size);
    ASSERT_TRUE(
        harness->loadData("import QtQuick\nimport Marovine\nItem {\n"
                          "  property alias tabs: page.tabs\n"
                          "  RootPage { id: page; anchors.fill: parent }\n"
                          "  OverlayHost { anchors.fill: parent; animated: false }\n}\n"))
        << harness->errors().toStdString();
    // The alias on the scene's root passes the tabs on to the page, which has none until this line
    // runs.
    harness->root()->setProperty("tabs", QVariant::fromValue<QObject*>(router->tabsAt(0)));
    settle();
  }
  void settle() {
    // Two clocks matter here: delays on the test clock move only by advance(), while QML
    // animations need the event loop to run for real time. A test that checks an exact delay must
    // not call settle(), as it jumps a whole second.
    m_clock.advance(1s);
    QTest::qWait(450);  // the view's own animations run on real time
    harness->waitForFrame();
  }
  // Gives nullptr when no item has the name, which the tests also use to show that a sheet is
  // closed or an entry was not built.
  QQuickItem* find(const QString& name) { return test::findItem(harness->root(), name); }
  QQuickItem* find(const char* name) { return find(QString::fromLatin1(name)); }
  // Writes two pictures for a name: "drawer" gives drawer_light.png and drawer_dark.png under
  // root. The appearance is set back to light at the end, so later steps do not inherit the dark
  // theme.
  void grab(const QString& name) {
    for (const bool dark : {false, true}) {
      systemAppearance().setDark(dark);
      settle();
      EXPECT_TRUE(
          harness->grabTo(outputDir() + QStringLiteral("/root/") + name +
                          (dark ? QStringLiteral("_dark.png") : QStringLiteral("_light.png"))));
    }
    systemAppearance().setDark(false);
  }

  // Declared before the store so that it is destroyed after it, since the store's database file
  // lies in this workspace.
  test::TempWorkspace workspace;
  std::shared_ptr<platform::store::DocumentStore> store =
      std::make_shared<platform::store::DocumentStore>(
          std::make_shared<backend::SqliteBackend>(workspace.backendFile()));
  std::shared_ptr<test::MemoryPreferences> prefs = std::make_shared<test::MemoryPreferences>();
  std::shared_ptr<test::FakeGuardSession> session = std::make_shared<test::FakeGuardSession>();
  // Must stay below session, which its initializer uses.
  std::unique_ptr<MarovineRouter> router = std::make_unique<MarovineRouter>(session);
  std::optional<models::Person> member;
  bool signedIn = true;
  QString email = QStringLiteral("ann@example.com");
  RootLogic* logic = nullptr;
  std::unique_ptr<test::QmlHarness> harness;
};

TEST_F(RootPageTest, EachTabTheDrawerTheCatalogueAndEditModeInLightAndDark) {
  // With both optional slots installed, tab indexes 0 to 5 can each be selected in the loop below.
  logic->setStaysNavInstalled(true);
  logic->setFleaNavInstalled(true);
  logic->setHasPendingInbox(true);
  show();
  // The order follows the tab indexes, because the position in this array picks the screenshot's
  // name.
  const char* names[] = {"explore", "invitations", "chat", "profile", "stays", "flea"};
  for (int tab = 0; tab < 6; ++tab) {
    logic->setTabIndex(tab);
    EXPECT_EQ(router->tabsAt(0)->activeIndex(), tab);
    grab(QStringLiteral("tab_") + QLatin1String(names[tab]));
  }
  logic->setTabIndex(RootLogic::Stays);
  logic->setDockEditMode(true);
  grab(QStringLiteral("dock_edit_mode"));
  logic->setDockEditMode(false);

  logic->openDrawer();
  grab(QStringLiteral("drawer"));
  EXPECT_EQ(find("drawerEmail")->property("text").toString(), QStringLiteral("ann@example.com"));
  EXPECT_FALSE(find("drawerStaffEntry")->isVisible());

  logic->setExploreNavInstalled(false);
  logic->openWidgetCatalogue();
  settle();
  harness->click(find("catalogueCard_search"));
  grab(QStringLiteral("widget_catalogue"));
}

TEST_F(RootPageTest, TheDockShowsItsSlotsWithTheirWidthsAndTheUnreadDot) {
  logic->setExploreNavInstalled(false);
  show();
  // The add slot and the three fixed tabs share the bar.
  EXPECT_DOUBLE_EQ(find("nav-tab-chat")->width(), 430.0 / 4);
  // A slot that is not installed stays in the scene with no width, so it can still be found by
  // name.
  EXPECT_DOUBLE_EQ(find("nav-widget-search")->width(), 0);
  logic->setExploreNavInstalled(true);
  settle();
  // Installing the search slot makes five shares of the bar: 430 / 5 = 86, down from 430 / 4 =
  // 107.5.
  EXPECT_DOUBLE_EQ(find("nav-tab-chat")->width(), 430.0 / 5);

  EXPECT_FALSE(find("chatUnreadDot")->isVisible());
  const std::function<void(bool)> setters[] = {
      [this](bool on) { logic->setHasUnreadChats(on); },
      [this](bool on) { logic->setHasUnreadActivityChats(on); },
      [this](bool on) { logic->setHasPendingInbox(on); }};
  // Each flag is cleared before the next is set, which proves that any one of the three lights the
  // dot alone.
  for (const auto& set : setters) {
    set(true);
    EXPECT_TRUE(find("chatUnreadDot")->isVisible());
    set(false);
    EXPECT_FALSE(find("chatUnreadDot")->isVisible());
  }

  // A click must move both the controller's index and the router's active tab.
  harness->click(find("nav-tab-invitations"));
  EXPECT_EQ(logic->tabIndex(), RootLogic::Invitations);
  EXPECT_EQ(router->tabsAt(0)->activeIndex(), RootLogic::Invitations);
  // Raised over every tab but Explore, where the bar is clear.
  EXPECT_DOUBLE_EQ(find("navDock")->height(), Theme::navigationBarHeight());
  EXPECT_TRUE(find("navDockShadow")->isVisible());
  // The search slot leads to Explore, so the shadow seen on Invitations goes away.
  harness->click(find("nav-widget-search"));
  EXPECT_FALSE(find("navDockShadow")->isVisible());
}

TEST_F(RootPageTest, EditModeEndsOnAPressAwayFromTheBadgeAndTheBadgeAsksFirst) {
  show();
  logic->setTabIndex(RootLogic::Explore);
  logic->setDockEditMode(true);
  settle();
  // Searched for inside the search slot, so the badge found is that slot's own.
  QQuickItem* badge = test::findItem(find("nav-widget-search"), QStringLiteral("removeBadge"));
  ASSERT_TRUE(badge && badge->isVisible());
  harness->click(badge);
  EXPECT_TRUE(logic->dockEditMode());  // the badge's own tap asks for the removal
  EXPECT_EQ(OverlayService::instance().dialogCount(), 1);
  OverlayService::instance().dismissTop();
  QCoreApplication::processEvents();
  EXPECT_FALSE(logic->dockEditMode());  // however the dialog closes
  // Dismissing the dialog is not a yes: the slot stays installed although edit mode has ended.
  EXPECT_TRUE(logic->exploreNavInstalled());

  logic->setDockEditMode(true);
  harness->click(find("nav-tab-chat"));
  EXPECT_FALSE(logic->dockEditMode());
  EXPECT_EQ(logic->tabIndex(), RootLogic::Chat);  // the press still reached the dock
}

TEST_F(RootPageTest, TheCatalogueSelectsOneCardAndAddShowsTheNewTab) {
  logic->setExploreNavInstalled(false);
  show(QSize(430, 1500));  // the whole sheet in view
  logic->openWidgetCatalogue();
  settle();
  // One card is selected at a time: the second click moves the selection from search to stays, and
  // a repeated click on stays clears it.
  harness->click(find("catalogueCard_search"));
  harness->click(find("catalogueCard_staysTitle"));
  EXPECT_EQ(logic->selectedCatalogueCard(), RootLogic::StaysCard);
  harness->click(find("catalogueCard_staysTitle"));
  EXPECT_EQ(logic->selectedCatalogueCard(), RootLogic::NoCard);
  // This card does not take the selection, so the value stays NoCard.
  harness->click(find("catalogueCard_navSlotWellbeing"));
  EXPECT_EQ(logic->selectedCatalogueCard(), RootLogic::NoCard);

  harness->click(find("catalogueCard_fleaMarketTitle"));
  grab(QStringLiteral("widget_catalogue_whole"));  // with the removal guide at its foot
  harness->click(find("catalogueAdd"));
  EXPECT_TRUE(logic->fleaNavInstalled());  // the slot shows at once
  // Only pending events are run here. settle() would advance the clock by a second and pass the
  // 420 ms delay measured below.
  QCoreApplication::processEvents();
  EXPECT_EQ(OverlayService::instance().dialogCount(), 0);
  EXPECT_EQ(logic->selectedCatalogueCard(), RootLogic::NoCard);
  // The switch to the new tab happens 420 ms after Add: at 419 ms the tab is still Chat, and one
  // more millisecond selects the flea market.
  m_clock.advance(419ms);
  EXPECT_EQ(logic->tabIndex(), RootLogic::Chat);
  m_clock.advance(1ms);
  EXPECT_EQ(logic->tabIndex(), RootLogic::FleaMarket);
}

TEST_F(RootPageTest, TheDrawerPhotoOpensThePhotoPickerForTheCoverWithTheProfileEditor) {
  show();
  logic->openDrawer();
  settle();
  // No editor is registered beforehand, so the one found after the click was made by the
  // controller on demand.
  ASSERT_EQ(ServiceRegistry::instance().tryFind<EditProfileLogic>(), nullptr);
  harness->click(find("drawerPhoto"));
  settle();
  EditProfileLogic* editor = ServiceRegistry::instance().tryFind<EditProfileLogic>();
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(find("photoPickerSheet"), nullptr);
  // The cover has no photo to edit or delete: only the two sources.
  EXPECT_NE(find("photoPickerItem_selectFromAlbum"), nullptr);
  EXPECT_EQ(find("photoPickerItem_delete"), nullptr);
  grab(QStringLiteral("drawer_photo_picker"));

  // The registered editor is the one the next time uses.
  OverlayService::instance().clear();
  settle();
  // Takes the controller's own call this time instead of a click; the same pointer afterwards
  // shows that no second editor replaced the first.
  logic->replaceCoverPhoto();
  settle();
  EXPECT_EQ(ServiceRegistry::instance().tryFind<EditProfileLogic>(), editor);
  EXPECT_NE(find("photoPickerSheet"), nullptr);
  OverlayService::instance().clear();
}

// A page opened from the drawer is not left under it: the drawer closes as the page opens.
TEST_F(RootPageTest, TheDrawersChipsAndEntriesOpenTheirPagesAndCloseIt) {
  const struct {
    const char* chip;
    const char* route;
  } cases[] = {
      {"drawerVerificationChip", "FaceVerificationRoute"},
      {"drawerRewardPoints", "StoreRoute"},
      {"drawerNotificationAndChat", "NotificationChatSettingsRoute"},
  };
  show();
  QQuickItem* drawer = find("rootDrawer");
  for (const auto& c : cases) {
    logic->openDrawer();
    settle();
    ASSERT_TRUE(drawer->property("opened").toBool());
    harness->click(find(c.chip));
    settle();
    EXPECT_EQ(router->topRouteName(), QString::fromLatin1(c.route)) << c.chip;
    EXPECT_FALSE(drawer->property("opened").toBool()) << c.chip;
    // Back to the root page, so the next case opens the drawer from the same starting point.
    router->pop();
    settle();
  }
}

// The drawer shows the member's token balance as the wallet read it from the chain, and says the
// balance is unavailable in a build without a chain.
TEST_F(RootPageTest, TheDrawerShowsTheWalletsBalanceOrThatItIsUnavailable) {
  test::FakeFaceService chain;
  // The result is a hexadecimal count in units of 10^-18: 0x14d1120d7b160000 is
  // 1500000000000000000, which the drawer shows as 1.5.
  chain.body = R"({"jsonrpc":"2.0","id":1,"result":"0x14d1120d7b160000"})";
  member->web3Address = QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94");
  const struct {
    bool withChain;
    const char* shown;
    const char* grabbed;
  } cases[] = {{false, "Unavailable", "drawer_wallet_unavailable"},
               {true, "1.5", "drawer_wallet_balance"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // The old scene is dropped before the wallet it may be showing is removed, and the next case
    // gets a fresh pair. Default settings stand for a build without a chain.
    harness.reset();
    ServiceRegistry::instance().remove<WalletLogic>();
    auto& wallet =
        ServiceRegistry::instance().put(std::make_shared<WalletLogic>(WalletLogic::Dependencies{
            .keys = std::make_shared<platform::MemorySecureStore>(),
            .currentMember = [this] { return member; },
            .saveAddress = [](QString) -> QCoro::Task<> { co_return; },
            .network = std::make_shared<QNetworkAccessManager>(),
            .settings = c.withChain ? wallet::WalletSettings{chain.url(),
                                                             QStringLiteral("0x00000000000000000000"
                                                                            "000000000000000000aa")}
                                    : wallet::WalletSettings{},
            .entropy = [] { return QByteArray(16, '\x11'); },
        }));
    // The balance request is finished before the page loads, so the drawer's text does not depend
    // on when a reply arrives.
    run(wallet.getBalance());
    show();
    logic->openDrawer();
    settle();
    EXPECT_EQ(find("drawerWalletBalanceText")->property("text").toString(),
              QString::fromLatin1(c.shown));
    EXPECT_TRUE(find("drawerWalletBalance")->isVisible());
    grab(QString::fromLatin1(c.grabbed));
  }
  // The registry is shared by the process while the fake chain is local to this test, so the
  // wallet is taken out before the chain goes away.
  harness.reset();
  ServiceRegistry::instance().remove<WalletLogic>();
}

TEST_F(RootPageTest, TheAccountEntryOpensTheAccountAndSecurityPage) {
  show();
  logic->openDrawer();
  settle();
  harness->click(find("drawerAccountSecurity"));
  settle();
  EXPECT_EQ(router->topRouteName(), QStringLiteral("AccountSecurityRoute"));
  // Checks the second half of the way to a page: the route just opened is mapped to this QML file.
  EXPECT_EQ(PageMap().build(AccountSecurityRoute()).source.fileName(),
            QStringLiteral("AccountSecurityPage.qml"));
}

TEST_F(RootPageTest, TheDrawerShowsTheStaffAndInvestorEntriesByRole) {
  const struct {
    models::InternalRole role;
    bool staff;
    bool investor;
  } cases[] = {{models::InternalRole::admin, true, false},
               {models::InternalRole::moderator, true, false},
               {models::InternalRole::user, false, false},
               {models::InternalRole::investor, false, true}};
  show();
  logic->openDrawer();
  settle();
  // The drawer stays open through the loop, so each role must update entries already on screen.
  // Admin and moderator show the staff entry, investor only its own, and user neither.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.role));
    member->internalRole = c.role;
    // The controller reads the member through a callback and cannot see the field change, so the
    // signal tells the drawer to read it again.
    emit logic->memberChanged();
    settle();
    EXPECT_EQ(find("drawerStaffEntry")->property("visible").toBool(), c.staff);
    EXPECT_EQ(find("drawerInvestorEntry")->property("visible").toBool(), c.investor);
    if (c.staff) {
      EXPECT_EQ(find("drawerRoleChip")->property("role").toString(),
                models::enumDescriptor(c.role).names().value(static_cast<int>(c.role)));
    }
    if (c.role == models::InternalRole::admin) grab(QStringLiteral("drawer_staff"));
    if (c.investor) {
      // The chip's text is the same in every language.
      EXPECT_EQ(find("investorChipLabel")->property("text").toString(),
                QString::fromUtf8("投资人"));
      grab(QStringLiteral("drawer_investor"));
    }
  }
  // The language entry shows the shipped flag picture of the locale's country.
  EXPECT_TRUE(find("drawerLanguageFlagImage")->isVisible());
  EXPECT_FALSE(find("drawerLanguageFlagGlobe")->isVisible());
}

TEST_F(RootPageTest, TheDrawerWaitsForTheMembersRecordWithAProgressIndicator) {
  // A copy is kept because resetting member would lose the record that is delivered later in the
  // test.
  const std::optional<models::Person> loaded = member;
  member.reset();  // signed in, the record still on its way
  show();
  logic->openDrawer();
  settle();
  QQuickItem* loading = find("drawerLoading");
  ASSERT_NE(loading, nullptr);
  EXPECT_TRUE(loading->isVisible());
  EXPECT_FALSE(find("drawerSignedOut")->isVisible());
  EXPECT_FALSE(find("drawerUsername")->isVisible());
  grab(QStringLiteral("drawer_loading"));

  member = loaded;
  emit logic->memberChanged();
  settle();
  EXPECT_FALSE(loading->isVisible());
  EXPECT_TRUE(find("drawerUsername")->isVisible());

  // The account signed out meanwhile.
  signedIn = false;
  // The record is absent just as in the loading state; authUid now giving nothing is what turns
  // the indicator into the signed-out view.
  member.reset();
  emit logic->memberChanged();
  settle();
  EXPECT_FALSE(loading->isVisible());
  EXPECT_TRUE(find("drawerSignedOut")->isVisible());
}

TEST_F(RootPageTest, EachSelectionOfTheInvitationsTabEntersItsPage) {
  // Each page enter looks for weekly invitations to publish again, asking who is signed in.
  int republishRuns = 0;
  // Registered before show() so that the page finds these services. The uid callback serves as a
  // counter, and giving no uid means there is no member to publish for.
  InvitationService& invitations = ServiceRegistry::instance().put(
      std::make_shared<InvitationService>(InvitationService::Dependencies{
          .signedInUid = [&republishRuns]() -> std::optional<QString> {
            ++republishRuns;
            return std::nullopt;
          }}));
  ServiceRegistry::instance().put(std::make_shared<InvitationsLogic>(InvitationsLogic::Dependencies{
      .member = [] { return std::optional<models::Person>(); }, .invitations = &invitations}));
  show();
  // Taken after the page has loaded, so runs caused by loading do not count towards the clicks.
  const int atStart = republishRuns;
  harness->click(find("nav-tab-invitations"));
  EXPECT_EQ(republishRuns, atStart + 1);
  harness->click(find("nav-tab-chat"));
  EXPECT_EQ(republishRuns, atStart + 1);
  // Going back to the tab counts again, so entering is tied to the selection and not to the page
  // being built for the first time.
  harness->click(find("nav-tab-invitations"));
  EXPECT_EQ(republishRuns, atStart + 2);
  EXPECT_EQ(router->tabsAt(0)->activeIndex(), RootLogic::Invitations);
}

TEST_F(RootPageTest, AnUnverifiedMemberIsAskedEachTimeAndVerifyNowOpensTheVerificationPage) {
  member->isVerified = false;
  show();  // a second after the shell shows, its follow-up asks
  // Waits on the sheet itself, because the follow-up that opens it runs on its own after the page
  // shows.
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("faceVerificationPromptSheet") != nullptr; }));
  settle();
  for (const char* key :
       {"verifiedBadgeAndMoreTrustworthiness", "abilityToPublishPublicInvitations",
        "moreApprovalsFromInvitationHosts"}) {
    EXPECT_TRUE(find(QStringLiteral("faceVerificationBenefit_") + QLatin1String(key))->isVisible())
        << key;
  }
  grab(QStringLiteral("face_verification_prompt"));

  harness->click(find("faceVerificationLater"));
  settle();
  EXPECT_EQ(find("faceVerificationPromptSheet"), nullptr);
  EXPECT_EQ(router->topRouteName(), QStringLiteral("RootRoute"));

  // Declining is not remembered: the next check asks again.
  auto asking = logic->checkFaceVerified();
  // The check does not finish until the sheet is answered, so its task is held and awaited only
  // after the click; awaiting it first would wait for an answer that never comes.
  settle();
  ASSERT_NE(find("faceVerificationPromptSheet"), nullptr);
  harness->click(find("faceVerificationVerifyNow"));
  test::await(std::move(asking));
  EXPECT_EQ(router->topRouteName(), QStringLiteral("FaceVerificationRoute"));

  // A verified member is not asked.
  router->pop();
  member->isVerified = true;
  // Here the check can be awaited directly: with a verified member it ends without a sheet, and no
  // click is needed.
  run(logic->checkFaceVerified());
  EXPECT_EQ(OverlayService::instance().dialogCount(), 0);
}

}  // namespace
}  // namespace mrv
