#include <QAbstractItemModel>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/pages/inbox/inbox_logic.h"
#include "app/pages/root/children/chats/chat_list_model.h"
#include "app/pages/root/children/chats/chat_logic.h"
#include "app/pages/root/root_logic.h"
#include "app/services/notifications/app_icon_badge_service.h"
#include "notifications_fixture.h"

namespace mrv::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;

// Bob's chats list, his badge and his notifications' answers, wired to each other as in the app:
// the row's dot, the dock's chat dot and the launcher's count, after each thing Bob does.
class UnreadRulesTest : public NotificationsTest {
 protected:
  UnreadRulesTest() {
    put("users/" + ann.uid, {{"uid", ann.uid}, {"username", "Ann 安"}});
    AppIconBadgeDependencies badgeDeps;
    badgeDeps.store = connectionOf(bob);
    badgeDeps.preferences = preferences;
    badgeDeps.publishFlags = [this](bool chats, bool) { dock = chats; };
    badgeDeps.setLauncherCount = [this](int count) { launcher = count; };
    badge = std::make_unique<AppIconBadgeService>(std::move(badgeDeps));

    ChatLogic::Dependencies chatDeps;
    chatDeps.store = connectionOf(bob);
    chatDeps.uid = bob.uid;
    chatDeps.markRoomRead = [this](QString roomId) { badge->markRoomRead(roomId); };
    chatDeps.markRoomUnread = [this](QString roomId, bool group) {
      badge->markRoomUnread(roomId, group);
    };
    chat = &ServiceRegistry::instance().put(std::make_shared<ChatLogic>(std::move(chatDeps)));

    MessagingDependencies messagingDeps;
    messagingDeps.notifications = notifications;
    messagingDeps.preferences = preferences;
    messagingDeps.store = connectionOf(bob);
    messagingDeps.uid = [uid = bob.uid]() -> std::optional<QString> { return uid; };
    messagingDeps.markRoomRead = [this](QString roomId) { badge->markRoomRead(roomId); };
    messaging = std::make_unique<MessagingService>(std::move(messagingDeps));
  }
  ~UnreadRulesTest() override { ServiceRegistry::instance().reset(); }

  // Ann writes in the direct room, a minute after whatever happened last.
  void annWrites(const QString& id) {
    fakeClock.advance(minutes(1));
    put("rooms/d1/messages/" + id,
        {{"sender_id", ann.uid},
         {"type", "text"},
         {"status", "sent"},
         {"created_at", Value(Timestamp::fromMicros(fakeClock.nowMicros()))}});
    run(store.doc(QStringLiteral("rooms/d1")).update({{"last_message_id", id}}));
    fakeClock.advance(minutes(1));
  }
  bool rowDot() const {
    const QAbstractItemModel& rows = *chat->chats();
    for (int row = 0; row < rows.rowCount(); ++row) {
      const QModelIndex index = rows.index(row, 0);
      if (rows.data(index, ChatListModel::RoomIdRole).toString() == QLatin1String("d1"))
        return rows.data(index, ChatListModel::UnreadRole).toBool();
    }
    return false;
  }
  QString readFromNotification() const {
    const QJsonObject payload{{"kind", "message"}, {"room_id", "d1"}, {"title", "Ann"}};
    return QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
  }

  std::unique_ptr<AppIconBadgeService> badge;
  ChatLogic* chat = nullptr;
  std::unique_ptr<MessagingService> messaging;
  bool dock = false;
  int launcher = -1;
};

TEST_F(UnreadRulesTest, TheRowTheDockAndTheLauncherAgreeAfterEveryStep) {
  annWrites(QStringLiteral("m1"));
  run(badge->start(bob.uid));
  const struct {
    const char* step;
    std::function<void()> act;
    bool dot;
    bool dock;
    int launcher;
  } steps[] = {
      {"Ann's message waits", [] {}, true, true, 1},
      {"read from the row", [&] { chat->setMarkedUnread(QStringLiteral("d1"), false); }, false,
       false, 0},
      {"a new message after a read from the row", [&] { annWrites(QStringLiteral("m2")); }, true,
       true, 1},
      {"read from a notification",
       [&] {
         run(messaging->handleResponse({1, "mark_read", "", readFromNotification()}));
       },
       false, false, 0},
      {"a new message after a read from a notification", [&] { annWrites(QStringLiteral("m3")); },
       true, true, 1},
      {"marked unread after a read",
       [&] {
         chat->setMarkedUnread(QStringLiteral("d1"), false);
         chat->setMarkedUnread(QStringLiteral("d1"), true);
       },
       true, true, 1},
      // The row shows what is unread; a muted room stays out of the counts whatever it holds.
      {"muted, with a new message",
       [&] {
         put("rooms/d1/settings/" + bob.uid,
             {{"muted", DateTime::now(true).addMicros(3'600'000'000).toIsoString()}});
         annWrites(QStringLiteral("m4"));
       },
       true, false, 0},
  };
  for (const auto& s : steps) {
    s.act();
    const auto agreed = [&] {
      fakeClock.advance(milliseconds(300));
      QCoreApplication::processEvents();
      return rowDot() == s.dot && dock == s.dock && launcher == s.launcher;
    };
    EXPECT_TRUE(waitFor(agreed)) << s.step << ": dot " << rowDot() << ", dock " << dock
                                 << ", launcher " << launcher;
    // Stays so once every stored write has come back.
    QTest::qWait(200);
    EXPECT_TRUE(agreed()) << s.step << " (settled)";
  }
}

// A notification of an inbox item, tapped once before the chat tab is there and once after the
// member moved on from the inbox: each time the inbox shows, looking for that item.
TEST_F(NotificationsTest, EveryInboxOpeningFromANotificationShowsTheInboxAndItsItem) {
  struct Reset {
    ~Reset() { ServiceRegistry::instance().reset(); }
  } reset;
  auto& registry = ServiceRegistry::instance();
  registry.put(std::make_shared<RootLogic>(RootLogicDependencies{
      .preferences = preferences, .authUid = []() -> std::optional<QString> { return {}; }}));
  InboxLogic::Dependencies inboxDeps;
  inboxDeps.store = connectionOf(bob);
  inboxDeps.preferences = preferences;
  InboxLogic& inbox = registry.put(std::make_shared<InboxLogic>(std::move(inboxDeps)),
                                   PutOptions{.permanent = true});
  const auto openInbox = MessagingDependencies::fromApp().openInbox;
  const QString pendingKey = QString::fromLatin1(InboxLogic::kPendingKey);

  preferences->setString(pendingKey, QStringLiteral("n1"));
  openInbox();
  EXPECT_EQ(inbox.pendingNotificationId(), QStringLiteral("n1"));
  ChatLogic& chat = registry.put(std::make_shared<ChatLogic>(ChatLogic::Dependencies{}));
  EXPECT_EQ(chat.subTab(), ChatLogic::Inbox) << "asked for before the tab was made";

  chat.setSubTab(ChatLogic::Chats);
  inbox.clearPendingNotification();
  preferences->setString(pendingKey, QStringLiteral("n2"));
  openInbox();
  EXPECT_EQ(chat.subTab(), ChatLogic::Inbox);
  EXPECT_EQ(inbox.pendingNotificationId(), QStringLiteral("n2"));
}

}  // namespace
}  // namespace mrv::test
