/*
 * Tests the invitations tab from its controller down to the drawn page, against a real SQLite
 * backend file. A test seeds documents through a store with full rights; the controller reads and
 * writes through a second connection to the same file that is bound to the host and the access
 * rules, so seeded changes reach it as live updates. Two kinds of time are in play: waitFor and
 * qWait spend real time on the event loop, while the controller's timers run on the fake m_clock
 * and move when a test advances it. Controller-only tests call registerLogic alone; those that
 * look at items also call show afterwards, because the page needs its controller registered.
 */
#include <QAbstractItemModel>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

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
  // The registries are shared by the whole process, so they are emptied before this fixture's own
  // store goes in. The app's code finds the ruled store under the document_store name, not the
  // test's unrestricted one.
  void SetUp() override {
    LookAndFeelTest::SetUp();
    PluginRegistry::instance().clear();
    PluginRegistry::instance().registrar(QStringLiteral("document_store")).provide(ruled);
    models::resetGlobalReferences();
    service = &ServiceRegistry::instance().put(std::make_shared<InvitationService>(
        InvitationService::Dependencies{.signedInUid = [this] { return host; }}));
  }
  // The order matters: the controller's running tasks end first, then the page goes, then the
  // items queued for deletion, all while the registries and the backend still exist. The palette's
  // assignments and the global references are static state and would otherwise leak into the next
  // test.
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
    // The controller keeps the address of followed and a lambda over this, so it must not outlive
    // the fixture.
    auto logic = std::make_shared<InvitationsLogic>(InvitationsLogic::Dependencies{
        .member = [this] { return std::optional<models::Person>(models::Person{.uid = host}); },
        .prefs = prefs,
        .followed = &followed});
    return ServiceRegistry::instance().put(logic);
  }
  // An activity of the host's, created `minutesAgo` before the fake now.
  void put(const QString& id, const QString& name, ActivityState state, int minutesAgo,
           const std::function<void(Activity&)>& change = {}) {
    // One number sets age, start and address: with minutesAgo 3 the activity was created 180
    // seconds ago, starts in 86400 + 3 * 3600 seconds, which is 27 hours, and is at "Pier 3".
    // Different numbers therefore give a definite newest-first order and starts at least an hour
    // apart.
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
    // Runs last, so a test can override or reset any of the defaults above.
    if (change) change(a);
    // Writing an id a second time replaces its document, which tests use to provoke a fresh
    // snapshot.
    run(store.doc("activities/" + id).set(models::toFirestore(a)));
  }
  // Keeps the event loop turning for up to five real seconds; the fake clock stands still
  // meanwhile unless the condition itself advances it.
  static bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 5000);
  }
  static int rows(InvitationsLogic& logic) { return logic.invitations()->rowCount(); }
  // A failed assertion here leaves this helper but not the test that called it, so the caller
  // still runs on.
  void show() {
    harness = std::make_unique<test::QmlHarness>(QSize(430, 880));
    ASSERT_TRUE(
        harness->loadData("import QtQuick\nimport Marovine\n"
                          "InvitationsPage { width: 430; height: 880 }\n"))
        << harness->errors().toStdString();
    harness->waitForFrame();
  }
  QQuickItem* find(const QString& name) { return test::findItem(harness->root(), name); }
  // The member drags the list by `dy` (negative: the finger goes up, towards the list's end) in
  // the margin beside the cards, and lets it come to rest.
  void drag(QQuickItem* list, int dy) {
    // The press starts 6 pixels from the list's left edge, where no card takes it. Twelve moves,
    // 20 ms apart, make it a drag instead of a jump. Multiplying before dividing lets the last
    // step land exactly on dy: for -400 the first move is at -33 and the twelfth at -400.
    QQuickWindow* window = &harness->window();
    const QPoint from = list->mapToScene(QPointF(6, list->height() / 2)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 12; ++i) QTest::mouseMove(window, from + QPoint(0, dy * i / 12), 20);
    QTest::mouseRelease(window, Qt::LeftButton, {}, from + QPoint(0, dy), 20);
    // The list may still flick on after the release; positions read before it rests would be
    // arbitrary.
    ASSERT_TRUE(waitFor([&] { return !list->property("moving").toBool(); }));
  }
  // Twelve published invitations (c0 the newest) on the tab, its list shown.
  InvitationsLogic& showTwelveCards() {
    // Card i is i + 1 minutes old, so c0 heads the list and c11, twelve minutes old, ends it.
    for (int i = 0; i < 12; ++i)
      put(QStringLiteral("c%1").arg(i), QStringLiteral("Card %1").arg(i), ActivityState::scheduled,
          i + 1);
    InvitationsLogic& logic = registerLogic();
    show();
    // An EXPECT because the helper returns a value, and a fatal assertion needs a void function.
    EXPECT_TRUE(waitFor([&] { return find("invitationCard_c0") != nullptr; }));
    return logic;
  }
  // The contentY at which the list rests at its start. It is not simply 0: a top margin of 16 with
  // an origin of 0 gives -16, and the origin may shift when cards are inserted above. Read it
  // afresh for each comparison.
  static double top(QQuickItem* list) {
    return list->property("originY").toReal() - list->property("topMargin").toReal();
  }
  // Saves the page in both themes and checks that each picture could be written. It ends in the
  // light theme, so whatever a test grabs or compares next starts from there.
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

  // The fields below build on one another in the order of declaration: the file, the accounts in
  // it, the host's session, the identity, then the stores and the service using them. Moving one
  // up would let it read a field not yet constructed.
  test::TempWorkspace workspace;
  // An account is created for every test, so the cheapest password hash keeps the fixture quick.
  std::shared_ptr<backend::Accounts> accounts = std::make_shared<backend::Accounts>(
      workspace.backendFile(), backend::Accounts::Options{backend::PasswordHashCost::Minimal, {}});
  const platform::auth::Session hostSession = accounts->createUserWithEmail(
      QStringLiteral("host@example.com"), QStringLiteral("secret-1"), clock().nowMicros());
  const QString host = hostSession.user.uid;
  // Built by a lambda called on the spot, so the identity already carries the host's session when
  // the ruled store takes it.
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
  // Not owned: the registry holds the service, and this points into it.
  InvitationService* service = nullptr;
  std::shared_ptr<test::MemoryPreferences> prefs = std::make_shared<test::MemoryPreferences>();
  FollowedStoresService followed{{.store = ruled, .signedInUid = [this] { return host; }}};
  std::unique_ptr<test::QmlHarness> harness;
};

