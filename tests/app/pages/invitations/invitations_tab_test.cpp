#include <QAbstractItemModel>
#include <QQuickItem>

#include "app/components/invitation_card/invitation_card_palette.h"
#include "app/components/invitation_card/saved_venues.h"
#include "app/look_and_feel_fixture.h"
#include "app/models/activity.h"
#include "app/models/record/global_references.h"
#include "app/pages/root/children/invitations/invitations_logic.h"
#include "app/services/followed_venues_service.h"
#include "app/services/invitation_service.h"
#include "backend/access_rules.h"
#include "backend/store_fixture.h"
#include "engine/plugin_registry.h"
#include "support/qml_harness.h"
#include "support/tasks.h"

namespace mrv {
namespace {

using models::Activity;
using models::ActivityState;
using namespace platform::store;

// The tab of the member `host` on a backend file of its own, the invitation service registered
// as start-up registers it.
class InvitationsTabTest : public test::LookAndFeelTest, protected test::TaskHelpers {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    PluginRegistry::instance().clear();
    PluginRegistry::instance().registrar(QStringLiteral("document_store")).provide(ruled);
    models::resetGlobalReferences();
    service = &ServiceRegistry::instance().put(std::make_shared<InvitationService>(
        InvitationService::Dependencies{.signedInUid = [this] { return host; }}));
  }
  void TearDown() override {
    if (auto* logic = ServiceRegistry::instance().tryFind<InvitationsLogic>())
      run(logic->settled());
    harness.reset();
    // Cards the list kept for reuse go later; they end their live views while the backend is here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    LookAndFeelTest::TearDown();
    InvitationCardPalette::assignForList({});
    models::resetGlobalReferences();
    PluginRegistry::instance().clear();
  }

  // The tab's controller, registered as its page registers it.
  InvitationsLogic& registerLogic() {
    auto logic = std::make_shared<InvitationsLogic>(InvitationsLogic::Dependencies{
        .member = [this] { return std::optional<models::Person>(models::Person{.uid = host}); },
        .prefs = prefs,
        .followed = &followed});
    return ServiceRegistry::instance().put(logic);
  }
  // An activity of the host's, created `minutesAgo` before the fake now.
  void put(const QString& id, const QString& name, ActivityState state, int minutesAgo,
           const std::function<void(Activity&)>& change = {}) {
    Activity a{.uid = host,
               .name = name,
               .createdAt = DateTime::now(true).addSecs(-60 * minutesAgo),
               .age = 30,
               .gender = models::Gender::female};
    a.state = state;
    a.startedAt = DateTime::now(true).addSecs(86400 + 3600 * minutesAgo);
    a.address = "Pier " + QString::number(minutesAgo);
    a.icons = {"Music", "Arts", "Food"};
    a.participants = {host};
    if (change) change(a);
    run(store.doc("activities/" + id).set(models::toFirestore(a)));
  }
  static bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 5000);
  }
  static int rows(InvitationsLogic& logic) { return logic.invitations()->rowCount(); }
  void show() {
    harness = std::make_unique<test::QmlHarness>(QSize(430, 880));
    ASSERT_TRUE(
        harness->loadData("import QtQuick\nimport Marovine\n"
                          "InvitationsPage { width: 430; height: 880 }\n"))
        << harness->errors().toStdString();
    harness->waitForFrame();
  }
  QQuickItem* find(const QString& name) { return test::findItem(harness->root(), name); }
  void grabBoth(const QString& name) {
    for (const bool dark : {false, true}) {
      theme().applyMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
      QTest::qWait(300);  // the colour transitions of the shared elements
      harness->waitForFrame();
      EXPECT_TRUE(harness->grabTo(
          outputDir() +
          QStringLiteral("/invitations/%1_%2.png").arg(name, dark ? "dark" : "light")));
    }
    theme().applyMode(Theme::Mode::Light);
  }

  test::TempWorkspace workspace;
  std::shared_ptr<backend::Accounts> accounts = std::make_shared<backend::Accounts>(
      workspace.backendFile(), backend::Accounts::Options{backend::PasswordHashCost::Minimal, {}});
  const platform::auth::Session hostSession = accounts->createUserWithEmail(
      QStringLiteral("host@example.com"), QStringLiteral("secret-1"), clock().nowMicros());
  const QString host = hostSession.user.uid;
  std::shared_ptr<backend::test::MemberIdentity> identity = [this] {
    auto signedIn = std::make_shared<backend::test::MemberIdentity>(accounts);
    signedIn->set(hostSession);
    return signedIn;
  }();
  std::shared_ptr<backend::SqliteBackend> backend =
      std::make_shared<backend::SqliteBackend>(workspace.backendFile());
  DocumentStore store{backend};  // the test's own, with the backend's full rights
  // The app's: the host's connection under the access rules.
  std::shared_ptr<DocumentStore> ruled =
      std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
          workspace.backendFile(), identity, backend::AccessRules::builtIn()));
  InvitationService* service = nullptr;
  std::shared_ptr<test::MemoryPreferences> prefs = std::make_shared<test::MemoryPreferences>();
  FollowedStoresService followed{{.store = ruled, .signedInUid = [this] { return host; }}};
  std::unique_ptr<test::QmlHarness> harness;
};

