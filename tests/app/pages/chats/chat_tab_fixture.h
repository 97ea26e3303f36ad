/*
 * Seeds a store file with rooms and messages, registers chat and inbox logic over it, and shows
 * QML whose pages can be captured as pictures. Seed data goes in through one store, while the
 * logic gets Bob's own connection to the same file. The chat logic's callbacks leave their traces
 * in lists on the fixture, which a test reads back afterwards. A scene must be loaded before the
 * page check or the captures, since both use the harness it creates.
 */
#pragma once

#include <QAbstractItemModel>
#include <QImage>
#include <QQuickItem>
#include <QUrl>
#include <cmath>

#include "app/look_and_feel_fixture.h"
#include "app/models/activity.h"
#include "app/models/person.h"
#include "app/models/room.h"
#include "app/navigation/routes.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/inbox/inbox_list_model.h"
#include "app/pages/inbox/inbox_logic.h"
#include "app/pages/root/children/chats/chat_list_model.h"
#include "app/pages/root/children/chats/chat_logic.h"
#include "app/pages/root/root_logic.h"
#include "app/pages/router/marovine_router.h"
#include "backend/access_rules.h"
#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/sqlite_backend.h"
#include "backend/steps/verified_friend_points_steps.h"
#include "backend/store_fixture.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/auth/auth_caller_identity.h"
#include "platform/caller_identity.h"
#include "platform/functions/callable_functions.h"
#include "support/animation_clock.h"
#include "support/qml_harness.h"
#include "support/scene_graph_run.h"
#include "support/tasks.h"

namespace mrv {

using namespace platform::store;

// Bob's chat tab on his own connection, on a backend file where Ann, Bob and Carl have accounts.
class ChatTabTest : public test::LookAndFeelTest, protected test::TaskHelpers {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    ann = backend::test::enrolMember(workspace.backendFile(), QStringLiteral("ann"));
    bob = backend::test::enrolMember(workspace.backendFile(), QStringLiteral("bob"));
    carl = backend::test::enrolMember(workspace.backendFile(), QStringLiteral("carl"));
    // Needs Bob's caller, so it follows his enrolment; the profiles below likewise need the uids
    // of Ann and Carl.
    connection = backend::test::memberStore(workspace.backendFile(), bob);
    put("users/" + ann.uid, {{"username", "Ann Lee"}});
    put("users/" + carl.uid, {{"username", "Carl Ortiz"}});
  }
  void TearDown() override {
    // The scene goes first, while everything the base class set up is still standing.
    harness.reset();
    LookAndFeelTest::TearDown();
  }

  void put(const QString& path, const MapValue& data) { run(store.doc(path).set(data)); }
  // Minutes of the test's story, all before the fake now.
  static Value at(int minute) {
    // Minute 1000 is the fake clock's start: `at(940)` is an hour before it and `at(0)` is 1000
    // minutes before. The widening to qint64 matters, as 1000 minutes are 60,000,000,000
    // microseconds, too many for a 32-bit int.
    minute -= 1000;
    return Value(
        Timestamp::fromMicros(FakeClock::kDefaultStartMicros + qint64(minute) * 60'000'000));
  }
  // Same scale as `at`, for fields or expectations that hold the time as text.
  static QString iso(int minute) {
    minute -= 1000;
    return DateTime::fromMicros(FakeClock::kDefaultStartMicros + qint64(minute) * 60'000'000, true)
        .toIsoString();
  }
  // A room of Bob's with one message, last active at `minute`.
  void room(const QString& id, const QString& peer, int minute, const QString& sender,
            const QString& text, const MapValue& extra = {}) {
    // Creation is fixed at minute 0, so `minute` should not be negative, or the room would be
    // active before it existed.
    MapValue data{{"owner_id", bob.uid},   {"participants", Value::array({bob.uid, peer})},
                  {"created_at", at(0)},   {"updated_at", at(minute)},
                  {"deleted_at", nullptr}, {"last_message_id", "m-" + id}};
    for (const auto& [key, value] : extra) data.insert(key, value);
    put("rooms/" + id, data);
    // A second, separate write: until it is done, the room's `last_message_id` names a message
    // that does not exist yet. For room "a" that id is "m-a".
    put("rooms/" + id + "/messages/m-" + id, {{"sender_id", sender},
                                              {"type", "text"},
                                              {"content", text},
                                              {"status", "sent"},
                                              {"created_at", at(minute)}});
  }