// Ten slots come free, as the next test shows. Purchase a adds 2, and c, which names no count,
// adds 1, making 13. Nothing comes from b, which ended a day ago, from d, which has no end, or
// from e, which is of another type.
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

// Ten rows are the nine open invitations plus the finished one; the listing "stay" gets no row and
// no place in the count. Nine open still allow a new one, ten do not.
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
  // An incomplete invitation counts as open too. Created one minute ago, it is newer than the
  // others, which start at two minutes, and so takes row 0.
  put("tenth", "Tenth", ActivityState::incomplete, 1);
  ASSERT_TRUE(waitFor([&] { return logic.openInvitationCount() == 10; }));
  QAbstractItemModel* list = logic.invitations();
  // Roles are looked up by name because their numbers belong to the model.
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
  // The purchase must have been counted before the page is entered, since the toast names the
  // limit: 10 + 1 = 11.
  ASSERT_TRUE(waitFor([&] { return logic.maxOpenInvitations() == 11; }));
  // Entering the page starts a republishing run, and settled waits for it to end.
  logic.onPageEnter();
  run(logic.settled());
  const QString told =
      "Weekly activity \"Run\" was not published again: you can only have 11 open invitations "
      "at a time.";
  ASSERT_TRUE(waitFor([&] { return !test::toastTexts().isEmpty(); }));
  EXPECT_EQ(test::toastTexts(), QStringList{told});
  ASSERT_TRUE(waitFor([&] { return logic.openInvitationCount() == 11; }));
  EXPECT_FALSE(logic.openCreateInvitationFlow());
  EXPECT_EQ(test::toastTexts().last(), "You can only have 11 open invitations at a time.");
  // The timer's runs find it again and say nothing more (the first toast has timed out by then).
  OverlayService::instance().clear();
  for (int i = 0; i < 2; ++i) {
    // One full interval fires the timer once; the run it starts has to finish before the next
    // advance.
    m_clock.advance(InvitationsLogic::kRepublishInterval);
    run(logic.settled());
  }
  EXPECT_EQ(test::toastTexts(), QStringList{});
  // Being refused leaves the stored activity as it was, which is why later runs come across it
  // again.
  EXPECT_EQ(run(store.doc("activities/run").get()).data().value("state"), Value("finished"));
}