TEST_F(InvitationsTabTest, TheLimitCountsTheUnexpiredPurchases) {
  const QString purchases = "users/" + host + "/store_list/";
  const auto iso = [](qint64 seconds) {
    return DateTime::now(true).addSecs(seconds).toIsoString();
  };
  run(store.doc(purchases + "a")
          .set({{"type", "invitation"}, {"invitation_count", 2}, {"end_at", iso(86400)}}));
  run(store.doc(purchases + "b")
          .set({{"type", "invitation"}, {"invitation_count", 3}, {"end_at", iso(-86400)}}));
  run(store.doc(purchases + "c").set({{"type", "invitation"}, {"end_at", iso(3600)}}));
  run(store.doc(purchases + "d").set({{"type", "invitation"}, {"invitation_count", 5}}));
  run(store.doc(purchases + "e").set({{"type", "hideOnlineTime"}, {"end_at", iso(3600)}}));
  InvitationsLogic& logic = registerLogic();
  ASSERT_TRUE(waitFor([&] { return logic.maxOpenInvitations() == 13; }))
      << logic.maxOpenInvitations();
}

TEST_F(InvitationsTabTest, TheListLeavesOutListingsAndTheLimitCountsWhatIsOpen) {
  for (int i = 0; i < 9; ++i)
    put(QStringLiteral("open%1").arg(i), QStringLiteral("Open %1").arg(i), ActivityState::scheduled,
        i + 2);
  put("done", "Done", ActivityState::finished, 20);
  put("stay", "Stay", ActivityState::scheduled, 30, [](Activity& a) { a.listingKind = "stay"; });
  InvitationsLogic& logic = registerLogic();
  ASSERT_TRUE(waitFor([&] { return rows(logic) == 10; }));
  EXPECT_EQ(logic.openInvitationCount(), 9) << "a finished invitation is not open";
  EXPECT_TRUE(logic.openCreateInvitationFlow());
  put("tenth", "Tenth", ActivityState::incomplete, 1);
  ASSERT_TRUE(waitFor([&] { return logic.openInvitationCount() == 10; }));
  QAbstractItemModel* list = logic.invitations();
  EXPECT_EQ(list->index(0, 0).data(list->roleNames().key("name")).toString(), "Tenth")
      << "newest first";
  EXPECT_FALSE(logic.openCreateInvitationFlow());
  EXPECT_EQ(test::toastTexts().last(), "You can only have 10 open invitations at a time.");
}

TEST_F(InvitationsTabTest, AWeeklyActivityPastTheLimitIsToldOnceWithTheMembersLimit) {
  // One bought slot: eleven open invitations, all of them taken.
  run(store.doc("users/" + host + "/store_list/a")
          .set({{"type", "invitation"},
                {"invitation_count", 1},
                {"end_at", DateTime::now(true).addSecs(86400).toIsoString()}}));
  for (int i = 0; i < 11; ++i)
    put(QStringLiteral("open%1").arg(i), QStringLiteral("Open %1").arg(i), ActivityState::scheduled,
        i + 2);
  // Ended last night; published again it would be the twelfth.
  put("run", "Run", ActivityState::finished, 1, [](Activity& a) {
    a.startedAt = DateTime::now(true).addSecs(-4 * 3600);
    a.duration = 3600;
    a.weeklyRepeat = true;
    a.repeatOnWeekdays = {1, 2, 3, 4, 5, 6, 7};
    a.groups = {"all"};
  });
  InvitationsLogic& logic = registerLogic();
  ASSERT_TRUE(waitFor([&] { return logic.maxOpenInvitations() == 11; }));
  logic.onPageEnter();
  run(logic.settled());
  const QString told =
      "Weekly activity \"Run\" was not published again: you can only have 11 open invitations "
      "at a time.";
  ASSERT_TRUE(waitFor([&] { return !test::toastTexts().isEmpty(); }));
  EXPECT_EQ(test::toastTexts(), QStringList{told});
  // The timer's runs find it again and say nothing more (the first toast has timed out by then).
  OverlayService::instance().clear();
  for (int i = 0; i < 2; ++i) {
    m_clock.advance(InvitationsLogic::kRepublishInterval);
    run(logic.settled());
  }
  EXPECT_EQ(test::toastTexts(), QStringList{});
  EXPECT_EQ(run(store.doc("activities/run").get()).data().value("state"), Value("finished"));
}

