#include "app/services/notifications/app_icon_badge_service.h"
#include "app/models/chat_setting.h"
#include "app/models/message.h"
#include "app/models/room.h"
#include "engine/completer.h"
#include "notifications_fixture.h"
#include "support/forwarding_store_backend.h"

namespace mrv::test {
namespace {

using models::ChatSetting;
using models::Message;
using models::Room;
using State = AppIconBadgeService::RoomState;
using std::chrono::milliseconds;

DateTime at(int minute) {
  return DateTime::fromMicros(FakeClock::kDefaultStartMicros + qint64(minute) * 60'000'000, true);
}

TEST(AppIconBadgeRoomStateTest, ARoomCountsOnceByItsSettingAndLastMessage) {
  Room room;
  room.id = QStringLiteral("r1");
  room.lastMessageId = QStringLiteral("m1");
  Room noLast = room;
  noLast.lastMessageId = QString();
  const Message fromAnn{.senderId = QStringLiteral("ann"),
                        .createdAt = at(10),
                        .status = models::MessageStatus::sent};
  Message mine = fromAnn;
  mine.senderId = QStringLiteral("bob");
  Message readed = fromAnn;
  readed.status = models::MessageStatus::readed;
  ChatSetting none;
  ChatSetting marked;
  marked.markedUnread = true;
  ChatSetting mutedLater;
  mutedLater.muted = DateTime::now(true).addMicros(3'600'000'000);
  mutedLater.markedUnread = true;
  ChatSetting readAfter;
  readAfter.readAt = at(11);
  ChatSetting readAtSameTime;
  readAtSameTime.readAt = at(10);
  ChatSetting readBefore;
  readBefore.readAt = at(9);
  const struct {
    const char* name;
    Room room;
    std::optional<ChatSetting> setting;
    std::optional<Message> last;
    State state;
  } cases[] = {
      {"a new message from another member", room, std::nullopt, fromAnn, State::Unread},
      {"no last message id, even marked unread", noLast, marked, fromAnn, State::NotCounted},
      {"muted, even marked unread", room, mutedLater, fromAnn, State::NotCounted},
      {"marked unread, the last message the member's own", room, marked, mine, State::Unread},
      {"the member's own message", room, none, mine, State::Read},
      {"read by its recipient", room, none, readed, State::Read},
      {"read after it came", room, readAfter, fromAnn, State::Read},
      {"read at the moment it came", room, readAtSameTime, fromAnn, State::Read},
      {"read before it came", room, readBefore, fromAnn, State::Unread},
      {"its last message gone", room, none, std::nullopt, State::Read},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppIconBadgeService::roomState(c.room, c.setting, c.last, QStringLiteral("bob")),
              c.state)
        << c.name;
  }
}

// Bob's badge over his own connection, with the root screen's flags recorded.
class AppIconBadgeServiceTest : public NotificationsTest {
 protected:
  std::unique_ptr<AppIconBadgeService> badgeOf(const platform::Caller& member) {
    AppIconBadgeDependencies deps;
    deps.store = connectionOf(member);
    deps.preferences = preferences;
    deps.publishFlags = [this](bool chats, bool inbox) { flags = {chats, inbox}; };
    deps.setLauncherCount = [this](int count) { launcher = count; };
    return std::make_unique<AppIconBadgeService>(std::move(deps));
  }
  void message(const char* room, const char* id, const QString& sender, int minute) {
    put(QStringLiteral("rooms/%1/messages/%2").arg(room, id),
        {{"sender_id", sender},
         {"type", "text"},
         {"status", "sent"},
         {"created_at", Value(Timestamp::fromMicros(at(minute).microsSinceEpoch()))}});
    run(store.doc(QStringLiteral("rooms/%1").arg(room)).update({{"last_message_id", id}}));
  }
  void settle() {
    fakeClock.advance(milliseconds(300));
    QCoreApplication::processEvents();
  }

