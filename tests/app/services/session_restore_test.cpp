/*
 * Checks how a launch rebuilds the page stack from a small record in the preferences file, and
 * when that record is kept, trimmed or dropped. The fixture signs in a real member, puts the gated
 * store and the account client in the plugin registry and the preferences in the service registry,
 * then creates the service under test. A test writes a record, directly or through the service's
 * own methods, builds the stack and compares the stack, the recorded room and the pending tab.
 * Timing tests leave the build outstanding on a held read or an unanswered launch query, then move
 * virtual time or open the gate. Both registries outlive a single test, so they are emptied and
 * refilled for each one.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

#include "app/navigation/routes.h"
#include "app/services/services_fixture.h"
#include "app/services/session_restore_service.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "support/forwarding_store_backend.h"

namespace mrv::test {
namespace {

using namespace platform::store;
using Service = SessionRestoreService;

// The embedded store, except that reads of chosen documents can be held until released or
// refused, as a slow or forbidding server would.
class GatedBackend : public ForwardingStoreBackend {
 public:
  using ForwardingStoreBackend::ForwardingStoreBackend;

  QCoro::Task<DocumentData> getDocument(QString path, Source source) override {
    // Noted before refusing or holding, so a read that fails or hangs still counts as an attempt.
    reads.append(path);
    if (refused.contains(path)) throw Error(errc::kPermissionDenied, QStringLiteral("refused"));
    if (held.contains(path)) co_await gate;
    auto read = m_inner->getDocument(path, source);
    co_return co_await std::move(read);
  }

  QStringList reads;
  // Full document paths such as "rooms/r1", matched exactly; the same goes for `refused`, which is
  // looked at first when a path is in both.
  QSet<QString> held;
  QSet<QString> refused;
  // One gate serves all held paths, so completing it releases them together.
  Completer<> gate;
};

// A member signed in to the real account service, the real store and a preferences file on a
// fresh backend, registered where the app finds them, and virtual time.
class SessionRestoreTest : public ServicesTest {
 protected:
  SessionRestoreTest()
      : auth(authClient(accounts, workspace)),
        gated(std::make_shared<GatedBackend>(backend)),
        gatedStore(std::make_shared<DocumentStore>(gated)),
        prefs(std::make_shared<platform::FilePreferences>(
            workspace.path(QStringLiteral("prefs.json")))) {
    await(auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                               QStringLiteral("secret-123")));
    // Creating the account also signs it in, which is what makes currentUser() usable here.
    me = auth->currentUser()->uid;

    // The base fixture has already registered an ungated store; it has to be replaced before the
    // service is created, or reads would bypass the gate.
    PluginRegistry::instance().clear();
    PluginRegistry::instance().registrar(QStringLiteral("document_store")).provide(gatedStore);
    PluginRegistry::instance().registrar(QStringLiteral("auth")).provide(auth);
    models::resetGlobalReferences();

    ServiceRegistry::instance().reset();
    ServiceRegistry::instance().put<platform::Preferences>(prefs);
    restart();
  }
  ~SessionRestoreTest() override { ServiceRegistry::instance().reset(); }

  // A new run: the values that are not stored start over.
  void restart() { restore = std::make_unique<Service>(ServiceRegistry::instance()); }

  // Writes the keys straight into the preferences, so a record can belong to another member or
  // carry any time, which the service's own methods would not produce. The tab is fixed at 3, the
  // value the tests later expect as the pending tab. Passing nullopt leaves the room key as it was
  // rather than removing it.
  void writeRecord(const QString& uid, qint64 atMillis,
                   std::optional<QString> roomId = QStringLiteral("r1")) {
    prefs->setString(QString::fromLatin1(Service::kUidKey), uid);
    prefs->setInt(QString::fromLatin1(Service::kAtKey), atMillis);
    prefs->setInt(QString::fromLatin1(Service::kTabKey), 3);
    if (roomId) prefs->setString(QString::fromLatin1(Service::kRoomIdKey), *roomId);
  }
  // A room with an owner, participants and a creation time; rows that need an unreadable room
  // write the document themselves and leave some of these out.
  void putRoom(const QString& id, const QString& owner, const QStringList& participants) {
    await(gatedStore->doc(QStringLiteral("rooms/") + id)
              .set(MapValue{{"owner_id", owner},
                            {"participants", Value(participants)},
                            {"created_at", Timestamp{1'700'000'000, 0}}}));
  }
  std::optional<QString> recordedRoom() const {
    return prefs->getString(QString::fromLatin1(Service::kRoomIdKey));
  }

  // The room ids of the chat rooms above the root (a route of another kind, or one with a target
  // message, shows by name); "-" for a stack that does not start at the root.
  static QStringList describe(const QList<PageRoute>& stack) {
    QStringList out;
    // Returning "-" keeps a malformed stack distinct from the empty list, which stands for the
    // root alone.
    if (stack.isEmpty() || stack.first().name() != QLatin1String(RootRoute::kName))
      return {QStringLiteral("-")};
    for (const PageRoute& route : stack.mid(1)) {
      const auto* args = route.argsAs<ChatRoomRouteArgs>();
      out.append(args && !args->targetMessageId ? args->room.id.value_or(QString()) : route.name());
    }
    return out;
  }

  // A stack build left running at its first wait, so that a test can move virtual time or act
  // while it is outstanding; `stack` is set once it has finished.
  struct Pending {
    // Empty while the build is outstanding, so has_value() doubles as the finished flag.
    std::optional<QList<PageRoute>> stack;
    QCoro::Task<> runner;
  };
  std::unique_ptr<Pending> startStack() {
    // On the heap because the running coroutine writes through a reference to `stack`; the address
    // must not change when the owner is returned to the test.
    auto pending = std::make_unique<Pending>();
    // The service and the result go in as parameters, not captures: the lambda object is a
    // temporary, and captures would dangle once the coroutine resumed after it was gone.
    pending->runner = [](Service& restore, std::optional<QList<PageRoute>>& out) -> QCoro::Task<> {
      out = co_await restore.buildColdStartStack();
    }(*restore, pending->stack);
    // A bounded number of event rounds lets queued continuations run; awaiting the runner here
    // would block on a gate that the test has yet to open.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    return pending;
  }
  // Hides the base fixture's advance(), which moves the clock without processing events; here the
  // continuations of expired timers get a chance to run before the test looks.
  void advance(Millis by) {
    fakeClock.advance(by);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  std::shared_ptr<platform::auth::Auth> auth;
  std::shared_ptr<GatedBackend> gated;
  std::shared_ptr<DocumentStore> gatedStore;
  std::shared_ptr<platform::FilePreferences> prefs;
  QString me;
  std::unique_ptr<Service> restore;
};

TEST_F(SessionRestoreTest, ColdStartStackTable) {
  const qint64 now = fakeClock.nowMillis();
  // The LL suffix matters: a year is 31,536,000,000 ms, which does not fit in 32 bits.
  const qint64 yearAgo = now - 365LL * 24 * 3600 * 1000;
  struct Row {
    const char* what;
    std::function<void()> arrange;
    QStringList stackAfterRoot;
    // Whether the room key is still present afterwards. A room found unusable is forgotten, while
    // one merely passed over for a link or notification stays recorded.
    bool roomKept;
    // The tab is restored independently of the room: 3 even where the room fails, and nothing
    // where the record itself is not accepted.
    std::optional<int> pendingTab;
  };
  const QStringList member{QStringLiteral("r1")};
  const QStringList rootOnly{};
  const QList<Row> rows = {
      {"participant, a year-old record",
       [&] {
         writeRecord(me, yearAgo);
         putRoom("r1", "o", {"o", me});
       },
       member, true, 3},
      {"owner only",
       [&] {
         writeRecord(me, now);
         // The member is missing from the participants, so ownership alone has to be enough.
         putRoom("r1", me, {"o"});
       },
       member, true, 3},
      {"record from a later clock",
       [&] {
         writeRecord(me, now + 60'000);
         putRoom("r1", "o", {me});
       },
       member, true, 3},
      {"member left the room",
       [&] {
         writeRecord(me, now);
         putRoom("r1", "o", {"o"});
       },
       rootOnly, false, 3},
      {"room deleted", [&] { writeRecord(me, now); }, rootOnly, false, 3},
      {"unreadable room",
       [&] {
         writeRecord(me, now);
         // The member is a participant, but the owner and creation time are missing, so the room
         // cannot be restored and its id is dropped.
         await(gatedStore->doc("rooms/r1").set(MapValue{{"participants", Value(QStringList{me})}}));
       },
       rootOnly, false, 3},
      {"room without data",
       [&] {
         writeRecord(me, now);
         await(gatedStore->doc("rooms/r1").set(MapValue{}));
       },
       rootOnly, false, 3},
      {"read refused",
       [&] {
         writeRecord(me, now);
         putRoom("r1", "o", {me});
         gated->refused.insert("rooms/r1");
       },
       rootOnly, false, 3},
      {"record of another member",
       [&] {
         writeRecord("someone-else", now);
         putRoom("r1", "o", {me});
       },
       rootOnly, true, std::nullopt},
      {"record without a time",
       [&] {
         writeRecord(me, now);
         prefs->remove(Service::kAtKey);
         putRoom("r1", "o", {me});
       },
       rootOnly, true, std::nullopt},
      {"no room recorded", [&] { writeRecord(me, now, std::nullopt); }, rootOnly, false, 3},
      {"empty room id", [&] { writeRecord(me, now, QString()); }, rootOnly, true, 3},
      {"pending notification room",
       [&] {
         writeRecord(me, now);
         putRoom("r1", "o", {me});
         prefs->setString("pending_notification_roomId", "r2");
       },
       rootOnly, true, 3},
      {"pending notification id",
       [&] {
         writeRecord(me, now);
         putRoom("r1", "o", {me});
         prefs->setString("pending_notification_id", "n1");
       },
       rootOnly, true, 3},
      {"opened by a link",
       [&] {
         writeRecord(me, now);
         putRoom("r1", "o", {me});
         restore->setExternalLaunchIntent();
       },
       rootOnly, true, 3},
      {"launched by a notification",
       [&] {
         writeRecord(me, now);
         putRoom("r1", "o", {me});
         restore->setLaunchedByNotification([]() -> QCoro::Task<bool> { co_return true; });
       },
       rootOnly, true, 3},
      {"launch details fail",
       [&] {
         writeRecord(me, now);
         putRoom("r1", "o", {me});
         restore->setLaunchedByNotification([]() -> QCoro::Task<bool> {
           throw Error(errc::kUnavailable, QStringLiteral("no details"));
           // Never reached, but it makes the lambda a coroutine, so the error arrives through the
           // task instead of being thrown by the call itself.
           co_return true;
         });
       },
       member, true, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    prefs->clear();
    // Also what sets up the "room deleted" row, which writes a record and no room.
    await(gatedStore->doc("rooms/r1").remove());
    gated->refused.clear();
    // Has to come before arrange(): the link and notification rows set state on the service
    // object, and a restart afterwards would discard it.
    restart();
    row.arrange();

    EXPECT_EQ(describe(await(restore->buildColdStartStack())), row.stackAfterRoot);
    EXPECT_EQ(recordedRoom().has_value(), row.roomKept);
    EXPECT_EQ(restore->pendingRestoreTab(), row.pendingTab);
  }
}

// The room id comes from the preferences file, which anything on the machine may have written:
// one that names no single room is never read, and the launch shows the root alone.
TEST_F(SessionRestoreTest, AHostileRecordedRoomIdIsNeverRead) {
  const QString hostile[] = {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("r1/x"),
                             QStringLiteral("../users/") + me, QString(1501, QLatin1Char('r'))};
  for (const QString& roomId : hostile) {
    SCOPED_TRACE(roomId.left(20).toStdString());
    prefs->clear();
    // Drops reads left from the previous id, so the check below concerns this id alone.
    gated->reads.clear();
    restart();
    writeRecord(me, fakeClock.nowMillis(), roomId);
    EXPECT_EQ(describe(await(restore->buildColdStartStack())), QStringList());
    // The stack alone would prove little, since a read that finds no room also ends at the root;
    // the empty list shows that no read was tried.
    EXPECT_TRUE(gated->reads.isEmpty()) << gated->reads.join(' ').left(200).toStdString();
  }
}

TEST_F(SessionRestoreTest, SignedOutOrWithoutAStoreNothingIsRecordedOrRestored) {
  await(auth->signOut());
  restore->markBackgrounded();
  restore->recordTab(2);
  restore->recordRoomOpened(QStringLiteral("r1"));
  EXPECT_TRUE(prefs->keys().isEmpty());
  // Written behind the service's back, so a valid record exists and being signed out is the only
  // reason left to ignore it.
  writeRecord(me, fakeClock.nowMillis());
  EXPECT_FALSE(restore->canSkipSplash());
  EXPECT_EQ(describe(await(restore->buildColdStartStack())), QStringList());

  await(auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                         QStringLiteral("secret-123")));
  // Signing in again makes the same record usable, so the refusals after the next line come from
  // the missing preferences and not from a bad record.
  ASSERT_TRUE(restore->canSkipSplash());
  // The existing service notices the removal, so it must look the preferences up when needed
  // rather than hold on to them.
  ServiceRegistry::instance().remove<platform::Preferences>();
  EXPECT_FALSE(restore->canSkipSplash());
  EXPECT_EQ(describe(await(restore->buildColdStartStack())), QStringList());
  EXPECT_FALSE(restore->pendingRestoreTab().has_value());
  await(restore->clear());
  await(restore->prepareForLaunch(QStringLiteral("42")));
  // The test's own pointer still sees the file: user, time, tab and room. Neither clear() nor the
  // build marker of prepareForLaunch() reached it.
  EXPECT_EQ(prefs->keys().size(), 4);
}

TEST_F(SessionRestoreTest, RecordOperationsWriteTheRecordOfTheSignedInMember) {
  EXPECT_FALSE(restore->canSkipSplash());
  restore->markBackgrounded();
  // Literal key names pin the stored format; writeRecord() uses the service's constants and would
  // follow a rename unnoticed.
  EXPECT_EQ(prefs->getString("session_restore_uid"), me);
  EXPECT_EQ(prefs->getInt("session_restore_at"), fakeClock.nowMillis());
  EXPECT_TRUE(restore->canSkipSplash());

  // Time has to move, or the check below could not tell a renewed timestamp from the one
  // markBackgrounded() wrote.
  fakeClock.advance(std::chrono::seconds(5));
  restore->recordTab(4);
  EXPECT_EQ(prefs->getInt("session_restore_tab"), 4);
  EXPECT_EQ(prefs->getInt("session_restore_at"), fakeClock.nowMillis());

  restore->recordRoomOpened(QString());
  EXPECT_FALSE(recordedRoom().has_value());
  restore->recordRoomOpened(QStringLiteral("r1"));
  restore->recordRoomOpened(QStringLiteral("r2"));
  EXPECT_EQ(recordedRoom(), QStringLiteral("r2"));
  // Closing the older room, or none, keeps the newer one.
  restore->recordRoomClosed(QStringLiteral("r1"));
  restore->recordRoomClosed(std::nullopt);
  EXPECT_EQ(recordedRoom(), QStringLiteral("r2"));
  restore->recordRoomClosed(QStringLiteral("r2"));
  EXPECT_FALSE(recordedRoom().has_value());

  restore->recordRoomOpened(QStringLiteral("r3"));
  prefs->setString("session_restore_build", "7");
  prefs->setString("unrelated", "x");
  await(restore->clear());
  // clear() removes the record's own keys and leaves both the build marker and foreign entries.
  EXPECT_EQ(prefs->keys(), (QStringList{"session_restore_build", "unrelated"}));
  EXPECT_FALSE(restore->canSkipSplash());
}

TEST_F(SessionRestoreTest, PrepareForLaunchClearsTheRecordOnlyForAnotherBuild) {
  struct Row {
    const char* what;
    // Typed, so that the number 42 and the text "42" are different rows; the number counts as
    // another build.
    std::optional<platform::PrefValue> storedBuild;
    bool recordKept;
  };
  const QList<Row> rows = {
      {"first launch ever", std::nullopt, true},
      {"same build", platform::PrefValue(QStringLiteral("42")), true},
      {"another build", platform::PrefValue(QStringLiteral("41")), false},
      {"a build stored as a number", platform::PrefValue(qint64(42)), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    prefs->clear();
    writeRecord(me, fakeClock.nowMillis());
    if (row.storedBuild) prefs->setValue("session_restore_build", *row.storedBuild);

    await(restore->prepareForLaunch(QStringLiteral("42")));
    EXPECT_EQ(restore->canSkipSplash(), row.recordKept);
    EXPECT_EQ(recordedRoom().has_value(), row.recordKept);
    EXPECT_EQ(prefs->containsKey("session_restore_tab"), row.recordKept);
    // Holds in each row: the marker is written when absent and replaced when it differs in value
    // or type.
    EXPECT_EQ(prefs->getString("session_restore_build"), QStringLiteral("42"));
  }
}

TEST_F(SessionRestoreTest, RoomReadIsBoundToThreeSeconds) {
  writeRecord(me, fakeClock.nowMillis());
  putRoom("r1", "o", {me});
  gated->held.insert("rooms/r1");

  auto pending = startStack();
  // One millisecond short of the limit the build must still be waiting; the next one, at 3000 ms,
  // ends it.
  advance(Millis(2999));
  EXPECT_FALSE(pending->stack.has_value());
  advance(Millis(1));
  ASSERT_TRUE(pending->stack.has_value());
  EXPECT_EQ(describe(*pending->stack), QStringList());
  // A timeout is treated like a failed read, so the room is also forgotten.
  EXPECT_FALSE(recordedRoom().has_value());
  // The late answer lands before the next read of the same worker; let it arrive harmlessly.
  gated->held.clear();
  gated->gate.complete();
  await(gatedStore->doc(QStringLiteral("rooms/r1")).get());
}

TEST_F(SessionRestoreTest, ALinkArrivingWhileTheRoomIsReadWins) {
  writeRecord(me, fakeClock.nowMillis());
  putRoom("r1", "o", {me});
  gated->held.insert("rooms/r1");

  auto pending = startStack();
  // The build is already waiting on the room, which is readable and would be restored; the intent
  // therefore has to be considered again after the read.
  restore->setExternalLaunchIntent();
  gated->gate.complete();
  await(std::move(pending->runner));
  EXPECT_EQ(describe(*pending->stack), QStringList());
  EXPECT_EQ(recordedRoom(), QStringLiteral("r1"));
}

TEST_F(SessionRestoreTest, ARoomOpenedWhileAFailedReadWasOutstandingStaysRecorded) {
  writeRecord(me, fakeClock.nowMillis());
  // No room document is written, so the read finds nothing once released and the service goes on
  // to forget r1.
  gated->held.insert("rooms/r1");

  auto pending = startStack();
  restore->recordRoomOpened(QStringLiteral("r2"));
  gated->gate.complete();
  await(std::move(pending->runner));
  EXPECT_EQ(describe(*pending->stack), QStringList());
  // Forgetting must apply to the id that was read, not to whatever is recorded by then.
  EXPECT_EQ(recordedRoom(), QStringLiteral("r2"));
}

TEST_F(SessionRestoreTest, LaunchDetailsThatNeverAnswerCountAsNoNotificationAfterOneSecond) {
  writeRecord(me, fakeClock.nowMillis());
  putRoom("r1", "o", {me});
  Completer<bool> never;
  restore->setLaunchedByNotification([never]() { return never.task(); });

  auto pending = startStack();
  advance(Millis(999));
  EXPECT_FALSE(pending->stack.has_value());
  advance(Millis(1));
  // After the launch query times out the room still has to be read from the store, so the runner
  // is awaited instead of checked at once.
  await(std::move(pending->runner));
  EXPECT_EQ(describe(*pending->stack), QStringList{QStringLiteral("r1")});
  // Taking the tab hands it out once and clears it, unlike pendingRestoreTab(), which only looks.
  EXPECT_EQ(restore->takePendingRestoreTab(), 3);
  EXPECT_FALSE(restore->pendingRestoreTab().has_value());
}

}  // namespace
}  // namespace mrv::test