  // The app's own wiring of what `wired` sets, and test hooks for the rest.
  ChatLogic& registerLogic(const std::function<void(ChatLogic::Dependencies&)>& wired = {}) {
    ChatLogic::Dependencies deps;
    deps.store = connection;
    deps.uid = bob.uid;
    deps.openRoom = [this](models::Room room) { opened.append(room.id.value_or(QString())); };
    // The `co_return` makes this a coroutine, so the error reaches whoever awaits the task instead
    // of being thrown at the call. `failLeave` is read on each call, and a test can therefore
    // switch it after registering.
    deps.leaveActivity = [this](models::Activity) -> QCoro::Task<> {
      if (failLeave) throw Error(errc::kFailedPrecondition, QStringLiteral("The host left first"));
      co_return;
    };
    // A copy taken before `wired` runs: a test that replaces `leaveActivity` there still has this
    // default for cancelling, unless it replaces both.
    deps.cancelActivity = deps.leaveActivity;
    deps.showError = [this](QString text) { errors.append(text); };
    // Last, so that a test can override any default above before the dependencies are moved into
    // the logic.
    if (wired) wired(deps);
    return ServiceRegistry::instance().put(std::make_shared<ChatLogic>(std::move(deps)));
  }
  InboxLogic& registerInbox(
      std::function<QCoro::Task<>(models::Notification)> acceptJoinRequest = {}) {
    InboxLogic::Dependencies deps;
    deps.store = connection;
    deps.preferences = std::make_shared<test::MemoryPreferences>();
    // Reports Bob at once, during the call, and never again; the subscription returned is an empty
    // one. The uid is captured by value, so this callback does not reach back into the fixture.
    deps.followMember = [uid = bob.uid](std::function<void(std::optional<QString>)> tell) {
      tell(uid);
      return Subscription();
    };
    deps.acceptJoinRequest = std::move(acceptJoinRequest);
    return ServiceRegistry::instance().put(std::make_shared<InboxLogic>(std::move(deps)),
                                           PutOptions{.permanent = true});
  }
  // Room ids from the top row down. It takes the general model type, but the model must answer to
  // ChatListModel's roles.
  static QStringList order(const QAbstractItemModel& model) {
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
      ids.append(model.data(model.index(row, 0), ChatListModel::RoomIdRole).toString());
    return ids;
  }
  // The unread subset, still in row order: rows a, b, c with only b unread give just b.
  static QStringList unread(const QAbstractItemModel& model) {
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row) {
      if (model.data(model.index(row, 0), ChatListModel::UnreadRole).toBool())
        ids.append(model.data(model.index(row, 0), ChatListModel::RoomIdRole).toString());
    }
    return ids;
  }
  // A photo of one colour in the workspace, as a member's album holds it.
  QString photo(const QString& name, QColor colour) {
    // RGB32 keeps no alpha, so the photo is opaque. Reusing a name writes over the earlier file
    // and gives the same URL.
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(colour);
    const QString file = workspace.path(name + ".png");
    image.save(file);
    return QUrl::fromLocalFile(file).toString();
  }
  // Keeps the event loop turning while it polls, so pending work can make the condition true.
  // After five seconds it returns false without failing the test, which is why callers must check
  // the result.
  static bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 5000);
  }
  void show(const char* qml) {
    harness = std::make_unique<test::QmlHarness>(QSize(430, 880));
    // The snippet starts at its root object, as the imports are added here. A failed assertion
    // returns from this helper only; the calling test carries on unless it checks for a fatal
    // failure.
    ASSERT_TRUE(harness->loadData(QByteArray("import QtQuick\nimport Marovine\n") + qml))
        << harness->errors().toStdString();
    harness->waitForFrame();
  }
  // The sub-tabs' pages have come to rest on the selected one (a tap on a label moves them).
  bool pagesSettled() const {
    // A scene without these pages counts as settled, so `grabBoth` works for it too.
    QQuickItem* pages = test::findItem(harness->root(), QStringLiteral("chatPages"));
    if (!pages) return true;
    // Page n rests at n times the width: with pages 430 wide, index 1 rests at 430, so 429.7
    // passes and 200 does not. The `moving` check is needed as well, because a moving view can
    // pass through that very position.
    const double at = pages->property("currentIndex").toInt() * pages->width();
    return !pages->property("moving").toBool() &&
           std::abs(pages->property("contentX").toDouble() - at) < 0.5;
  }
  void grabBoth(const QString& name) {
    EXPECT_TRUE(waitFor([&] { return pagesSettled(); }));
    for (const bool dark : {false, true}) {
      // Light comes first, then dark, each saved under its own suffix: "list" gives list_light.png
      // and list_dark.png.
      theme().applyMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
      {
        // The colours ease into the new mode: played through on virtual time, not waited for.
        test::AnimationClock frames;
        frames.advance(std::chrono::milliseconds(400));
      }
      // The virtual clock has already gone out of scope, so this frame is awaited without it and
      // shows the finished colours.
      harness->waitForFrame();
      EXPECT_TRUE(harness->grabTo(
          outputDir() + QStringLiteral("/chat_tab/%1_%2.png").arg(name, dark ? "dark" : "light")));
    }
    // The loop ends in dark mode; going back to light lets the rest of the test start from a known
    // theme.
    theme().applyMode(Theme::Mode::Light);
  }

  // Declared before `store`, whose initialiser asks it for the backend file; members are built in
  // this order and destroyed in reverse.
  test::TempWorkspace workspace;
  DocumentStore store{std::make_shared<backend::SqliteBackend>(workspace.backendFile())};
  platform::Caller ann;
  platform::Caller bob;
  platform::Caller carl;
  std::shared_ptr<DocumentStore> connection;
  std::unique_ptr<test::QmlHarness> harness;
  QStringList opened;
  QStringList errors;
  bool failLeave = false;
};

}  // namespace mrv