TEST_F(InvitationsTabTest, SavedVenuesLoadWithTheTabGiveANewInvitationItsVenuesAndStopAtClose) {
  run(store.doc("users/" + host)
          .set({{"uid", host},
                {SavedVenues::kSavedKey, Value::array({"a", "b"})},
                {SavedVenues::kActiveKey, Value::array({"b"})}}));
  prefs->setValue(SavedVenues::kSavedKey, QStringList{"stale"});
  InvitationsLogic& logic = registerLogic();
  run(logic.settled());
  SavedVenues& saved = *logic.savedVenues();
  EXPECT_EQ(saved.savedIds(), QStringList({"a", "b"})) << "the member document wins";
  EXPECT_EQ(saved.activeIds(), QStringList({"b"}));
  EXPECT_EQ(followed.followedIds(), QStringList({"a", "b"})) << "saved venues are followed";
  run(followed.follow("c"));
  EXPECT_EQ(saved.savedIds(), QStringList({"a", "b", "c"})) << "the hook is the tab's";

  // Another device changed the list: opening the create sheet reads it again.
  run(store.doc("users/" + host)
          .update({{SavedVenues::kSavedKey, Value::array({"a", "b", "c", "d"})}}));
  EXPECT_TRUE(logic.openCreateInvitationFlow());
  run(logic.settled());
  EXPECT_EQ(saved.savedIds(), QStringList({"a", "b", "c", "d"}));
  OverlayService::instance().clear();

  logic.setName("Picnic");
  logic.setSelectedIcons({"Food"});
  logic.setActiveVenueIds({"c", "a"});
  run(logic.createInvitation());
  EXPECT_EQ(run(store.doc("activities/" + logic.expandedId()).get()).data().value("presence_ids"),
            Value::array({"c", "a"}));
  EXPECT_EQ(saved.activeIds(), QStringList({"c", "a"})) << "they stay active for the next one";

  // A persist still waiting when the tab closes is dropped, and the hook goes with the tab.
  saved.setLists({"a"}, {"a"});
  saved.schedulePersist();
  ServiceRegistry::instance().remove<InvitationsLogic>();
  m_clock.advance(SavedVenues::kPersistDelay * 2);
  QTest::qWait(20);
  EXPECT_EQ(FollowedStoresService::stringList(
                run(store.doc("users/" + host).get()).data().find(SavedVenues::kSavedKey)),
            QStringList({"a", "b", "c", "d"}));
  EXPECT_FALSE(bool(followed.onPresenceLinkChanged));
}

TEST_F(InvitationsTabTest, RepublishingConflictsAreToldOnceAndAMovedActivityOnce) {
  InvitationsLogic& logic = registerLogic();
  logic.handleRepublishResult({"Run", "Run", "Swim"});
  logic.handleRepublishResult({"Run"});
  logic.handleRepublishResult({"Run", "Yoga"});
  EXPECT_EQ(test::toastTexts(),
            (QStringList{"The weekly invitations “Run, Swim” were not published again because they "
                         "overlap your other invitations: please change their times.",
                         "The weekly invitations “Yoga” were not published again because they "
                         "overlap your other invitations: please change their times."}));

  Activity weekly{.uid = host,
                  .name = "Run",
                  .createdAt = DateTime::now(true),
                  .age = 30,
                  .gender = models::Gender::female};
  weekly.id = "w";
  weekly.weeklyRepeat = true;
  weekly.duration = 3600;
  weekly.startedAt = DateTime::now(true).addSecs(-7200);  // ended an hour ago
  logic.onActivitiesSnapshotUpdated({weekly});
  logic.onActivitiesSnapshotUpdated({weekly});
  weekly.startedAt = DateTime::now(true).addSecs(7 * 86400);  // moved on
  logic.onActivitiesSnapshotUpdated({weekly});
  logic.onActivitiesSnapshotUpdated({weekly});
  EXPECT_EQ(test::toastTexts().last(), "\"Run\" next occurrence published");
  EXPECT_EQ(test::toastTexts().size(), 3) << "once";
}

TEST_F(InvitationsTabTest, EnteringTheTabTwiceKeepsOneRepublishingTimer) {
  InvitationsLogic& logic = registerLogic();
  const int before = m_clock.pendingTimers();
  logic.onPageEnter();
  logic.onPageEnter();
  EXPECT_EQ(m_clock.pendingTimers(), before + 1);
  run(logic.settled());
  ServiceRegistry::instance().remove<InvitationsLogic>();
  EXPECT_EQ(m_clock.pendingTimers(), before) << "the close hook stops it";
}

