/*
 * Tests the info page of a venue's group chat: who may read its members, guests and photos, what
 * it shows while the venue loads or fails, and how a member leaves. The logic reads a temporary
 * SQLite backend under the chosen member's identity and the built-in access rules, while leaving
 * runs through the room service into a real function host on the same file. A test opens the logic
 * first and binds the QML view to it afterwards, so the view has to be destroyed before the logic.
 * A separate store without an identity seeds the data and reads back the outcome.
 */
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>

#include "app/i18n/translator.h"
#include "app/look_and_feel_fixture.h"
#include "app/navigation/routes.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/router/marovine_router.h"
#include "app/pages/venue_group_info/venue_group_info_logic.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/presence_chat_service.h"
#include "app/services/venue_cache.h"
#include "backend/access_rules.h"
#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/push_queue.h"
#include "backend/steps/presence_chat_steps.h"
#include "backend/store_fixture.h"
#include "platform/caller_identity.h"
#include "platform/functions/callable_functions.h"
#include "support/qml_harness.h"
#include "support/tasks.h"

namespace mrv::test {
namespace {

using namespace platform::store;

// The venue "cafe" run by Bob; Alice and Dan are in its chat, Carol is not. Two web guests asked
// to join, one of them already linked to an account.
class VenueGroupInfoTest : public LookAndFeelTest, protected TaskHelpers {
 protected:
  // dan is named as a participant but is not enrolled and has no user document, which gives the
  // tests a member who stays unknown. Bob owns the room without being listed among its
  // participants, so his access rests on ownership alone.
  void SetUp() override {
    LookAndFeelTest::SetUp();
    for (const char* name : {"alice", "bob", "carol"}) {
      callers.insert(name, backend::test::enrolMember(workspace.backendFile(), name));
    }
    // This store is given neither a caller nor rules, so it can write documents of several owners.
    // Nothing is stored until the batch is committed at the end.
    DocumentStore admin(std::make_shared<backend::SqliteBackend>(workspace.backendFile()));
    WriteBatch batch = admin.batch();
    batch.set(
        admin.doc("commercial_presences/cafe"),
        {{"display_name", "Cafe Lumen"}, {"published", true}, {"created_by_uid", uid("bob")}});
    batch.set(admin.doc("rooms/pr_cafe"),
              {{"participants", Value::array({uid("alice"), "dan"})}, {"owner_id", uid("bob")}});
    batch.set(admin.doc("users/" + uid("alice")), {{"uid", uid("alice")}, {"username", "Alice"}});
    // The empty linked_uid makes g1 a guest who still waits; g2 has one and must be left out. The
    // name of two spaces tests that blanks count as no name.
    batch.set(admin.doc("presence_web_guest_joins/g1"),
              {{"presence_id", "cafe"}, {"guest_name", "  "}, {"linked_uid", ""}});
    batch.set(admin.doc("presence_web_guest_joins/g2"),
              {{"presence_id", "cafe"}, {"guest_name", "Linked"}, {"linked_uid", "x"}});
    // The times rise with i, so m129 is the newest of these photos. The links point at the local
    // machine, so no outside network is needed.
    for (int i = 0; i < 130; ++i) {
      batch.set(admin.doc(QStringLiteral("rooms/pr_cafe/messages/m%1").arg(i)),
                {{"type", "image"},
                 {"content", QStringLiteral("https://127.0.0.1:9/%1.jpg").arg(i)},
                 {"created_at", Timestamp{1'700'000'000 + i, 0}}});
    }
    // This one and the next are newer than all 130 photos, so they take two places among the
    // newest messages. The first is an image whose content is no link, the second a link whose
    // type is not image; neither may show as a photo.
    batch.set(admin.doc("rooms/pr_cafe/messages/path"),
              {{"type", "image"},
               {"content", "rooms/x.jpg"},
               {"created_at", Timestamp{1'800'000'000, 0}}});
    batch.set(admin.doc("rooms/pr_cafe/messages/text"),
              {{"type", "text"},
               {"content", "https://a.b"},
               {"created_at", Timestamp{1'800'000'001, 0}}});
    run(batch.commit());
  }
  void TearDown() override {
    // The view works on a plain pointer to the logic, so it goes first. The overlay service and
    // the registry outlive the test, so whatever was put there has to be taken out or it would
    // leak into the next test; not every test registers a router.
    harness.reset();
    logic.reset();
    OverlayService::instance().clear();
    if (ServiceRegistry::instance().tryFind<MarovineRouter>())
      ServiceRegistry::instance().remove<MarovineRouter>();
    LookAndFeelTest::TearDown();
  }

  QString uid(const QString& name) const { return callers.value(name).uid; }
  // Replaces the logic and the room service of an earlier call, so a reference returned before is
  // no longer valid. An empty room id leaves the logic to derive the room from the venue.
  VenueGroupInfoLogic& open(const QString& who, const QString& roomId = {}) {
    auto store = std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
        workspace.backendFile(),
        std::make_shared<platform::FixedCallerIdentity>(callers.value(who)),
        backend::AccessRules::builtIn()));
    const platform::Caller caller = callers.value(who);
    const QString member = caller.uid;
    // Leaving goes through the venue room service and the server's step, as the app's does.
    PresenceChatService::Dependencies chat;
    chat.store = store;
    chat.uid = [member]() -> std::optional<QString> { return member; };
    // The step and its payload are taken by value, so the coroutine's own copies last across the
    // wait. The call is counted before the forced failure, so stepCalls includes attempts that
    // failed.
    chat.callStep = [this, caller](QString step, QVariantMap payload) -> QCoro::Task<> {
      ++stepCalls;
      if (failSteps) throw Error(errc::kUnavailable, QStringLiteral("offline"));
      auto calling =
          functions->invoke(caller, step, platform::functions::encodeCallableData(payload));
      co_await std::move(calling);
    };
    rooms = std::make_shared<PresenceChatService>(chat);
    // The leaveRoom lambda holds its own share of the service, which therefore lives as long as
    // that lambda does, even once a later call has replaced rooms.
    logic = std::make_unique<VenueGroupInfoLogic>(
        "cafe", roomId,
        VenueGroupInfoLogic::Dependencies{
            .store = store,
            .signedInUid = [member] { return member; },
            .leaveRoom = [rooms = rooms](QString venueId) { return rooms->leave(venueId); }});
    // A refused viewer never receives photos, so the refusal stands in for them; otherwise the
    // wait would run its full ten seconds. Guests are not waited for, so tests that need them wait
    // themselves. EXPECT is used because ASSERT works only in functions that return void.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return logic->status() == "ready" && logic->memberCount() > 0 &&
                 (logic->refused() || !logic->mediaUrls().isEmpty());
        },
        10000));
    return *logic;
  }
  void show() {
    harness = std::make_unique<QmlHarness>(QSize(430, 880));
    // The QML text below binds to this name, so it has to be set before loading. The engine does
    // not take ownership; the fixture keeps the logic alive.
    harness->engine().rootContext()->setContextProperty("groupLogic", logic.get());
    ASSERT_TRUE(
        harness->loadData("import QtQuick\nimport Marovine\n"
                          "VenueGroupInfoView { width: 430; height: 880; logic: groupLogic }\n"))
        << harness->errors().toStdString();
    harness->waitForFrame();
  }
  // Like show(), with a host for dialogs added. It comes after the view in the QML, so it lies on
  // top, and with animation off a dialog does not have to slide or fade before it can be tapped.
  void showWithOverlays() {
    harness = std::make_unique<QmlHarness>(QSize(430, 880));
    harness->engine().rootContext()->setContextProperty("groupLogic", logic.get());
    ASSERT_TRUE(harness->loadData(
        "import QtQuick\nimport Marovine\n"
        "Item { width: 430; height: 880\n"
        "  VenueGroupInfoView { objectName: \"view\"; anchors.fill: parent; logic: groupLogic }\n"
        "  OverlayHost { anchors.fill: parent; animated: false } }\n"))
        << harness->errors().toStdString();
    harness->waitForFrame();
  }
  void grabBoth(const QString& name) { grabLightAndDark(*harness, "venue_group_info", name); }
  // The stack the page is opened on: the venue's room, then this page.
  std::shared_ptr<MarovineRouter> routerOverTheRoom(const QString& who) {
    auto session = std::make_shared<FakeGuardSession>();
    session->signInComplete(uid(who));
    auto router = std::make_shared<MarovineRouter>(session);
    // The router has to be in the registry for the page to navigate. The two pushes then give
    // leaving exactly the two pages it is expected to close.
    ServiceRegistry::instance().put(router);
    router->push(CommercialPresenceProfileRoute("cafe"));
    router->push(StoreGroupInfoRoute("cafe", ""));
    return router;
  }
  void scrollToFoot() {
    auto* scroller = harness->find("venueGroupScroller");
    // The largest scroll offset is the content's height less the visible height: content of 1500
    // in a view of 800 gives 700.
    scroller->setProperty("contentY",
                          scroller->property("contentHeight").toReal() - scroller->height());
    harness->waitForFrame();
  }
  // Reads the room without an identity, so the list can still be read after the viewer has left
  // and lost access.
  QStringList participants() {
    DocumentStore admin(std::make_shared<backend::SqliteBackend>(workspace.backendFile()));
    QStringList out;
    for (const Value& v :
         run(admin.doc("rooms/pr_cafe").get()).data().value("participants").toArray())
      out.append(v.toString());
    return out;
  }

  TempWorkspace workspace;
  // Built while the fixture is constructed, before SetUp runs, and from workspace, which must
  // therefore stay declared above it. Members are destroyed in reverse order, so the host is gone
  // before the workspace is.
  std::shared_ptr<backend::FunctionHost> functions = [this] {
    backend::Accounts::Options options;
    options.hashCost = backend::PasswordHashCost::Minimal;
    auto host = std::make_shared<backend::FunctionHost>(
        DocumentStore(std::make_shared<backend::SqliteBackend>(workspace.backendFile())),
        std::make_shared<backend::PushQueue>(workspace.backendFile()),
        std::make_shared<backend::EmbeddedAuth>(workspace.backendFile(), options));
    backend::registerPresenceChatSteps(*host);
    return host;
  }();
  std::shared_ptr<PresenceChatService> rooms;
  int stepCalls = 0;
  bool failSteps = false;
  QHash<QString, platform::Caller> callers;
  std::unique_ptr<VenueGroupInfoLogic> logic;
  std::unique_ptr<QmlHarness> harness;
};

TEST_F(VenueGroupInfoTest, AMemberSeesMembersWaitingGuestsAndTheNewestPhotos) {
  auto& page = open("alice");
  // No room id was passed; "cafe" gave "pr_cafe".
  EXPECT_EQ(page.roomId(), "pr_cafe");
  EXPECT_EQ(page.memberCount(), 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.pendingGuests().size() == 1; }, 5000));
  EXPECT_EQ(page.pendingGuests().first().toMap().value("name").toString(), "");
  EXPECT_FALSE(page.refused());
  // There are 132 messages. The newest 120 are the text, the path and m129 down to m12, so 118
  // photos remain and m0 to m11 are cut off.
  ASSERT_EQ(page.mediaUrls().size(), 118);  // of the 120 newest, two are not photo links
  EXPECT_EQ(page.mediaUrls().first(), "https://127.0.0.1:9/129.jpg");
  // Names come from the user documents, which can arrive after the list of members, hence the
  // separate wait. The rows follow the stored order, alice and then dan.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return page.members().first().toMap().value("name").toString() == "Alice"; }, 5000));
  // A member without a document stays unknown.
  EXPECT_EQ(page.members().last().toMap().value("name").toString(), "…");
}

TEST_F(VenueGroupInfoTest, OnlyMembersAndTheVenueOwnerReadTheChatAndItsGuests) {
  // carol has an account but is neither a participant nor the owner. The wait in open() also needs
  // a member count, so even a refused viewer learns how many members there are.
  EXPECT_TRUE(open("carol").refused());
  EXPECT_TRUE(logic->mediaUrls().isEmpty());
  EXPECT_TRUE(logic->pendingGuests().isEmpty());
  show();
  // A refusal must not look like a chat without photos.
  EXPECT_FALSE(harness->find("venueGroupNoMedia")->isVisible());
  grabBoth("refused");
  EXPECT_FALSE(open("bob").refused());
}

// Before the venue's document arrives the page shows the venue as last seen, or progress when it
// has never been seen; a venue that cannot be read says why, not that it does not exist.
TEST_F(VenueGroupInfoTest, TheVenueShowsFromTheCacheUntilItArrivesAndAFailureSaysWhy) {
  harness = std::make_unique<QmlHarness>(QSize(430, 880));
  ASSERT_TRUE(harness->loadData(
      "import QtQuick\nimport Marovine\nVenueGroupInfoView { width: 430; height: 880 }\n"));
  // Made and handed to the view at once, before its first snapshot can arrive.
  const auto openOn = [&](const QString& venue, std::shared_ptr<DocumentStore> store) {
    // The view lets go of the old logic before the assignment below destroys it.
    harness->root()->setProperty("logic", QVariant::fromValue<QObject*>(nullptr));
    logic = std::make_unique<VenueGroupInfoLogic>(
        venue, QString(),
        VenueGroupInfoLogic::Dependencies{.store = std::move(store),
                                          .signedInUid = [] { return std::optional<QString>(); }});
    harness->root()->setProperty("logic", QVariant::fromValue<QObject*>(logic.get()));
    // Read without returning to the event loop, so these are the states the user would meet first.
    return std::make_pair(logic->status(), harness->find("venueGroupLoading")->isVisible());
  };
  const auto asAlice = [&] {
    return std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
        workspace.backendFile(),
        std::make_shared<platform::FixedCallerIdentity>(callers.value("alice")),
        backend::AccessRules::builtIn()));
  };
  // The store has no venue called "seen", so "ready" with this name can only come from the cache.
  VenueCache::putFromMap("seen", {{"display_name", "Seen Before"}});
  EXPECT_EQ(openOn("seen", asAlice()), std::make_pair(QStringLiteral("ready"), false));
  EXPECT_EQ(harness->find("venueGroupName")->property("text").toString(), "Seen Before");

  EXPECT_EQ(openOn("unseen", asAlice()), std::make_pair(QStringLiteral("loading"), true));
  ASSERT_TRUE(QTest::qWaitFor([&] { return logic->status() == "notFound"; }));
  harness->waitForFrame();
  EXPECT_FALSE(harness->find("venueGroupLoading")->isVisible());
  EXPECT_EQ(harness->find("venueGroupStatus")->property("text").toString(),
            tr(QStringLiteral("commercialProfileNotFound")));

  // The file lies in a directory that does not exist. SQLite does not create directories, so
  // opening fails and the read ends in an error rather than in "not found".
  openOn("unseen", std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
                       workspace.backendFile() + QStringLiteral(".missing/none.db"))));
  ASSERT_TRUE(QTest::qWaitFor([&] { return logic->status() == "error"; }));
  harness->waitForFrame();
  const QString said = harness->find("venueGroupStatus")->property("text").toString();
  EXPECT_FALSE(said.isEmpty());
  EXPECT_EQ(said, logic->errorText());
  EXPECT_NE(said, tr(QStringLiteral("commercialProfileNotFound")));
  grabBoth("venue_unreadable");
}

TEST_F(VenueGroupInfoTest, IdsThatNameNoDocumentLeaveThePageInvalidAndLeaveNothing) {
  // A bad venue id or a bad room id is enough on its own: the third case pairs a valid venue with
  // a room id that has a slash in it.
  const struct {
    const char* presence;
    const char* room;
  } cases[] = {{"..", ""}, {"a/b", ""}, {"cafe", "../rooms"}, {" ", ""}};
  for (const auto& c : cases) {
    // Only the signed-in uid is supplied. With no store and no way to leave the room, the page
    // must settle as invalid and end leave() without using either.
    VenueGroupInfoLogic page(QString::fromLatin1(c.presence), QString::fromLatin1(c.room),
                             {.signedInUid = [] { return QStringLiteral("alice"); }});
    EXPECT_EQ(page.status(), "invalid") << c.presence << " " << c.room;
    run(page.leave());
    EXPECT_FALSE(page.leaving());
  }
}

// Cancelling the question calls nothing; confirming leaves through the server's step and closes
// this page and the room beneath it.
TEST_F(VenueGroupInfoTest, LeavingAsksFirstThenClosesThisPageAndTheRoomBeneath) {
  open("alice");
  auto router = routerOverTheRoom("alice");
  const int before = router->depth();
  showWithOverlays();
  grabBoth("member");
  scrollToFoot();
  harness->click(harness->find("venueGroupLeave"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return harness->find("alertAction_cancel") != nullptr; }));
  harness->waitForFrame();
  grabBoth("leave_confirm");
  harness->click(harness->find("alertAction_cancel"));
  // The dialog has to be gone before the next tap, which would otherwise meet it instead of the
  // button beneath.
  ASSERT_TRUE(QTest::qWaitFor([&] { return harness->find("alertAction_cancel") == nullptr; }));
  EXPECT_EQ(stepCalls, 0);
  EXPECT_EQ(router->depth(), before);