TEST_F(InvitationsTabTest, SavedVenuesLoadWithTheTabGiveANewInvitationItsVenuesAndStopAtClose) {
  run(store.doc("users/" + host)
          .set({{"uid", host},
                {SavedVenues::kSavedKey, Value::array({"a", "b"})},
                {SavedVenues::kActiveKey, Value::array({"b"})}}));
  // A local value that differs from the member document, to show which of the two is kept after
  // loading.
  prefs->setValue(SavedVenues::kSavedKey, QStringList{"stale"});
  InvitationsLogic& logic = registerLogic();
  run(logic.settled());
  // A reference into the controller's own object: it must not be used once the controller is
  // removed further down.
  SavedVenues& saved = *logic.savedVenues();
  EXPECT_EQ(saved.savedIds(), QStringList({"a", "b"})) << "the member document wins";
  EXPECT_EQ(saved.activeIds(), QStringList({"b"}));
  EXPECT_EQ(followed.followedIds(), QStringList({"a", "b"})) << "saved venues are followed";
  // Nothing here touches the saved list directly. The follow service calls the hook the tab
  // installed, and that adds "c".
  run(followed.follow("c"));
  EXPECT_EQ(saved.savedIds(), QStringList({"a", "b", "c"})) << "the hook is the tab's";

  // Another device changed the list: opening the create sheet reads it again.
  run(store.doc("users/" + host)
          .update({{SavedVenues::kSavedKey, Value::array({"a", "b", "c", "d"})}}));
  EXPECT_TRUE(logic.openCreateInvitationFlow());
  // The sheet opens at once and the reading goes on behind it, so the new list is there after
  // settling.
  run(logic.settled());
  EXPECT_EQ(saved.savedIds(), QStringList({"a", "b", "c", "d"}));
  OverlayService::instance().clear();

  logic.setName("Picnic");
  logic.setSelectedIcons({"Food"});
  // The order is deliberately not that of the saved list: it must reach both the document and the
  // active list unchanged.
  logic.setActiveVenueIds({"c", "a"});
  run(logic.createInvitation());
  EXPECT_EQ(run(store.doc("activities/" + logic.expandedId()).get()).data().value("presence_ids"),
            Value::array({"c", "a"}));
  EXPECT_EQ(saved.activeIds(), QStringList({"c", "a"})) << "they stay active for the next one";

  // A persist still waiting when the tab closes is dropped, and the hook goes with the tab.
  saved.setLists({"a"}, {"a"});
  saved.schedulePersist();
  // Removed before the fake clock moves, so the persist is still waiting at this point.
  ServiceRegistry::instance().remove<InvitationsLogic>();
  // Twice the delay would certainly have fired a persist left behind, and the short real wait
  // gives its write time to land. The stored list would then read "a" alone.
  m_clock.advance(SavedVenues::kPersistDelay * 2);
  QTest::qWait(20);
  EXPECT_EQ(FollowedStoresService::stringList(
                run(store.doc("users/" + host).get()).data().find(SavedVenues::kSavedKey)),
            QStringList({"a", "b", "c", "d"}));
  // An empty function: the controller took its hook away when it went.
  EXPECT_FALSE(bool(followed.onPresenceLinkChanged));
}

TEST_F(InvitationsTabTest, RepublishingConflictsAreToldOnceAndAMovedActivityOnce) {
  // The results are handed in directly, without a republishing run. The first call folds the
  // double "Run" into one, the second has nothing new and stays silent, and the third tells of
  // "Yoga" alone.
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
  // It began 7200 seconds ago and lasts 3600.
  weekly.startedAt = DateTime::now(true).addSecs(-7200);  // ended an hour ago
  // The same ended activity twice: neither snapshot is a move, so there is nothing to tell yet.
  logic.onActivitiesSnapshotUpdated({weekly});
  logic.onActivitiesSnapshotUpdated({weekly});
  // The start goes from the past to a week ahead, which is told as a new occurrence. The repeated
  // snapshot after it compares equal to the last and adds nothing.
  weekly.startedAt = DateTime::now(true).addSecs(7 * 86400);  // moved on
  logic.onActivitiesSnapshotUpdated({weekly});
  logic.onActivitiesSnapshotUpdated({weekly});
  EXPECT_EQ(test::toastTexts().last(), "\"Run\" next occurrence published");
  // Two conflict toasts from above and one for the move.
  EXPECT_EQ(test::toastTexts().size(), 3) << "once";
}

