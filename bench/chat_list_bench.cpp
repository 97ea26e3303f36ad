// The chat list's and the pushes' figures: BENCH <name> <value> <unit>.
//
// chat.list_open_500_rooms_ms  the chat tab of a member in 500 rooms, each with a message, from
//                              making its page to the first frame drawn with every room's row and
//                              the strip of friends with activities (median of 9 openings)
// chat.list_open_2000_rooms_ms the same in 2,000 rooms
// chat.list_open_5000_rooms_ms the same in 5,000 rooms: the cost should follow what is drawn, not
//                              how many rooms the member is in
// push.end_to_end_ms           from the commit of a member's chat message to the notification
//                              request on the other member's desktop bus: the backend's job, the
//                              push queue, the receiving app's messaging service and its D-Bus
//                              call to a notification server on a private bus (median of 15)
//
// Both run in this process on Qt's offscreen platform with the software renderer, against a
// backend file of their own and the real clock.
#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <memory>

#include "app/models/record/global_references.h"
#include "app/pages/inbox/inbox_logic.h"
#include "app/pages/root/children/chats/chat_logic.h"
#include "app/pages/root/children/chats/friends_with_activity.h"
#include "app/services/notifications/messaging_service.h"
#include "app/theme/fonts.h"
#include "app/theme/system_appearance.h"
#include "app/theme/theme.h"
#include "backend/access_rules.h"
#include "backend/accounts.h"
#include "backend/jobs/job_runner.h"
#include "backend/push_queue.h"
#include "backend/sqlite_backend.h"
#include "bench_report.h"
#include "bench_views.h"
#include "engine/clock.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "notification_server.h"
#include "platform/caller_identity.h"
#include "platform/messaging/push_messaging.h"
#include "platform/notifications/dbus_notifications.h"
#include "platform/store/document_store.h"
#include "support/tasks.h"

using namespace mrv;
using namespace mrv::platform::store;

namespace {

constexpr int kListRuns = 9;
constexpr int kPushRuns = 15;
constexpr auto kMember = "bob";
// The seeding and the frame test in openListOnce both use this count. It must stay within the
// first 500 rooms, because the user documents of peer0 to peer11 come from seedRooms.
constexpr int kStripFriends = 12;

// Counts back from the engine's clock at the moment of the call, in microseconds: timestamp(60)
// lies 60,000,000 of them in the past.
Value timestamp(qint64 secondsAgo) {
  return Value(Timestamp::fromMicros(mrv::clock().nowMicros() - secondsAgo * 1'000'000));
}

// Adds the member's rooms numbered [from, to) (each with one message and its peer).
void seedRooms(DocumentStore& store, int from, int to) {
  // Both bounds must be multiples of 100, since the inner loop fills a whole hundred without
  // looking at the upper bound. From 500 to 2,000 this makes 15 batches of 300 documents each.
  for (int start = from; start < to; start += 100) {
    WriteBatch batch = store.batch();
    for (int i = start; i < start + 100; ++i) {
      const QString peer = QStringLiteral("peer%1").arg(i);
      const QString room = QStringLiteral("rooms/r%1").arg(i);
      batch.set(store.doc(room), {{"owner_id", kMember},
                                  {"participants", Value::array({kMember, peer})},
                                  {"created_at", timestamp(100'000)},
                                  {"updated_at", timestamp(i * 60)},
                                  {"deleted_at", nullptr},
                                  {"last_message_id", "m"}});
      batch.set(store.doc(room + QStringLiteral("/messages/m")),
                {{"sender_id", peer},
                 {"type", "text"},
                 {"content", QStringLiteral("Message %1").arg(i)},
                 {"status", "sent"},
                 {"created_at", timestamp(i * 60)}});
      batch.set(store.doc(QStringLiteral("users/") + peer),
                {{"username", QStringLiteral("Member %1").arg(i)}});
    }
    // Waits for each hundred to be stored before the next batch starts, so the rooms are all there
    // when the function returns.
    mrv::test::await(batch.commit());
  }
}

// Twelve friends of the member, each hosting a scheduled activity shared with every friend: the
// strip above the rooms shows them.
void seedFriendsWithActivities(DocumentStore& store) {
  WriteBatch batch = store.batch();
  for (int i = 0; i < kStripFriends; ++i) {
    const QString peer = QStringLiteral("peer%1").arg(i);
    batch.set(store.doc(QStringLiteral("friends/f%1").arg(i)),
              {{"users", Value::array({kMember, peer})},
               {"friendship_kind", "friend"},
               {"created_at", timestamp(1000)}});
    batch.set(store.doc(QStringLiteral("activities/a%1").arg(i)),
              {{"uid", peer},
               {"name", QStringLiteral("Activity %1").arg(i)},
               {"state", "scheduled"},
               {"groups", Value::array({"all"})},
               {"created_at", timestamp(i * 60)}});
  }
  mrv::test::await(batch.commit());
}

// Returns the milliseconds of one opening. The window is made and shown before the timer starts,
// so its cost stays out, while building the logic and its first reads count. The store must hold
// exactly the given number of rooms for the member, or the wait below does not end.
double openListOnce(QQmlEngine& engine, const std::shared_ptr<DocumentStore>& store, int rooms) {
  QQuickWindow window;
  window.resize(430, 880);
  window.show();
  QElapsedTimer timer;
  timer.start();
  ChatLogic::Dependencies deps;
  deps.store = store;
  deps.uid = QString::fromLatin1(kMember);
  auto& logic = ServiceRegistry::instance().put(std::make_shared<ChatLogic>(std::move(deps)));
  std::unique_ptr<QObject> page = bench::openPage(engine, window, "ChatPage");
  bool drawn = false;
  // The test runs when a frame has been swapped, not when the models change, so the time includes
  // drawing. Rooms and strip load separately, and a frame that has only one of them complete does
  // not count.
  const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
    if (logic.chats()->rowCount() == rooms &&
        logic.friendsWithActivity()->unviewed().size() == kStripFriends)
      drawn = true;
  });
  while (!drawn) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // Asks for another frame on every turn. Without it a still scene would stop swapping frames
    // and the test above would no longer run.
    window.update();
  }
  // Read before the teardown, which is therefore not measured.
  const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  // The handler holds references to the logic and to a local flag, so it is cut off before either
  // goes away. The page is then destroyed ahead of the logic it was opened on, and the next
  // opening has to build both anew.
  QObject::disconnect(connection);
  page.reset();
  ServiceRegistry::instance().remove<ChatLogic>();
  QCoreApplication::processEvents();
  return elapsed;
}