  harness->click(harness->find("venueGroupLeave"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return harness->find("alertAction_confirm") != nullptr; }));
  harness->waitForFrame();
  harness->click(harness->find("alertAction_confirm"));
  // Both pages opened by routerOverTheRoom() must go. The step count below then shows that the
  // confirmation ran the step once, and the participants that the server really removed alice and
  // nobody else.
  ASSERT_TRUE(QTest::qWaitFor([&] { return router->depth() == before - 2; }, 10000));
  EXPECT_EQ(stepCalls, 1);
  EXPECT_EQ(participants(), QStringList({"dan"}));
  // The loading overlay is counted, so zero means that what leaving raised was lowered again.
  EXPECT_EQ(OverlayService::instance().loadingCount(), 0);
}

TEST_F(VenueGroupInfoTest, AFailedLeaveSaysSoAndKeepsThePage) {
  open("alice");
  auto router = routerOverTheRoom("alice");
  const int before = router->depth();
  failSteps = true;
  // Calls leave() directly, without the question. The step throws before it reaches the function
  // host, so both participants remain, and the exact list below allows one message and no more.
  run(logic->leave());
  EXPECT_EQ(toastTexts(), QStringList({"Could not leave the group chat. Please try again."}));
  EXPECT_EQ(router->depth(), before);
  EXPECT_FALSE(logic->leaving());
  EXPECT_EQ(OverlayService::instance().loadingCount(), 0);
  EXPECT_EQ(participants().size(), 2);
}

// A member who has been read opens its profile; one without a document cannot be tapped. A photo
// opens the viewer over the room's photos at that photo.
TEST_F(VenueGroupInfoTest, AMemberRowOpensTheProfileAndAPhotoOpensTheViewer) {
  open("alice");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return logic->members().first().toMap().value("known").toBool(); }, 5000));
  auto router = routerOverTheRoom("alice");
  showWithOverlays();
  // dan is tapped first, while this page is still on top of the router; after alice's tap the top
  // route would no longer show whether his did anything.
  harness->click(harness->find("venueGroupMember_dan"));
  EXPECT_EQ(router->topRouteName(), QLatin1String(StoreGroupInfoRoute::kName));
  harness->click(harness->find("venueGroupMember_" + uid("alice")));
  EXPECT_EQ(router->topRouteName(), QLatin1String(UserInfoRoute::kName));

  // The harness shows the view by itself and does not follow the router, so the photos can still
  // be tapped after the profile was pushed.
  auto* photo = harness->find("venueGroupPhoto_2");
  ASSERT_NE(photo, nullptr);
  auto* scroller = harness->find("venueGroupScroller");
  // The photo's place is measured within the scrolled content, the same coordinates contentY uses.
  // A photo at y 900 gives 800, which puts it 100 below the top edge, where it can be tapped.
  scroller->setProperty(
      "contentY",
      photo->mapToItem(scroller->property("contentItem").value<QQuickItem*>(), QPointF()).y() -
          100);
  harness->waitForFrame();
  harness->click(photo);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return harness->find("activityMediaViewer") != nullptr; }, 5000));
  // The viewer has to start at the tapped photo's index, not at the first photo.
  EXPECT_EQ(harness->find("activityMediaViewer")->property("initialIndex").toInt(), 2);
}

}  // namespace
}  // namespace mrv::test