TEST_F(InvitationsTabTest, EnteringTheTabTwiceKeepsOneRepublishingTimer) {
  InvitationsLogic& logic = registerLogic();
  // Counted after registering, so timers the controller starts by itself do not disturb the
  // comparison.
  const int before = m_clock.pendingTimers();
  logic.onPageEnter();
  logic.onPageEnter();
  EXPECT_EQ(m_clock.pendingTimers(), before + 1);
  // Runs started by the two entries end first, so that the count afterwards concerns the timer
  // alone.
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
  // The new id is known through the expanded card, as creating expands it.
  const QString id = logic.expandedId();
  ASSERT_FALSE(id.isEmpty());
  EXPECT_EQ(logic.breathTargetId(), id);
  EXPECT_TRUE(logic.selectedIcons().isEmpty());
  EXPECT_EQ(logic.name(), " Picnic ") << "the name field keeps its text";
  // Read back through the test's own store: the name keeps its spaces, the state starts as
  // incomplete and the host is the first participant.
  const MapValue stored = run(store.doc("activities/" + id).get()).data();
  EXPECT_EQ(stored.value("name"), Value(" Picnic "));
  EXPECT_EQ(stored.value("state"), Value("incomplete"));
  EXPECT_EQ(stored.value("icons"), Value::array({"Food", "Outdoor"}));
  EXPECT_EQ(stored.value("participants"), Value::array({host}));
  // The colour is chosen by the app, so the check is that the palette knows the stored name.
  EXPECT_TRUE(InvitationCardPalette::colorOf(stored.value("card_color").toString()).isValid());
  // The card arrives with a later snapshot, after the creation itself has ended; the highlight
  // must survive that update.
  ASSERT_TRUE(waitFor([&] { return rows(logic) == 2; }));
  QCoreApplication::processEvents();  // the list's handling after its frame
  EXPECT_EQ(logic.breathTargetId(), id);
  // The highlight played: a later list does not start it again.
  logic.consumeJustCreatedInvitationBreath(id);
  // Same id and same age, new name: the list updates without gaining a row.
  put("old", "Old again", ActivityState::scheduled, 5);
  QTest::qWait(50);
  EXPECT_EQ(logic.breathTargetId(), "");
  logic.toggleExpanded(id);
  EXPECT_EQ(logic.expandedId(), "");
}

TEST_F(InvitationsTabTest, TheTabEmptyWithCardsAndExpanded) {
  // The page is shown before there is any activity, so one page goes through the empty, filled and
  // expanded states.
  InvitationsLogic& logic = registerLogic();
  show();
  ASSERT_TRUE(waitFor([&] { return find("invitationsEmpty")->isVisible(); }));
  EXPECT_EQ(find("invitationsTitle")->property("text").toString(), "Invitations");
  EXPECT_EQ(find("invitationsEmpty")->property("text").toString(), "No activities yet");
  grabBoth("empty");

  put("a", "Sunset climbing", ActivityState::scheduled, 3);
  // Without start and address, to see the placeholder the collapsed card shows in place of a start
  // time.
  put("b", "Board games night", ActivityState::incomplete, 2, [](Activity& a) {
    a.startedAt.reset();
    a.address.reset();
  });
  put("c", "Coffee walk", ActivityState::finished, 1, [](Activity& a) { a.cardColor = "blue"; });
  // Both conditions are needed: the first card can appear before the snapshot that brings the
  // third.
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
  showTwelveCards();
  QQuickItem* list = find("invitationsList");
  // The list creates items for the cards near its view, so c4 is awaited before it is used.
  ASSERT_TRUE(waitFor([&] { return find("invitationCard_c4") != nullptr; }));
  // The position the collapse has to come back to.
  list->setProperty("contentY", 300);
  harness->waitForFrame();
  QQuickItem* card = find("invitationCard_c4");
  // Its chevron: the middle of the card may lie under the create button.
  harness->click(test::findItem(card, "collapsedExpand"));
  // The card's top meets the top of the list.
  EXPECT_TRUE(waitFor([&] { return qAbs(card->mapToItem(list, QPointF()).y()) < 1; }))
      << card->mapToItem(list, QPointF()).y();
  // The fake clock is not advanced in this test, so the list's second reveal is still pending when
  // the card collapses.
  QTest::qWait(300);
  harness->click(test::findItem(card, "expandedCollapse"));
  EXPECT_TRUE(waitFor([&] { return qAbs(list->property("contentY").toReal() - 300) < 1; }))
      << list->property("contentY").toReal();
}