TEST_F(InvitationsTabTest, ANewInvitationOpensExpandedAndHighlightedOnce) {
  put("old", "Old", ActivityState::scheduled, 5);
  InvitationsLogic& logic = registerLogic();
  ASSERT_TRUE(waitFor([&] { return rows(logic) == 1; }));
  logic.setName(" Picnic ");
  logic.setSelectedIcons({"Food", "Outdoor"});
  run(logic.createInvitation());
  const QString id = logic.expandedId();
  ASSERT_FALSE(id.isEmpty());
  EXPECT_EQ(logic.breathTargetId(), id);
  EXPECT_TRUE(logic.selectedIcons().isEmpty());
  EXPECT_EQ(logic.name(), " Picnic ") << "the name field keeps its text";
  const MapValue stored = run(store.doc("activities/" + id).get()).data();
  EXPECT_EQ(stored.value("name"), Value(" Picnic "));
  EXPECT_EQ(stored.value("state"), Value("incomplete"));
  EXPECT_EQ(stored.value("icons"), Value::array({"Food", "Outdoor"}));
  EXPECT_EQ(stored.value("participants"), Value::array({host}));
  EXPECT_TRUE(InvitationCardPalette::colorOf(stored.value("card_color").toString()).isValid());
  ASSERT_TRUE(waitFor([&] { return rows(logic) == 2; }));
  QCoreApplication::processEvents();  // the list's handling after its frame
  EXPECT_EQ(logic.breathTargetId(), id);
  // The highlight played: a later list does not start it again.
  logic.consumeJustCreatedInvitationBreath(id);
  put("old", "Old again", ActivityState::scheduled, 5);
  QTest::qWait(50);
  EXPECT_EQ(logic.breathTargetId(), "");
  logic.toggleExpanded(id);
  EXPECT_EQ(logic.expandedId(), "");
}

TEST_F(InvitationsTabTest, TheTabEmptyWithCardsAndExpanded) {
  InvitationsLogic& logic = registerLogic();
  show();
  ASSERT_TRUE(waitFor([&] { return find("invitationsEmpty")->isVisible(); }));
  EXPECT_EQ(find("invitationsTitle")->property("text").toString(), "Invitations");
  EXPECT_EQ(find("invitationsEmpty")->property("text").toString(), "No activities yet");
  grabBoth("empty");

  put("a", "Sunset climbing", ActivityState::scheduled, 3);
  put("b", "Board games night", ActivityState::incomplete, 2, [](Activity& a) {
    a.startedAt.reset();
    a.address.reset();
  });
  put("c", "Coffee walk", ActivityState::finished, 1, [](Activity& a) { a.cardColor = "blue"; });
  ASSERT_TRUE(waitFor([&] { return find("invitationCard_a") != nullptr && rows(logic) == 3; }));
  harness->waitForFrame();
  EXPECT_EQ(test::findItem(find("invitationCard_c"), "cardName")->property("text").toString(),
            "Coffee walk");
  EXPECT_EQ(
      test::findItem(find("invitationCard_b"), "collapsedStartMain")->property("text").toString(),
      "Xxx, Xxx XX, XX:XX xx");
  grabBoth("cards");

  harness->click(find("invitationCard_a"));
  EXPECT_EQ(logic.expandedId(), "a");
  ASSERT_TRUE(waitFor(
      [&] { return test::findItem(find("invitationCard_a"), "expandedFace")->isVisible(); }));
  QTest::qWait(300);
  grabBoth("expanded");
  harness->click(test::findItem(find("invitationCard_a"), "expandedCollapse"));
  EXPECT_EQ(logic.expandedId(), "");
}

TEST_F(InvitationsTabTest, AnExpandedCardIsRevealedAndACollapseGoesBackToWhereTheListWas) {
  for (int i = 0; i < 12; ++i)
    put(QStringLiteral("c%1").arg(i), QStringLiteral("Card %1").arg(i), ActivityState::scheduled,
        i + 1);
  registerLogic();
  show();
  QQuickItem* list = find("invitationsList");
  ASSERT_TRUE(waitFor([&] { return find("invitationCard_c4") != nullptr; }));
  list->setProperty("contentY", 300);
  harness->waitForFrame();
  QQuickItem* card = find("invitationCard_c4");
  // Its chevron: the middle of the card may lie under the create button.
  harness->click(test::findItem(card, "collapsedExpand"));
  // The card's top meets the top of the list.
  EXPECT_TRUE(waitFor([&] { return qAbs(card->mapToItem(list, QPointF()).y()) < 1; }))
      << card->mapToItem(list, QPointF()).y();
  QTest::qWait(300);
  harness->click(test::findItem(card, "expandedCollapse"));
  EXPECT_TRUE(waitFor([&] { return qAbs(list->property("contentY").toReal() - 300) < 1; }))
      << list->property("contentY").toReal();
}

}  // namespace
}  // namespace mrv
