/*
 * Gives messaging tests a SQLite-backed store shared by several members, with the desktop and the
 * app's navigation replaced by recorders. The constructor enrols the members and writes room d1;
 * messagingOf then builds a service for one member over a connection to the same file. What the
 * service does lands in notifications, opened, accepted and inboxOpened. Its callbacks point into
 * the fixture, so a service must not outlive it.
 */
#pragma once

#include <QList>
#include <memory>

#include "app/models/notification.h"
#include "app/models/room.h"
#include "app/services/notifications/avatar_notification_service.h"
#include "app/services/notifications/messaging_service.h"
#include "backend/access_rules.h"
#include "backend/sqlite_backend.h"
#include "backend/store_fixture.h"
#include "engine/error.h"
#include "engine/fake_clock.h"
#include "platform/notifications/local_notifications.h"
#include "platform/prefs/file_preferences.h"

namespace mrv::test {

using namespace mrv::platform::store;
using platform::notifications::LocalNotification;
using platform::notifications::NotificationResponse;

// The desktop's notification service as a list: what is shown now, by the app's ids.
class FakeLocalNotifications : public platform::notifications::LocalNotifications {
 public:
  QList<LocalNotification> shown;  // every show, in order
  QList<int> cancelled;
  int cancelledAll = 0;
  int failShows = 0;  // the next this many shows fail
  // Set by onResponse, for a test to call as the member's response. It is empty until then, and
  // calling an empty std::function throws.
  std::function<void(const NotificationResponse&)> listener;

  QCoro::Task<> show(LocalNotification notification) override {
    // With failShows at 1, the first show throws and records nothing, the count drops to 0, and
    // the second show is recorded.
    if (failShows > 0) {
      --failShows;
      throw Error(QStringLiteral("unavailable"), QStringLiteral("the desktop refused"));
    }
    shown.append(std::move(notification));
    co_return;
  }
  // Leaves the entry in shown, so a cancelled notification still appears in titles().
  QCoro::Task<> cancel(int id) override {
    cancelled.append(id);
    co_return;
  }
  QCoro::Task<> cancelAll() override {
    ++cancelledAll;
    co_return;
  }
  Subscription onResponse(std::function<void(const NotificationResponse&)> l) override {
    listener = std::move(l);
    return Subscription([this] { listener = nullptr; });
  }
  QStringList titles() const {
    QStringList out;
    for (const auto& n : shown) out.append(n.title);
    return out;
  }
};

// Two members (Ann and Bob) with accounts on a fresh backend file, each with a connection of its
// own that the access rules check, a direct room of theirs with one message from Ann, and the fake
// clock.
class NotificationsTest : public backend::test::StoreTest {
 protected:
  // The base class is built first, so workspace is ready for these initialisers. Carl is enrolled
  // too but is not a participant of d1.
  NotificationsTest()
      : ann(backend::test::enrolMember(workspace.backendFile(), QStringLiteral("ann"))),
        bob(backend::test::enrolMember(workspace.backendFile(), QStringLiteral("bob"))),
        carl(backend::test::enrolMember(workspace.backendFile(), QStringLiteral("carl"))) {
    put("rooms/d1", {{"owner_id", ann.uid},
                     {"participants", Value::array({ann.uid, bob.uid})},
                     {"created_at", Timestamp::fromMicros(FakeClock::kDefaultStartMicros)},
                     {"deleted_at", nullptr},
                     {"intent", "chat"}});
  }

  // Written with the backend's own rights.
  void put(const QString& path, const MapValue& data) { run(store.doc(path).set(data)); }
  MapValue get(const QString& path) { return run(store.doc(path).get()).data(); }

  // Each call makes a new backend on the same file, bound to one caller, so members share data
  // while each keeps their own identity.
  std::shared_ptr<backend::SqliteBackend> backendOf(const platform::Caller& caller) {
    return std::make_shared<backend::SqliteBackend>(
        workspace.backendFile(), std::make_shared<platform::FixedCallerIdentity>(caller),
        backend::AccessRules::builtIn());
  }
  std::shared_ptr<DocumentStore> connectionOf(const platform::Caller& caller) {
    return std::make_shared<DocumentStore>(backendOf(caller));
  }

  // Bob's messaging service on his own connection, with recorded outside calls.
  std::unique_ptr<MessagingService> messagingOf(
      const platform::Caller& member, std::shared_ptr<AvatarNotificationService> icons = nullptr,
      const std::function<void(MessagingDependencies&)>& adjust = {}) {
    MessagingDependencies deps;
    deps.useIcons(std::move(icons));
    deps.notifications = notifications;
    deps.preferences = preferences;
    deps.store = connectionOf(member);
    // Copies the uid, since member is a reference that may be gone when the service asks.
    deps.uid = [uid = member.uid]() -> std::optional<QString> { return uid; };
    // Read at call time, so a test can change rootShown after the service is built.
    deps.rootInStack = [this] { return rootShown; };
    deps.openChatRoom = [this](models::Room room, std::optional<QString> message) -> QCoro::Task<> {
      // Message m1 in room d1 is recorded as "d1@m1", and the room without a message as "d1@".
      opened.append(room.id.value_or(QString()) + QLatin1Char('@') + message.value_or(QString()));
      co_return;
    };
    deps.openInbox = [this] { ++inboxOpened; };
    deps.acceptJoinRequest = [this](models::Notification n) -> QCoro::Task<> {
      accepted.append(n.id.value_or(QString()));
      co_return;
    };
    // Letters accepted or rejected and join requests accepted all append to the same list, so
    // accepted alone does not tell them apart.
    deps.acceptFriendLetter = deps.acceptJoinRequest;
    deps.openActivity = [this](QString activityId) { opened.append("activity:" + activityId); };
    deps.senderProfile = [] { return std::pair<QString, QString>("Bob 🐻", "https://img/bob.png"); };
    deps.rejectFriendLetter = deps.acceptJoinRequest;
    // Runs after the defaults are set, so a test can replace any of them.
    if (adjust) adjust(deps);
    return std::make_unique<MessagingService>(std::move(deps));
  }

  // Must stay above clockOverride, which is built from it, and above the members, so the override
  // exists before they are enrolled.
  FakeClock fakeClock;
  ClockOverride clockOverride{fakeClock};
  platform::Caller ann;
  platform::Caller bob;
  platform::Caller carl;
  std::shared_ptr<FakeLocalNotifications> notifications =
      std::make_shared<FakeLocalNotifications>();
  // Services for any member share this file in bob's profile, whichever caller messagingOf is
  // given.
  std::shared_ptr<platform::FilePreferences> preferences =
      std::make_shared<platform::FilePreferences>(workspace.profileDir(QStringLiteral("bob")) +
                                                  QStringLiteral("/preferences.json"));
  bool rootShown = true;
  QStringList opened;
  QStringList accepted;
  int inboxOpened = 0;
};

}  // namespace mrv::test