TEST_F(InvitationsTabTest, TheCreateButtonFollowsTheMembersScrollingAndHidesForTheAppsOwn) {
  InvitationsLogic& logic = showTwelveCards();
  QQuickItem* list = find("invitationsList");
  harness->waitForFrame();
  QQuickItem* button = find("invitationsCreate");
  EXPECT_TRUE(logic.createButtonShown());

  // Scrolling towards the end hides the button and starts the fake-clock wait that brings it back;
  // scrolling towards the start needs no wait.
  drag(list, -400);
  EXPECT_FALSE(logic.createButtonShown()) << "towards the end";
  EXPECT_FALSE(button->property("shown").toBool());
  m_clock.advance(InvitationsLogic::kCreateButtonReturn);
  EXPECT_TRUE(logic.createButtonShown()) << "back two seconds later";
  drag(list, -200);
  EXPECT_FALSE(logic.createButtonShown());
  drag(list, 100);
  EXPECT_TRUE(logic.createButtonShown()) << "towards the start: at once";
  list->setProperty("contentY", top(list) + 600);
  EXPECT_TRUE(logic.createButtonShown()) << "a jump that neither the member nor a scroll made";

  // A new invitation while the list is down its length: the app takes the list to the top.
  logic.setName("Kayak");
  run(logic.createInvitation());
  // The new card may come in above the list's start while it scrolls: pass after pass, to the top.
  ASSERT_TRUE(waitFor([&] {
    // The condition moves the fake clock each time it is tried, because the scroll to the top
    // pauses between passes on that clock.
    m_clock.advance(InvitationsListScroll::kTopPause);
    return qAbs(list->property("contentY").toReal() - top(list)) <= 0.5 &&
           find("invitationCard_" + logic.expandedId()) != nullptr;
  })) << list->property("contentY").toReal();
  EXPECT_FALSE(logic.createButtonShown()) << "the app's own scrolling hides it";
  // Twice the return time passes without effect: the wait that follows a member's drag does not
  // apply after the app's own scroll.
  m_clock.advance(InvitationsLogic::kCreateButtonReturn * 2);
  EXPECT_FALSE(logic.createButtonShown()) << "until the member scrolls towards the start";
  // The list is at its top, so it must first go down before it can be dragged towards the start.
  drag(list, -150);
  drag(list, 80);
  EXPECT_TRUE(logic.createButtonShown());
}

TEST_F(InvitationsTabTest, ANewerExpandOrACollapseDropsTheRevealStillPending) {
  InvitationsLogic& logic = showTwelveCards();
  QQuickItem* list = find("invitationsList");
  list->setProperty("contentY", 300);
  ASSERT_TRUE(waitFor([&] { return find("invitationCard_c5") != nullptr; }));
  // The signals add up over the whole test, so the sizes below are running totals: 2 after c3, 3
  // and 4 for c4 and c5, 5 with c5's second reveal, then 6, 7 and 8.
  QSignalSpy revealed(logic.listScroll(), &InvitationsListScroll::revealed);
  const auto ids = [&] {
    QStringList out;
    for (const auto& call : revealed) out.append(call.at(0).toString());
    return out;
  };
  harness->waitForFrame();

  // Found at once and brought up; once more a moment later.
  logic.toggleExpanded("c3");
  ASSERT_TRUE(waitFor([&] { return revealed.size() == 1; }));
  m_clock.advance(InvitationsListScroll::kSecondReveal);
  EXPECT_EQ(ids(), QStringList({"c3", "c3"}));

  // Another card expands before the second reveal of the first: only the newer one goes on.
  logic.toggleExpanded("c4");
  ASSERT_TRUE(waitFor([&] { return revealed.size() == 3; }));
  logic.toggleExpanded("c5");
  ASSERT_TRUE(waitFor([&] { return revealed.size() == 4; }));
  m_clock.advance(InvitationsListScroll::kSecondReveal);
  EXPECT_EQ(ids(), QStringList({"c3", "c3", "c4", "c5", "c5"}));

  // A collapse while the second reveal waits: the list goes back to where it was, no further.
  QQuickItem* c5 = find("invitationCard_c5");
  ASSERT_TRUE(waitFor([&] { return qAbs(c5->mapToItem(list, QPointF()).y()) < 1; }));
  // Taken once c5 rests at the top; a value read in mid-scroll could not be compared with later.
  const double before = list->property("contentY").toReal();
  logic.toggleExpanded("c4");
  ASSERT_TRUE(waitFor([&] { return revealed.size() == 6; }));
  // The card is collapsed before its second reveal is due, so advancing the clock must leave the
  // total at 6.
  logic.toggleExpanded("c4");
  m_clock.advance(InvitationsListScroll::kSecondReveal);
  EXPECT_EQ(ids().size(), 6) << ids().join(' ').toStdString();
  EXPECT_TRUE(waitFor([&] { return qAbs(list->property("contentY").toReal() - before) < 1; }))
      << list->property("contentY").toReal() << " " << before;

  // Collapsed and expanded again at once: what the first expand still had to do is dropped.
  logic.toggleExpanded("c4");
  ASSERT_TRUE(waitFor([&] { return revealed.size() == 7; }));
  // Two toggles in a row leave c4 expanded, but as a new expand. Its first reveal waits for a
  // frame, which advancing the clock does not produce, so an eighth signal straight after the
  // advance would belong to the old one.
  logic.toggleExpanded("c4");
  logic.toggleExpanded("c4");
  m_clock.advance(InvitationsListScroll::kSecondReveal);
  EXPECT_EQ(ids().size(), 7) << "not before the next frame";
  ASSERT_TRUE(waitFor([&] { return revealed.size() == 8; }));
}

