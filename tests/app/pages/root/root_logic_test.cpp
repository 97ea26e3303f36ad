/*
 * Drives the root controller through its delayed start-up checks, incoming links, dock flags and
 * logout, and checks the pages it opens, what it stores and which hooks it calls. The fixture
 * gives it a document store on a temporary file and a real router, and replaces the services
 * around it with lambdas that append to shared lists. Time is faked: a test moves the clock with
 * advance so that delayed work goes on, then uses settle to wait in real time for work such as
 * store reads. A check that sleeps on the fake clock must not be awaited before the clock has
 * moved.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "app/look_and_feel_fixture.h"
#include "app/models/room.h"
#include "app/navigation/routes.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/root/root_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/guest_signup_prefill_service.h"
#include "app/services/launch_hints_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/pending_web_activity_login_join_service.h"
#include "app/services/session_restore_service.h"
#include "app/services/wallet/wallet_logic.h"
#include "backend/embedded_auth.h"
#include "backend/sqlite_backend.h"
#include "engine/completer.h"
#include "engine/fake_clock.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/keystore/secure_store.h"
#include "platform/links/incoming_links.h"
#include "platform/store/document_store.h"
#include "support/forwarding_store_backend.h"
#include "support/log_capture.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv {
namespace {

using namespace platform::store;
using namespace std::chrono_literals;

// The backend file as the device reaches it; offline, member documents cannot be read.
class Connection : public test::ForwardingStoreBackend {
 public:
  using ForwardingStoreBackend::ForwardingStoreBackend;
  QCoro::Task<DocumentData> getDocument(QString path, Source source) override {
    // The error is thrown inside a coroutine, so it is kept in the task and comes out where the
    // caller awaits it, not at the call itself.
    if (offline && path.startsWith(QLatin1String("users/")))
      throw Error(errc::kUnavailable, QStringLiteral("the backend cannot be reached"));
    co_return co_await m_inner->getDocument(std::move(path), source);
  }
  // Looked at on each read, so a test can first prepare its documents and then cut the connection.
  // Reads of paths outside users/ still go through.
  bool offline = false;
};

MapValue roomDocument(QStringList participants, const char* owner = "owner") {
  return {{"owner_id", owner},
          {"created_at", Timestamp{1'700'000'000, 0}},
          {"participants", Value(participants)}};
}

// The root controller over a real store, a router with a signed-in member, the fake clock, and
// hooks that write down what the not-yet-built services were asked.
class RootLogicTest : public ::testing::Test, protected test::TaskHelpers {
 protected:
  void SetUp() override {
    ServiceRegistry::instance().reset();
    // The launch notification is looked at once per process. Without this reset, a test that runs
    // after another in the same process would find the look already used up.
    RootLogic::resetNotificationLaunchCheckForTest();
    // The router shares this session, so the member has to be signed in before a test asks for a
    // page.
    session->signInComplete(QStringLiteral("me"));
    put("rooms/r1", roomDocument({QStringLiteral("me")}));
    put("users/u_alice", {{"uid", "u_alice"}, {"public_id", "Alice_01"}});
  }
  void TearDown() override {
    // The controller goes first, while the services in the registry still exist.
    logic.reset();
    ServiceRegistry::instance().reset();
  }

  void put(const char* path, const MapValue& data) {
    run(store->doc(QString::fromLatin1(path)).set(data));
  }
  // An activity of host1's, whole as the store holds one.
  void putWalk() {
    put("activities/ABCDEFGHIJ0123456789", {{"uid", "host1"},
                                            {"name", "Walk"},
                                            {"created_at", Timestamp{1, 0}},
                                            {"age", 3},
                                            {"gender", "male"},
                                            {"languages", Value::array({"English"})}});
  }

  // Builds a controller on the fixture's fields and replaces the one made before. The hooks
  // capture the fixture and read uid, verified, role and launchPayload when they are called, so a
  // test may change these after make. Nothing is started here: the test calls onInit, onReady or a
  // single check itself.
  RootLogic& make() {
    RootLogicDependencies deps{
        .preferences = prefs,
        .links = links,
        .authUid = [this]() -> std::optional<QString> { return uid; },
        .authEmail = [] { return QStringLiteral("me@example.com"); },
        .currentMember = [this]() -> std::optional<models::Person> {
          if (!verified) return std::nullopt;
          models::Person member = test::FakeGuardSession::completeMember(QStringLiteral("me"));
          member.isVerified = *verified;
          member.internalRole = role;
          return member;
        },
        .replaceCurrentMember = [this](models::Person member) { heldMember = std::move(member); },
        .signOut = [this]() -> QCoro::Task<> {
          // The event is noted and the session's user dropped at once, but the task stays open for
          // 100 ms of fake time. That gives a test the gap in which a second logout meets a
          // running one.
          events.append(QStringLiteral("sign out"));
          session->user.reset();
          auto pause = clock().sleep(100ms);
          co_await std::move(pause);
        },
        .awaitStartupLogin = [this]() -> QCoro::Task<> {
          // Noted before the wait, so a test can see that a check has reached the sign-in while
          // the sign-in is still held open.
          events.append(QStringLiteral("startup login"));
          if (startupLogin) co_await *startupLogin;
        },
        .openChatRoom = [this](models::Room room, std::optional<QString> message) -> QCoro::Task<> {
          // Gives "open r1 m1" for room r1 with message m1, and "open r1 -" when no message is
          // given.
          events.append(
              QStringLiteral("open %1 %2")
                  .arg(room.id.value_or(QString()), message.value_or(QStringLiteral("-"))));
          co_return;
        },
        .launchNotificationPayload = [this]() -> QCoro::Task<std::optional<QString>> {
          events.append(QStringLiteral("launch details"));
          co_return std::optional<QString>(launchPayload);
        },
        .refreshBadge = [this] { events.append(QStringLiteral("badge")); },
        .opening = {.store = store,
                    .router = &router,
                    .toast = [this](const QString& key) { toasts.append(key); },
                    .reportVisit = [this](const QUrl& link) { visits.append(link); }},
    };
    logic = std::make_unique<RootLogic>(std::move(deps));
    return *logic;
  }

  void advance(Millis by) {
    // Moving the clock makes sleeps due; the event loop must then run for the work that was queued
    // by them to go on.
    fake.advance(by);
    QCoreApplication::processEvents();
  }
  // Waits up to five seconds of real time while the fake clock stands still, so waiting here never
  // makes a delayed check due.
  bool settle(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }

  // Clock and override come first among the members, so they are in place before the store,
  // session and router are built. Members are destroyed in reverse order, so the override also
  // outlasts them.
  FakeClock fake;
  ClockOverride useFake{fake};
  test::TempWorkspace workspace;
  std::shared_ptr<Connection> connection = std::make_shared<Connection>(
      std::make_shared<backend::SqliteBackend>(workspace.backendFile()));
  std::shared_ptr<DocumentStore> store = std::make_shared<DocumentStore>(connection);
  std::shared_ptr<test::MemoryPreferences> prefs = std::make_shared<test::MemoryPreferences>();
  std::shared_ptr<platform::IncomingLinks> links = std::make_shared<platform::IncomingLinks>();
  std::shared_ptr<test::FakeGuardSession> session = std::make_shared<test::FakeGuardSession>();
  MarovineRouter router{session};
  std::optional<QString> uid = QStringLiteral("me");
  // Three states: unset means there is no member record at all, false is a record that still needs
  // face verification, true a verified member.
  std::optional<bool> verified = true;
  models::InternalRole role = models::InternalRole::user;
  std::optional<QString> launchPayload;
  // The start-up sign-in, when the test holds it open.
  std::optional<Completer<>> startupLogin;
  // The member record the controller last put in memory.
  std::optional<models::Person> heldMember;
  QStringList events;
  QStringList toasts;
  QList<QUrl> visits;
  std::unique_ptr<RootLogic> logic;
};

// Follows the start-up on the fake clock. At 1000 ms the first check waits for the start-up
// sign-in, refreshes the badge and opens the verification sheet. At 2000 ms the stored navigation
// (r1, m1) and the launch payload (r1, m9) are taken up. The stored one opens its room 500 ms
// later and the payload's one 1000 ms later, so the different message ids show which path opened
// the room.
TEST_F(RootLogicTest, TheThreeChecksRunAfterOneAndTwoSecondsInTheirOrderAndOnlyOnce) {
  prefs->setString(QStringLiteral("pending_notification_roomId"), QStringLiteral("r1"));
  prefs->setString(QStringLiteral("pending_notification_messageId"), QStringLiteral("m1"));
  launchPayload = QStringLiteral(R"({"room_id":"r1","message_id":"m9"})");
  verified = false;
  RootLogic& root = make();
  test::LogCapture log;
  root.onReady();

  // One millisecond short of the first check, to pin the delay from below; the next step of 1 ms
  // makes it due.
  advance(999ms);
  EXPECT_TRUE(events.isEmpty());
  advance(1ms);
  ASSERT_TRUE(settle([&] { return events.contains(QStringLiteral("badge")); }));
  EXPECT_EQ(events, QStringList({"startup login", "badge"}));
  // The unverified member is asked to verify the face on the cover photo.
  EXPECT_GE(OverlayService::instance().topLayer(OverlayService::LayerKind::Sheet), 0);

  advance(1000ms);
  ASSERT_TRUE(settle([&] { return events.contains(QStringLiteral("launch details")); }));
  // B reads and removes its keys before C asks for the launch details.
  EXPECT_LT(log.text().indexOf(QStringLiteral("🔔 发现待处理的通知导航: r1")),
            log.text().indexOf(QStringLiteral("🔍 检查应用启动详情")));
  EXPECT_FALSE(prefs->containsKey(QStringLiteral("pending_notification_roomId")));
  EXPECT_FALSE(prefs->containsKey(QStringLiteral("pending_notification_messageId")));
  // Both paths must have reached their own delay before the clock moves again. A sleep that began
  // after the step would be counted from the later time and the two openings would shift.
  ASSERT_TRUE(settle([&] {
    return log.contains(QStringLiteral("🚀 开始执行导航")) &&
           log.contains(QStringLiteral("🚀 执行通知启动导航"));
  }));
  advance(500ms);
  ASSERT_TRUE(settle([&] { return events.contains(QStringLiteral("open r1 m1")); }));
  // At 500 ms only the stored navigation has opened; the payload's needs the second half second.
  EXPECT_FALSE(events.contains(QStringLiteral("open r1 m9")));
  advance(500ms);
  ASSERT_TRUE(settle([&] { return events.contains(QStringLiteral("open r1 m9")); }));

  // Once per process: a second controller (or a second run) does not look again.
  events.clear();
  // Called directly, without the two-second delay. No "launch details" event means the hook was
  // not even asked, although launchPayload is still set.
  run(root.checkNotificationLaunch());
  EXPECT_TRUE(events.isEmpty());
}

// One second after the controller starts, and once the start-up sign-in is over, a member without
// an address gets a wallet: its keys in the key store, its address saved once.
TEST_F(RootLogicTest, TheWalletCheckRunsOneSecondInOnceTheStartUpSignInIsOver) {
  auto keys = std::make_shared<platform::MemorySecureStore>();
  QStringList saved;
  ServiceRegistry::instance().put(std::make_shared<WalletLogic>(WalletLogic::Dependencies{
      .keys = keys,
      .currentMember = [] { return std::optional(models::Person{.uid = QStringLiteral("me")}); },
      .saveAddress = [&saved](QString address) -> QCoro::Task<> {
        saved.append(address);
        co_return;
      },
      .network = {},
      .settings = {},
      .entropy = [] { return QByteArray(16, '\x11'); },
  }));
  Completer<> signIn;
  // The controller awaits this copy; completing signIn further down ends that wait, so both stand
  // for the same pending sign-in.
  startupLogin = signIn;
  make().onInit();
  // Reads the key store anew on each call, so the same check serves before and after the sign-in
  // ends.
  const auto stored = [&] { return run(keys->read(QStringLiteral("private_key"))).has_value(); };

  advance(999ms);
  EXPECT_FALSE(events.contains(QStringLiteral("startup login")));
  advance(1ms);
  ASSERT_TRUE(settle([&] { return events.contains(QStringLiteral("startup login")); }));
  // The check has begun but is held by the sign-in, so no key may have been made yet.
  EXPECT_FALSE(stored());
  signIn.complete();
  ASSERT_TRUE(settle([&] { return saved.size() == 1; }));
  EXPECT_TRUE(stored());
  EXPECT_TRUE(run(keys->read(QStringLiteral("mnemonic"))).has_value());
  EXPECT_TRUE(saved.first().startsWith(QLatin1String("0x")));

  // Once per run: no second check follows.
  advance(5000ms);
  QCoreApplication::processEvents();
  EXPECT_EQ(saved.size(), 1);
}

// The clock passes both delays in one step with no user signed in. The first check still runs in
// full, but the launch details are not asked for, and the stored room stays in the preferences
// instead of being used up.
TEST_F(RootLogicTest, NotificationChecksNeedAnAuthUserAtTheirTime) {
  uid.reset();
  launchPayload = QStringLiteral(R"({"room_id":"r1"})");
  prefs->setString(QStringLiteral("pending_notification_roomId"), QStringLiteral("r1"));
  make().onReady();
  advance(2000ms);
  QCoreApplication::processEvents();
  EXPECT_EQ(events, QStringList({"startup login", "badge"}));
  EXPECT_TRUE(prefs->containsKey(QStringLiteral("pending_notification_roomId")));
}

TEST_F(RootLogicTest, APendingNavigationIsTriedOnceAndOnlyIntoARoomTheMemberMayOpen) {
  put("rooms/owned", roomDocument({}, "me"));
  put("rooms/left", roomDocument({QStringLiteral("someone")}));
  put("rooms/empty", {});
  struct Case {
    const char* room;
    bool opens;
    const char* logLine;
  };
  // Being a participant or the owner is enough: "owned" has no participants but belongs to me,
  // while "left" names only others. An id with a slash, "a/b", would make a path of three parts,
  // which names no document, and it is reported like a room that does not exist.
  const Case cases[] = {
      {"r1", true, "🚀 开始执行导航"},
      {"owned", true, "🚀 开始执行导航"},
      {"left", false, "❌ 用户无权限访问此房间"},
      {"gone", false, "❌ 房间不存在: gone"},
      {"empty", false, "❌ 房间数据为空"},
      {"a/b", false, "❌ 房间不存在: a/b"},
  };
  RootLogic& root = make();
  for (const Case& c : cases) {
    events.clear();
    test::LogCapture log;
    prefs->setString(QStringLiteral("pending_notification_roomId"), QString::fromUtf8(c.room));
    // Started but not awaited, because an opening sleeps 500 ms on the fake clock and only the
    // advance below ends that. The key is checked right after the call: it is removed before the
    // task first gives up control, so a failed try is not repeated either.
    auto check = root.checkPendingNotificationNavigation();
    EXPECT_FALSE(prefs->containsKey(QStringLiteral("pending_notification_roomId"))) << c.room;
    ASSERT_TRUE(settle([&] { return log.contains(QString::fromUtf8(c.logLine)); })) << c.room;
    // Needed by the cases that open a room; for the refused ones the step changes nothing.
    advance(500ms);
    test::await(std::move(check));
    EXPECT_EQ(events.size(), c.opens ? 1 : 0) << c.room;
    // The keys are gone, so a second run finds nothing.
    run(root.checkPendingNotificationNavigation());
    EXPECT_EQ(events.size(), c.opens ? 1 : 0) << c.room;
  }
}

TEST_F(RootLogicTest, TheRoomAccessTest) {
  struct Case {
    QStringList participants;
    const char* owner;
    const char* uid;
    bool may;
  };
  // The fourth case has an empty uid that equals both the empty participant and the empty owner,
  // and must still be refused. The last one shows that ids are compared with their case: neither
  // "Me" nor "ME" is "me".
  const Case cases[] = {
      {{"me", "you"}, "you", "me", true}, {{}, "me", "me", true},
      {{"you"}, "you", "me", false},      {{""}, "", "", false},
      {{"Me"}, "ME", "me", false},
  };
  for (const Case& c : cases) {
    models::Room room;
    room.participants = c.participants;
    room.ownerId = QString::fromLatin1(c.owner);
    EXPECT_EQ(RootLogic::mayOpenRoom(room, QString::fromLatin1(c.uid)), c.may) << c.uid;
  }
}

TEST_F(RootLogicTest, ALinkForwardedByASecondStartOpensTheMembersPageOnceWithinTenSeconds) {
  RootLogic& root = make();
  root.onInit();
  const QString link = QStringLiteral("https://marovine.app/u/Alice_01?s=sp&m=qr&g=pq_x");
  test::LogCapture log;
  // Delivered twice at the same fake time: the first opens the page, the second falls into the
  // duplicate window and is only logged and reported.
  links->deliver(link);
  links->deliver(link);
  ASSERT_TRUE(settle([&] { return router.topRouteName() == QLatin1String("UserInfoRoute"); }));
  const auto* args = router.routeAt(router.depth() - 1).argsAs<UserInfoRouteArgs>();
  ASSERT_TRUE(args);
  EXPECT_EQ(args->uid, QStringLiteral("u_alice"));
  EXPECT_EQ(args->fromScanner, true);
  EXPECT_EQ(args->fromWeb, false);
  EXPECT_TRUE(
      log.contains(QStringLiteral("RootLogic: skip duplicate share deep link (item_id:Alice_01)")));
  EXPECT_EQ(visits.size(), 2);  // every link is reported, also the skipped one
  router.pop();

  // Still inside the window, at 9999 ms after the first delivery, so the router stays on its first
  // page.
  advance(9999ms);
  links->deliver(link);
  QCoreApplication::processEvents();
  EXPECT_EQ(router.topRouteName(), QStringLiteral("VideoSplashRoute"));
  // Eleven seconds after the latest delivery, so the window is over whether it is counted from the
  // first link or from the one just skipped.
  advance(11000ms);
  links->deliver(link);
  ASSERT_TRUE(settle([&] { return router.topRouteName() == QLatin1String("UserInfoRoute"); }));
}

TEST_F(RootLogicTest, WhatEachIncomingLinkOpens) {
  putWalk();
  put("activities/DELETEDACTIVITY00001",
      {{"uid", "host1"}, {"name", "Walk"}, {"deleted_at", Timestamp{1, 0}}});
  struct Case {
    const char* link;
    const char* opened;  // route and its main argument, or ""
    const char* toast;
  };
  // A venue wins over an activity in the same link, and a place id gets a prefix: ChIJ42 becomes
  // google_place_ChIJ42. Ids are judged after percent-decoding, so ..%2Fusers%2Fu_alice is seen as
  // ../users/u_alice and refused. A blank venue, the sign-in callback and an unrelated page open
  // nothing and show no message, even where an id is present.
  const Case cases[] = {
      {"https://marovine.app/p/shop1?id=ABCDEFGHIJ0123456789",
       "CommercialPresenceProfileRoute shop1", ""},
      {"https://marovine.app/?pl=ChIJ42", "CommercialPresenceProfileRoute google_place_ChIJ42", ""},
      {"marovine://open?id=ABCDEFGHIJ0123456789", "UserInfoRoute host1", ""},
      {"https://marovine.app/a/DELETEDACTIVITY00001", "", "activityNotExists"},
      {"https://marovine.app/u/NoSuchPerson", "", "searchIdNotFound"},
      {"https://marovine.app/?id=..%2Fusers%2Fu_alice", "", "shareLinkInvalid"},
      {"https://marovine.app/?commercial=%2F..%2Fx", "", "shareLinkInvalid"},
      {"https://marovine.app/p/%2E%2E", "", "shareLinkInvalid"},
      {"https://marovine.app/?commercial=%20", "", ""},
      {"marovine://apple-signin/callback?id=Alice_01", "", ""},
      {"https://marovine.app/about", "", ""},
  };
  RootLogic& root = make();
  OverlayService& overlays = OverlayService::instance();
  for (const Case& c : cases) {
    toasts.clear();
    visits.clear();
    overlays.showLoading();  // a page's loading overlay, still up when the link comes
    auto handling = root.handleIncomingShareItemUri(QUrl(QString::fromLatin1(c.link)));
    QString opened;
    // Only links that should open a page are waited for. For the others the page check is the
    // final depth-independent one: opened stays empty and the toast tells the outcome.
    if (*c.opened) {
      ASSERT_TRUE(settle([&] { return router.depth() > 1; })) << c.link;
      // Opening the page must take the loading overlay down, or it would cover the page the link
      // leads to.
      EXPECT_EQ(overlays.loadingCount(), 0) << c.link;
      const PageRoute& top = router.routeAt(router.depth() - 1);
      opened = top.name() + QLatin1Char(' ');
      if (const auto* user = top.argsAs<UserInfoRouteArgs>()) opened += user->uid;
      if (const auto* venue = top.argsAs<CommercialPresenceProfileRouteArgs>())
        opened += venue->presenceId;
      // The page is closed before the handling is awaited, so the test also works if the handler
      // stays open as long as its page. It also brings the depth back to 1 for the next case.
      router.pop();
    }
    test::await(std::move(handling));
    EXPECT_EQ(opened.trimmed(), QString::fromLatin1(c.opened)) << c.link;
    EXPECT_EQ(toasts.join(u','), QString::fromLatin1(c.toast)) << c.link;
    EXPECT_EQ(visits.size(), 1) << c.link;
    overlays.dismissAllLoading();
    advance(11000ms);  // past the duplicate window
  }
}

// Venue ids come from the link's author, in each place a link may carry one: delivered as the
// desktop delivers links, one that names no document opens no page and says so.
TEST_F(RootLogicTest, AVenueIdThatNamesNoDocumentOpensNothingWhereverTheLinkCarriesIt) {
  // Each decodes to something that cannot be a single document id: a/b, x/../y, shop/1 and two
  // dots. The links all differ, so none is dropped as a duplicate.
  const char* links_[] = {
      "https://marovine.app/p/a%2Fb",
      "https://marovine.app/pl/x%2F..%2Fy",
      "https://marovine.app/?p=shop%2F1",
      "https://marovine.app/?commercial=..",
  };
  make().onInit();
  for (const char* link : links_) links->deliver(QString::fromLatin1(link));
  // Counting the messages shows that each of the four links was answered; the splash page on top
  // then shows that none of them opened anything.
  ASSERT_TRUE(settle([&] { return toasts.size() == 4; }));
  EXPECT_EQ(toasts, QStringList(4, QString::fromLatin1(kShareLinkInvalidKey)));
  EXPECT_EQ(router.topRouteName(), QStringLiteral("VideoSplashRoute"));
}

// A web RSVP that an activity link hands over waits in the guest record for the sign-up; its id
// comes from the link and must name a document.
TEST_F(RootLogicTest, AnActivityLinkKeepsItsWebRsvpForTheSignUp) {
  putWalk();
  auto keys = std::make_shared<platform::MemorySecureStore>();
  // The RSVP is kept through the preferences and secure storage found in this registry, so the
  // test's own stores have to be provided before the first link is handled.
  PluginRegistry::instance()
      .registrar(QStringLiteral("preferences"))
      .provide<platform::Preferences>(prefs);
  PluginRegistry::instance()
      .registrar(QStringLiteral("secure_storage"))
      .provide<platform::SecureStore>(keys);
  const QString key = QString::fromLatin1(GuestSignupPrefillService::kPrefKey);
  // A missing preference gives an empty object, whose values read as empty strings. That is why ""
  // in a case stands for no record.
  const auto record = [&] {
    return QJsonDocument::fromJson(prefs->getString(key).value_or(QString()).toUtf8()).object();
  };
  struct Case {
    const char* link;
    const char* rsvp;  // what the record holds after it, "" for no record
    const char* source;
    const char* step;
  };
  // The refused cases are an RSVP id that decodes to ../x, a guest link of only a space, and a
  // profile link, which names no activity.
  const Case cases[] = {
      {"https://marovine.app/a/ABCDEFGHIJ0123456789?web_rsvp=r1&guest_link=s1&source=web&step=join",
       "r1", "web", "join"},
      // A later link without source and step keeps the earlier ones.
      {"https://marovine.app/?id=ABCDEFGHIJ0123456789&web_rsvp=r2&guest_link=s2", "r2", "web",
       "join"},
      {"https://marovine.app/a/ABCDEFGHIJ0123456789?web_rsvp=..%2Fx&guest_link=s1", "", "", ""},
      {"https://marovine.app/a/ABCDEFGHIJ0123456789?web_rsvp=r1&guest_link=%20", "", "", ""},
      {"https://marovine.app/u/Alice_01?web_rsvp=r1&guest_link=s1", "", "", ""},
  };
  RootLogic& root = make();
  for (const Case& c : cases) {
    // Removed only where nothing should be written, so that a record left by an earlier case
    // cannot be taken for a new one. Before the r2 case it stays, because that case checks that
    // the earlier source and step are kept.
    if (!*c.rsvp) prefs->remove(key);
    auto handling = root.handleIncomingShareItemUri(QUrl(QString::fromLatin1(c.link)));
    ASSERT_TRUE(settle([&] { return router.depth() > 1; })) << c.link;  // it opens all the same
    router.pop();
    test::await(std::move(handling));
    EXPECT_EQ(record().value("rsvpId").toString(), QString::fromLatin1(c.rsvp)) << c.link;
    EXPECT_EQ(record().value("deepLinkSource").toString(), QString::fromLatin1(c.source)) << c.link;
    EXPECT_EQ(record().value("deepLinkStep").toString(), QString::fromLatin1(c.step)) << c.link;
    if (*c.rsvp) {
      EXPECT_EQ(record().value("activityId").toString(), QStringLiteral("ABCDEFGHIJ0123456789"));
      // The link's secret lies in the secure store, under the record's key with a suffix, not in
      // the preferences. The cases pair their numbers, so r2 expects s2.
      EXPECT_EQ(test::await(keys->read(key + QStringLiteral(".linkSecret"))),
                QStringLiteral("s") + QString::fromLatin1(c.rsvp).mid(1));
    }
    advance(11000ms);
  }
  // The registry is shared by the whole process and would otherwise keep this test's stores for
  // the tests that follow.
  PluginRegistry::instance().clear();
}

TEST_F(RootLogicTest, AfterASignInToJoinTheActivityOpensWithItsJoinFormMarkedOnce) {
  using Pending = PendingWebActivityLoginJoinService;
  const QString key = QString::fromLatin1(Pending::kPreferenceKey);
  putWalk();
  // The spaces around the id check that it is trimmed before it is used.
  prefs->setString(key, QStringLiteral(" ABCDEFGHIJ0123456789 "));

  // Signed out, the activity waits for a sign-in.
  uid.reset();
  make().onReady();
  advance(1000ms);
  ASSERT_TRUE(settle([&] { return events.contains(QStringLiteral("badge")); }));
  EXPECT_TRUE(prefs->containsKey(key));

  uid = QStringLiteral("me");
  // A new controller stands for the next start, now with a user; the id kept by the signed-out run
  // is found and used up.
  make().onReady();
  advance(1000ms);
  ASSERT_TRUE(settle([&] { return router.topRouteName() == QLatin1String("UserInfoRoute"); }));
  EXPECT_EQ(router.routeAt(router.depth() - 1).argsAs<UserInfoRouteArgs>()->invitationId,
            QStringLiteral("ABCDEFGHIJ0123456789"));
  EXPECT_FALSE(prefs->containsKey(key));
  // The mark is taken by the first call, so the join form opens by itself once and not on a later
  // visit to the same activity.
  EXPECT_TRUE(Pending::consumeAutoOpenJoinForm(QStringLiteral("ABCDEFGHIJ0123456789")));
  EXPECT_FALSE(Pending::consumeAutoOpenJoinForm(QStringLiteral("ABCDEFGHIJ0123456789")));
}

TEST_F(RootLogicTest, TheDockFlagsFollowTheMemberDocumentFirstAndTheTabLeavesARemovedWidget) {
  RootLogic& root = make();
  // Nothing stored: Search installed and remembered locally only.
  run(root.loadExploreNavSlot());
  EXPECT_TRUE(root.exploreNavInstalled());
  EXPECT_FALSE(root.staysNavInstalled());
  EXPECT_EQ(prefs->getBool(QStringLiteral("nav_explore_installed_me")), true);
  EXPECT_FALSE(run(store->doc(QStringLiteral("users/me")).get()).exists());

  // A preference alone is copied to the account; the document then wins over the preference.
  prefs->setBool(QStringLiteral("nav_explore_installed_me"), false);
  // The order of the sources, seen step by step: with nothing stored Search counts as installed, a
  // stored preference beats that default, and a member document beats the preference and
  // overwrites it.
  run(root.loadExploreNavSlot());
  EXPECT_FALSE(root.exploreNavInstalled());
  EXPECT_EQ(run(store->doc(QStringLiteral("users/me")).get()).data().value("nav_explore_installed"),
            Value(false));
  ASSERT_TRUE(heldMember);  // and the record in memory says so too
  EXPECT_FALSE(heldMember->navExploreInstalled);
  put("users/me", {{"nav_explore_installed", true}, {"nav_stays_installed", true}});
  run(root.loadExploreNavSlot());
  EXPECT_TRUE(root.exploreNavInstalled());
  EXPECT_TRUE(root.staysNavInstalled());
  EXPECT_EQ(prefs->getBool(QStringLiteral("nav_stays_installed_me")), true);

  // Profile is chosen before Stays so that there is an earlier tab to go back to when the Stays
  // widget is removed.
  root.setTabIndex(RootLogic::Profile);
  root.setTabIndex(RootLogic::Stays);
  root.setDockEditMode(true);
  root.setStaysNavInstalled(false);
  EXPECT_EQ(root.tabIndex(), RootLogic::Profile);
  EXPECT_TRUE(root.dockEditMode());  // removing Stays alone keeps edit mode
  root.setExploreNavInstalled(false);
  EXPECT_FALSE(root.dockEditMode());
  // The setter returns before the document is written, so the stored flag has to be waited for.
  ASSERT_TRUE(settle([&] {
    return run(store->doc(QStringLiteral("users/me")).get()).data().value("nav_stays_installed") ==
           Value(false);
  }));

  // Signed out: only the flag changes.
  uid.reset();
  // Cleared so that the count covers the next change alone; without a user there is no member key
  // to write to.
  prefs->writes = 0;
  root.setFleaNavInstalled(true);
  EXPECT_TRUE(root.fleaNavInstalled());
  EXPECT_EQ(prefs->writes, 0);
}

TEST_F(RootLogicTest, TheActivityChatsDotGoesWhenNothingIsUnread) {
  RootLogic& root = make();
  QSignalSpy changes(&root, &RootLogic::badgesChanged);
  root.setHasUnreadActivityChats(true);
  root.setHasUnreadActivityChats(true);
  root.setHasUnreadActivityChats(false);
  EXPECT_FALSE(root.hasUnreadActivityChats());
  // Three calls but two signals: setting true a second time changes nothing.
  EXPECT_EQ(changes.count(), 2);
}

TEST_F(RootLogicTest, LogoutRunsOnceAtATimeAndEndsOnTheLandingPage) {
  RootLogic& root = make();
  test::LogCapture log;
  // Left running: it is now inside the 100 ms of the sign-out hook. The second call finds it there
  // and finishes at once, without the clock having to move.
  auto first = root.logoutTask();
  run(root.logoutTask());
  EXPECT_TRUE(
      log.contains(QStringLiteral("⚠️ Logout already in progress, ignoring duplicate call")));
  advance(100ms);
  test::await(std::move(first));
  EXPECT_EQ(events, QStringList{"sign out"});
  // The whole stack is replaced, so there is no page of the signed-out member to go back to.
  EXPECT_EQ(router.stackNames(), QStringList{"LandingRoute"});
  EXPECT_EQ(OverlayService::instance().loadingCount(), 0);
}

TEST_F(RootLogicTest, StartReadsThePointsAndTheLoadedFlagsMoveTheTabOffAMissingWidget) {
  put("users/me", {{"reward_points", 7}});
  RootLogic& root = make();
  root.onInit();
  ASSERT_TRUE(settle([&] { return root.rewardPoints() == 7; }));
  root.setStaysNavInstalled(true);
  root.setTabIndex(RootLogic::Profile);
  root.setTabIndex(RootLogic::Stays);
  // The controller's own write of true must have landed first. Arriving after the other device's
  // false, it would undo the removal this test is about.
  ASSERT_TRUE(settle([&] {
    return run(store->doc(QStringLiteral("users/me")).get()).data().value("nav_stays_installed") ==
           Value(true);
  }));
  // Another device removed Stays meanwhile.
  run(store->doc(QStringLiteral("users/me")).update({{"nav_stays_installed", false}}));
  run(root.loadExploreNavSlot());  // the member document says Stays is gone
  EXPECT_FALSE(root.staysNavInstalled());
  EXPECT_EQ(root.tabIndex(), RootLogic::Profile);
}

TEST_F(RootLogicTest, TheExploreSeedOfEverySignInSetsTheSearchWidget) {
  // The service is registered before the controller is built, so the choice published before
  // onInit is there to be found.
  auto& hints = ServiceRegistry::instance().put(std::make_shared<LaunchHintsService>(prefs));
  // The start-up sign-in published the member's choice before the controller started.
  prefs->setBool(LaunchHintsService::exploreNavPrefKey(QStringLiteral("me")), false);
  run(hints.prepareExploreNavSeed(QStringLiteral("me")));
  RootLogic& root = make();
  root.onInit();
  EXPECT_FALSE(root.exploreNavInstalled());

  // Another member who kept Search signs in later in the run.
  prefs->setBool(LaunchHintsService::exploreNavPrefKey(QStringLiteral("ann")), true);
  // The running controller takes up the new seed without another onInit or load.
  run(hints.prepareExploreNavSeed(QStringLiteral("ann")));
  EXPECT_TRUE(root.exploreNavInstalled());
  root.setTabIndex(RootLogic::Explore);
  root.setDockEditMode(true);

  // Then a new member, who starts without it: edit mode ends and the tab leaves Search.
  hints.rememberExploreNavChoice(QStringLiteral("newcomer"));
  EXPECT_FALSE(root.exploreNavInstalled());
  EXPECT_FALSE(root.dockEditMode());
  // No other tab was chosen before Search here, and the tab falls back to Chat.
  EXPECT_EQ(root.tabIndex(), RootLogic::Chat);
}

TEST_F(RootLogicTest, AMemberDocumentThatCannotBeReadLeavesTheDevicesFlagsAndTheRestoredTab) {
  // A cold start of a member who was on the Stays tab last time.
  backend::Accounts::Options cheap;
  // The cheapest hashing keeps creating the account quick; its strength plays no part in this
  // test.
  cheap.hashCost = backend::PasswordHashCost::Minimal;
  auto auth = std::make_shared<platform::auth::Auth>(
      std::make_shared<backend::EmbeddedAuth>(workspace.backendFile(), cheap),
      workspace.profileDir(QStringLiteral("default")) + QStringLiteral("/auth_session"));
  test::await(auth->ready());
  uid = run(auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                                 QStringLiteral("secret-pass-1")))
            .user.uid;
  ServiceRegistry& registry = ServiceRegistry::instance();
  registry.put(std::shared_ptr<platform::Preferences>(prefs));
  auto& restore = registry.put(std::make_shared<SessionRestoreService>(registry, auth));
  // Together these three preferences describe a session to restore: the same member, left just
  // now, on the Stays tab. buildColdStartStack reads them, so they are written before it runs.
  prefs->setString(QString::fromLatin1(SessionRestoreService::kUidKey), *uid);
  prefs->setInt(QString::fromLatin1(SessionRestoreService::kAtKey), clock().nowMillis());
  prefs->setInt(QString::fromLatin1(SessionRestoreService::kTabKey), RootLogic::Stays);
  run(restore.buildColdStartStack());
  // Stores Search as removed and the other two as installed, the opposite of what a member with
  // nothing stored gets for Search and Stays. The flags expected below can therefore only come
  // from these preferences.
  for (const char* kind : {"explore", "stays", "flea"}) {
    prefs->setBool(QStringLiteral("nav_%1_installed_%2").arg(QLatin1String(kind), *uid),
                   QLatin1String(kind) != QLatin1String("explore"));
  }

  // Cut only now, after the account and the preferences are ready, so the read of the member
  // document is what fails.
  connection->offline = true;
  RootLogic& root = make();
  test::LogCapture log;
  run(root.loadExploreNavSlot());
  EXPECT_FALSE(root.exploreNavInstalled());
  EXPECT_TRUE(root.staysNavInstalled());
  EXPECT_TRUE(root.fleaNavInstalled());
  // A failed read must not count as "not installed": that would move the member off the tab that
  // was just restored.
  EXPECT_EQ(root.tabIndex(), RootLogic::Stays);
  EXPECT_TRUE(log.contains(QStringLiteral("loadExploreNavSlot: ")));
}

}  // namespace
}  // namespace mrv
