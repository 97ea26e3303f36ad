#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "app/pages/page_logic_registration.h"
#include "engine/service_registry.h"
#include "engine/subscription.h"
#include "platform/store/date_time.h"

namespace mrv::platform {
class Preferences;
}
namespace mrv::platform::store {
class DocumentStore;
}
namespace mrv::models {
struct Person;
}

namespace mrv {
class ChatLinkPreviewService;

// The notification and chat settings: which activity and chat events the member hears of (kept in
// the member's record, where the other parts of the app look before they notify), and three chat
// behaviours of this device and account (link previews, Enter to send, the hidden last-active
// time). Every switch acts when it is turned; there is nothing to save.
class NotificationChatSettingsLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by NotificationChatSettingsRegistration")
  Q_PROPERTY(bool signedIn READ signedIn CONSTANT)
  // The member's record has come: the switches can show.
  Q_PROPERTY(bool loaded READ loaded NOTIFY memberChanged)
  // The member record's notification switches, by key.
  Q_PROPERTY(QVariantMap switches READ switches NOTIFY memberChanged)
  Q_PROPERTY(bool enterToSend READ enterToSend NOTIFY enterToSendChanged)
  Q_PROPERTY(bool linkPreviewsOn READ linkPreviewsOn NOTIFY linkPreviewsOnChanged)
  Q_PROPERTY(int refusedFriendCount READ refusedFriendCount NOTIFY refusedFriendCountChanged)
  Q_PROPERTY(bool lastActiveHidden READ lastActiveHidden NOTIFY lastActiveHiddenChanged)

 public:
  static constexpr auto kEnterToSendKey = "pressEnterToSendMessage";
  // The switches of the member record this page writes, in the order the page shows them.
  static const QStringList& switchKeys();

  struct Dependencies {
    std::shared_ptr<platform::store::DocumentStore> store;  // the member's connection
    std::optional<QString> uid;
    std::shared_ptr<platform::Preferences> preferences;
    // The composer's link previews keep their own switch.
    ChatLinkPreviewService* linkPreviews = nullptr;
    // Writes the member record as a whole and makes it the current member.
    std::function<QCoro::Task<>(models::Person)> updateUser;
    // Where the hidden last-active time is had: the reward-points store.
    std::function<void()> openStore;
    std::function<void()> openDiagnostics;
    std::function<void(QString description)> recordError;

    static Dependencies fromApp();
  };

  explicit NotificationChatSettingsLogic(Dependencies dependencies, QObject* parent = nullptr);
  ~NotificationChatSettingsLogic() override;

  bool signedIn() const { return m_deps.uid.has_value(); }
  bool loaded() const { return m_member != nullptr; }
  QVariantMap switches() const;
  bool enterToSend() const { return m_enterToSend; }
  bool linkPreviewsOn() const { return m_linkPreviewsOn; }
  int refusedFriendCount() const { return m_refusedFriendCount; }
  bool lastActiveHidden() const { return m_lastActiveHidden; }
  platform::store::DateTime latestHideOnlineTimeEnd() const { return m_latestHideEnd; }

  // A notification switch of the member record; it shows the new value once the record does.
  Q_INVOKABLE void setSwitch(const QString& key, bool on);
  Q_INVOKABLE void setLinkPreviews(bool on);
  Q_INVOKABLE void setEnterToSend(bool on);
  // The hidden last-active time is bought, for a time, in the reward-points store.
  Q_INVOKABLE void openLastActiveStore();
  Q_INVOKABLE void openDiagnostics();

  void getPressEnterToSendMessage();
  void getLinkPreviewsEnabled();
  QCoro::Task<> getHowManyRefuseToGetNewActivitiesNotification();
  QCoro::Task<> chechLatestHideOnlineTime();

 signals:
  void memberChanged();
  void enterToSendChanged();
  void linkPreviewsOnChanged();
  void refusedFriendCountChanged();
  void lastActiveHiddenChanged();

 protected:
  void onInit() override;
  void onClose() override;

 private:
  // Writes one key of the member record's settings, the others as the live view has them.
  void writeSetting(const QString& key, bool on);
  Dependencies m_deps;
  std::unique_ptr<models::Person> m_member;
  Subscription m_memberSub;
  bool m_enterToSend = false;
  bool m_linkPreviewsOn = true;
  int m_refusedFriendCount = 0;
  bool m_lastActiveHidden = false;
  platform::store::DateTime m_latestHideEnd;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class NotificationChatSettingsRegistration
    : public PageLogicRegistrationOf<NotificationChatSettingsLogic> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;

 protected:
  std::shared_ptr<NotificationChatSettingsLogic> makeLogic() override;
};

}  // namespace mrv