TEST_F(InvitationsTabTest, ANewInvitationGlowsInThePrimaryColourWhileItPulses) {
  put("old", "Sunset climbing", ActivityState::scheduled, 5);
  InvitationsLogic& logic = registerLogic();
  show();
  ASSERT_TRUE(waitFor([&] { return find("invitationCard_old") != nullptr; }));
  logic.setName("Kayak 🛶");
  run(logic.createInvitation());
  const QString id = logic.expandedId();
  ASSERT_TRUE(waitFor([&] { return find("invitationCard_" + id) != nullptr; }));
  QQuickItem* card = find("invitationCard_" + id);
  // The glow and the pulse belong to the wrapper two levels above the card; a change in the
  // delegate's nesting has to be followed here.
  QQuickItem* wrapper = card->parentItem()->parentItem();
  QQuickItem* glow = test::findItem(wrapper, "breathGlow");
  // Looked up as a plain object because an animation is not an item in the visual tree.
  auto* pulse = wrapper->findChild<QObject*>("breathPulse");
  ASSERT_TRUE(glow && pulse);
  // Held near the top of a pulse to look at it.
  ASSERT_TRUE(waitFor([&] { return wrapper->property("pulse").toReal() > 0.6; }));
  // Paused since the pictures take several hundred real milliseconds, during which the pulse would
  // move on.
  QMetaObject::invokeMethod(pulse, "pause");
  EXPECT_TRUE(glow->isVisible());
  grabBoth("new_invitation_glow");
  const QImage shot = harness->grab();
  // The picture is in device pixels and the scene in logical ones: at a ratio of 2, x = 10 is read
  // at pixel 20.
  const qreal dpr = harness->window().devicePixelRatio();
  const QPointF edge = card->mapToScene(QPointF(0, card->height() / 2));
  const auto at = [&](qreal x) {
    return shot.pixelColor(QPointF(x * dpr, edge.y() * dpr).toPoint());
  };
  // Beside the card the glow tints the page; at the page's edge, past the blur, it is as it was.
  ASSERT_GT(edge.x(), 8);
  const QColor near = at(edge.x() - 2), far = at(0);
  // The sum over the three channels: differences of 3, 2 and 2 make 7 and pass the threshold of 6.
  const int difference = qAbs(near.red() - far.red()) + qAbs(near.green() - far.green()) +
                         qAbs(near.blue() - far.blue());
  EXPECT_GE(difference, 6) << near.name().toStdString() << " " << far.name().toStdString();
  // Let go, the pulse plays to its end, which clears the target and hides the glow.
  QMetaObject::invokeMethod(pulse, "resume");
  EXPECT_TRUE(waitFor([&] { return logic.breathTargetId().isEmpty(); })) << "played, then done";
  EXPECT_FALSE(glow->isVisible());
}

}  // namespace
}  // namespace mrv