// Creates the account in the backend file and returns its uid with an ID token. The uid is the one
// the account was given, not the name passed in, which is why the documents below are built from
// ann.uid and bob.uid. The minimal hash cost keeps the password work short.
platform::Caller enrol(const QString& file, const QString& name) {
  backend::Accounts accounts(file, {backend::PasswordHashCost::Minimal, {}});
  const auto session = accounts.createUserWithEmail(
      name + QStringLiteral("@example.com"), QStringLiteral("secret-1"), mrv::clock().nowMicros());
  return {session.user.uid, accounts.getIdToken(session.token, mrv::clock().nowMicros()).token};
}

// Opens a connection of its own that acts as the caller under the built-in access rules. The plain
// server store in pushRuns is given only the file, and is used for setting up.
std::shared_ptr<DocumentStore> connectionOf(const QString& file, const platform::Caller& caller) {
  return std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
      file, std::make_shared<platform::FixedCallerIdentity>(caller),
      backend::AccessRules::builtIn()));
}

QList<double> pushRuns(const QString& folder) {
  const QString file = folder + QStringLiteral("/push.sqlite");
  const platform::Caller ann = enrol(file, QStringLiteral("ann"));
  const platform::Caller bob = enrol(file, QStringLiteral("bob"));
  DocumentStore server(std::make_shared<backend::SqliteBackend>(file));
  mrv::test::await(server.doc(QStringLiteral("users/") + ann.uid).set({{"username", "Ann"}}));
  mrv::test::await(server.doc(QStringLiteral("rooms/d1"))
                       .set({{"owner_id", ann.uid},
                             {"participants", Value::array({ann.uid, bob.uid})},
                             {"created_at", timestamp(0)},
                             {"deleted_at", nullptr}}));
  // The bus is declared before the notification server that connects to it, so it is also
  // destroyed after it.
  test::PrivateBus bus;
  test::NotificationServer desktop(bus.address());
  if (!desktop.registered()) {
    std::fprintf(stderr, "no private D-Bus session bus\n");
    std::exit(1);
  }
  auto push = std::make_shared<platform::messaging::PushMessaging>(
      std::make_shared<backend::PushQueue>(file),
      std::make_shared<platform::FixedCallerIdentity>(bob), folder + QStringLiteral("/bob"));
  const QString token = mrv::test::await(push->getToken());
  const auto bobs = connectionOf(file, bob);
  // The token has to be stored before the first message is sent. It goes in over bob's own
  // connection, as his app would write it.
  mrv::test::await(
      bobs->doc(QStringLiteral("secrets/") + bob.uid).set({{"web_notification_token", token}}));
  MessagingDependencies deps;
  deps.push = push;
  deps.notifications = std::make_shared<platform::notifications::DBusNotifications>(bus.address());
  deps.store = bobs;
  // Copies the uid into the function, so it does not depend on the local variable, and it reports
  // bob as signed in throughout.
  deps.uid = [uid = bob.uid]() -> std::optional<QString> { return uid; };
  MessagingService messaging(std::move(deps));
  // The receiving side is set up completely before the jobs start, so that the first message
  // already finds a listener.
  mrv::test::await(messaging.setupNotifications());
  backend::JobRunner jobs(file);
  jobs.start();
  // One pass of the jobs is awaited here, so that work left by the setup writes does not fall into
  // a timed run.
  mrv::test::await(jobs.runOnce());
  const auto anns = connectionOf(file, ann);

  QList<double> runs;
  // Makes 16 passes: pass 0 is dropped below and passes 1 to 15 give the 15 figures.
  for (int i = 0; i <= kPushRuns; ++i) {
    // Arrival is seen as growth of this list, so the count is taken before the message is written.
    const qsizetype before = desktop.shown.size();
    QElapsedTimer timer;
    // Started before the write, so the commit of the message is part of the figure.
    timer.start();
    mrv::test::await(anns->collection(QStringLiteral("rooms/d1/messages"))
                         .add({{"sender_id", ann.uid},
                               {"type", "text"},
                               {"content", QStringLiteral("Message %1").arg(i)},
                               {"status", "sent"},
                               {"created_at", timestamp(0)}}));
    while (desktop.shown.size() == before && timer.elapsed() < 10'000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    // The wait ends either on arrival or after ten seconds, so the count is looked at again. A
    // lost push ends the program with status 1 instead of adding a ten-second figure to the
    // median.
    if (desktop.shown.size() == before) {
      std::fprintf(stderr, "push %d never reached the desktop\n", i);
      std::exit(1);
    }
    if (i > 0) runs.append(static_cast<double>(timer.nsecsElapsed()) / 1e6);  // 0 warms up
  }
  return runs;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the application object, because Qt chooses its platform plugin while
  // constructing it.
  bench::drawOffscreenInSoftware();
  QGuiApplication app(argc, argv);
  QTemporaryDir folder;
  auto store = bench::useStoreAndLightTheme(folder.filePath(QStringLiteral("backend.sqlite")));
  InboxLogic::Dependencies inbox;
  inbox.store = store;
  // Reports the member at once and returns an empty subscription, as the member does not change
  // during the run.
  inbox.followMember = [](std::function<void(std::optional<QString>)> tell) {
    tell(QString::fromLatin1(kMember));
    return Subscription();
  };
  // One InboxLogic serves all openings; openListOnce removes only its own ChatLogic.
  ServiceRegistry::instance().put(std::make_shared<InboxLogic>(std::move(inbox)),
                                  PutOptions{.permanent = true});

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral(MAROVINE_QML_DIR));
  // The hosts' user documents are still absent here. The first seedRooms call writes them before
  // any page opens.
  seedFriendsWithActivities(*store);
  int seeded = 0;
  // The sizes must rise, because each step adds only the missing rooms to the same store: 0 to
  // 500, then 500 to 2,000, then 2,000 to 5,000.
  for (const auto& [rooms, name] : {std::pair{500, "chat.list_open_500_rooms_ms"},
                                    {2000, "chat.list_open_2000_rooms_ms"},
                                    {5000, "chat.list_open_5000_rooms_ms"}}) {
    seedRooms(*store, seeded, rooms);
    seeded = rooms;
    openListOnce(engine, store, rooms);  // warm-up: QML types, fonts, the backend's caches
    QList<double> runs;
    for (int i = 0; i < kListRuns; ++i) runs.append(openListOnce(engine, store, rooms));
    bench::report(name, bench::median(runs), "ms");
  }

  // The pushes use push.sqlite in the same folder, so the 5,000 rooms above are not in their
  // backend.
  bench::report("push.end_to_end_ms", bench::median(pushRuns(folder.path())), "ms");
  ServiceRegistry::instance().reset();
  models::resetGlobalReferences();
  PluginRegistry::instance().clear();
  return 0;
}