  std::pair<bool, bool> flags{false, false};
  int launcher = -1;
};

TEST_F(AppIconBadgeServiceTest, AnOptimisticReadHoldsUntilTheRoomItselfShowsItRead) {
  put("rooms/a1", {{"owner_id", ann.uid},
                   {"activity_id", "act"},
                   {"participants", Value::array({ann.uid, bob.uid})},
                   {"created_at", Timestamp::fromMicros(FakeClock::kDefaultStartMicros)},
                   {"deleted_at", nullptr}});
  message("d1", "m1", ann.uid, 10);
  message("a1", "m2", ann.uid, 10);
  auto badge = badgeOf(bob);
  run(badge->start(bob.uid));
  EXPECT_EQ(badge->unreadDirectRoomIds(), QSet<QString>({"d1"}));
  EXPECT_EQ(badge->unreadGroupRoomIds(), QSet<QString>({"a1"}));
  EXPECT_EQ(flags, std::make_pair(true, false));
  EXPECT_EQ(launcher, 2);
  EXPECT_TRUE(
      waitFor([&] { return get("secrets/" + bob.uid).value("app_icon_badge_count") == Value(2); }));

  // Read on this device: it leaves the count at once, and an evaluation that still sees the old
  // unread message keeps it out.
  badge->markRoomRead(QStringLiteral("d1"));
  EXPECT_EQ(badge->totalUnread(), 1);
  run(badge->refresh());
  EXPECT_EQ(badge->totalUnread(), 1);
  // Once the read is stored, the mark goes: a later message counts again.
  put("rooms/d1/settings/" + bob.uid, {{"read_at", at(11).toIsoString()}});
  run(badge->refresh());
  message("d1", "m3", ann.uid, 12);
  run(badge->refresh());
  // The live rooms query evaluates too; the newest evaluation is the one that counts.
  EXPECT_TRUE(waitFor([&] {
    settle();
    return badge->unreadDirectRoomIds() == QSet<QString>({"d1"});
  }));

  // Marked unread on this device: counted at once, in the set of its kind.
  badge->markRoomRead(QStringLiteral("a1"));
  badge->markRoomUnread(QStringLiteral("a1"), true);
  badge->markRoomUnread(QStringLiteral("  "), false);
  EXPECT_EQ(badge->unreadGroupRoomIds(), QSet<QString>({"a1"}));
  EXPECT_EQ(badge->totalUnread(), 2);

  run(badge->stop());
  EXPECT_EQ(badge->totalUnread(), 0);
  EXPECT_EQ(flags, std::make_pair(false, false));
  EXPECT_EQ(launcher, 0);
  EXPECT_EQ(get("secrets/" + bob.uid).value("app_icon_badge_count"), Value(0));
}

// Holds back the first read of one document until the test lets it go.
class HeldReadBackend : public test::ForwardingStoreBackend {
 public:
  using ForwardingStoreBackend::ForwardingStoreBackend;
  QCoro::Task<platform::store::DocumentData> getDocument(QString path,
                                                         platform::store::Source source) override {
    if (path == heldPath) {
      heldPath.clear();
      held = true;
      co_await gate;
    }
    auto reading = m_inner->getDocument(std::move(path), source);
    co_return co_await std::move(reading);
  }
  QString heldPath;
  bool held = false;
  Completer<void> gate;
};

// Evaluations overlap; one that started earlier but ends later never overrides the newer one.
TEST_F(AppIconBadgeServiceTest, AnOlderEvaluationEndingLastDoesNotWin) {
  message("d1", "m1", ann.uid, 10);
  auto backend = std::make_shared<HeldReadBackend>(backendOf(bob));
  AppIconBadgeDependencies deps;
  deps.store = std::make_shared<DocumentStore>(backend);
  deps.preferences = preferences;
  deps.setLauncherCount = [this](int count) { launcher = count; };
  AppIconBadgeService badge(std::move(deps));
  run(badge.start(bob.uid));
  ASSERT_EQ(badge.totalUnread(), 1);

  // The older one has read the room's setting (not read yet) and waits for its last message.
  backend->heldPath = QStringLiteral("rooms/d1/messages/m1");
  auto older = badge.refresh();
  ASSERT_TRUE(waitFor([&] { return backend->held; }));
  put("rooms/d1/settings/" + bob.uid, {{"read_at", at(11).toIsoString()}});
  run(badge.refresh());
  ASSERT_EQ(badge.totalUnread(), 0);
  backend->gate.complete();
  run(std::move(older));
  settle();
  EXPECT_EQ(badge.totalUnread(), 0);
  EXPECT_EQ(launcher, 0);
}

// Going to the background stores the count again, and coming back reads the rooms again: both
// mend a count that was overwritten meanwhile.
TEST_F(AppIconBadgeServiceTest, TheCountIsStoredAgainOnPauseAndTheRoomsReadAgainOnResume) {
  message("d1", "m1", ann.uid, 10);
  std::function<void(bool)> lifecycle;
  AppIconBadgeDependencies deps;
  deps.store = connectionOf(bob);
  deps.preferences = preferences;
  deps.watchSignIn = [this](std::function<void(std::optional<QString>)> tell) {
    tell(bob.uid);
    return Subscription();
  };
  deps.watchLifecycle = [&](std::function<void(bool)> listener) {
    lifecycle = std::move(listener);
    return Subscription([&] { lifecycle = nullptr; });
  };
  deps.setLauncherCount = [this](int count) { launcher = count; };
  ServiceRegistry::instance().put(std::make_shared<AppIconBadgeService>(std::move(deps)));
  const auto stored = [&] { return get("secrets/" + bob.uid).value("app_icon_badge_count"); };
  ASSERT_TRUE(waitFor([&] { return stored() == Value(1); }));
  ASSERT_TRUE(lifecycle);
  for (const bool active : {false, true}) {
    put("secrets/" + bob.uid, {{"app_icon_badge_count", 7}});
    launcher = -1;
    lifecycle(active);
    EXPECT_TRUE(waitFor([&] { return stored() == Value(1) && launcher == 1; }))
        << (active ? "resumed" : "paused");
  }
  ServiceRegistry::instance().remove<AppIconBadgeService>();
}

TEST_F(AppIconBadgeServiceTest, InboxItemsCountUntilAnsweredOrSeen) {
  const auto item = [&](const char* id, const char* type, int minute, bool answered = false) {
    MapValue data{
        {"type", type},
        {"receiver_uid", bob.uid},
        {"sender_uid", ann.uid},
        {"accepted", false},
        {"reacted_at", answered ? Value(Timestamp::fromMicros(at(1).microsSinceEpoch())) : Value()},
        {"created_at", Value(Timestamp::fromMicros(at(minute).microsSinceEpoch()))}};
    put(QStringLiteral("notifications/%1").arg(id), data);
  };
  item("c1", "connect", 1);
  item("j1", "joinRequest", 2);
  item("j2", "joinRequest", 3, true);
  item("f1", "follow", 4);
  item("n1", "notice", 5);
  item("x1", "connectAccepted", 6, true);
  auto badge = badgeOf(bob);
  run(badge->start(bob.uid));
  ASSERT_TRUE(waitFor([&] {
    settle();
    return badge->inboxPendingIds().size() == 4;
  }));
  EXPECT_EQ(badge->inboxPendingIds(), QSet<QString>({"c1", "j1", "f1", "n1"}));
  EXPECT_EQ(flags, std::make_pair(false, true));

  // Seen: the informational items stop counting, also after a restart; requests wait for answers.
  badge->markInboxSeen();
  EXPECT_EQ(badge->inboxPendingIds(), QSet<QString>({"c1", "j1"}));
  run(badge->stop(false));
  auto again = badgeOf(bob);
  run(again->start(bob.uid));
  item("n2", "notice", 7);
  ASSERT_TRUE(waitFor([&] {
    settle();
    return again->inboxPendingIds().size() == 3;
  }));
  EXPECT_EQ(again->inboxPendingIds(), QSet<QString>({"c1", "j1", "n2"}));
}

}  // namespace
}  // namespace mrv::test
