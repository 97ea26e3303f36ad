#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "engine/service_registry.h"
#include "engine/subscription.h"

class QAbstractItemModel;
class QQmlEngine;
class QJSEngine;

namespace mrv::platform {
class Preferences;
}
namespace mrv::platform::auth {
class Auth;
}
namespace mrv::platform::store {
class DocumentStore;
}
namespace mrv::models {
struct Notification;
}

namespace mrv {

class InboxListModel;

// The inbox's controller, one for the whole run (the chat tab's inbox and the inbox page share
// it): the notifications of whoever is signed in (it follows each sign-in and sign-out), the item
// a push asked to show, and the rows' actions.
class InboxLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QAbstractItemModel* notifications READ notifications CONSTANT)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY memberChanged)
  Q_PROPERTY(QString pendingNotificationId READ pendingNotificationId NOTIFY pendingChanged)
  // The answers going out, by notification id: "accept" or "decline".
  Q_PROPERTY(QVariantMap busyAnswers READ busyAnswers NOTIFY busyAnswersChanged)

 public:
  static constexpr auto kPendingKey = "pending_notification_id";
  // An edge flick: it starts in this share of the list's width at either side and moves more
  // than kEdgeSwipeMinDistance pixels outwards.
  static constexpr double kEdgeShare = 0.22;
  static constexpr double kEdgeSwipeMinDistance = 36;

  struct Dependencies {
    std::shared_ptr<platform::store::DocumentStore> store;  // the member's connection
    std::shared_ptr<platform::Preferences> preferences;
    // Tells the uid of the signed-in member (none when signed out) now and at every change.
    std::function<Subscription(std::function<void(std::optional<QString>)>)> followMember;
    std::function<QCoro::Task<>(models::Notification)> acceptJoinRequest;
    std::function<QCoro::Task<>(models::Notification)> acceptFriendLetter;
    std::function<QCoro::Task<>(models::Notification)> rejectFriendLetter;
    std::function<void(QString uid)> openProfile;
    std::function<void(QString activityId)> openActivity;
    std::function<void(QString)> showError;

    static Dependencies fromApp();
  };

  // The member signed in to `auth`, followed.
  static std::function<Subscription(std::function<void(std::optional<QString>)>)> signedInMemberOf(
      std::shared_ptr<platform::auth::Auth> auth);

  explicit InboxLogic(Dependencies dependencies, QObject* parent = nullptr);
  ~InboxLogic() override;

  // The registered controller; one is registered for good when none is.
  static InboxLogic* create(QQmlEngine* engine, QJSEngine* script);

  QAbstractItemModel* notifications() const;
  InboxListModel& list() const { return *m_list; }
  bool signedIn() const { return m_uid.has_value(); }
  QString pendingNotificationId() const { return m_pendingId; }
  QVariantMap busyAnswers() const { return m_busy; }

  Q_INVOKABLE void loadPendingNotification();
  // The inbox page was opened: what is in it now counts as viewed, and the item a push named is
  // looked for, however late in the run the page comes.
  Q_INVOKABLE void pageOpened();
  Q_INVOKABLE void clearPendingNotification();
  Q_INVOKABLE void acceptJoinRequest(const QString& id);
  Q_INVOKABLE void answerConnect(const QString& id, bool accept);
  Q_INVOKABLE void deleteNotification(const QString& id);
  Q_INVOKABLE void openSender(const QString& uid);
  Q_INVOKABLE void openActivity(const QString& activityId);
  // A flick across the list that started at `startX` and ended at `endX` (scene pixels, the list
  // `width` wide) moves the chat tab to the neighbouring sub-tab on that side, when a chat tab is
  // there to move.
  Q_INVOKABLE void edgeSwipe(double startX, double endX, double width);
  // The sub-tab such a flick selects from `current` of `count`; none when it selects nothing.
  static std::optional<int> edgeSwipeTarget(double startX, double endX, double width, int current,
                                            int count);

  // The member has looked at the inbox: the chat tab's inbox label counts what came after this.
  static void stampViewed(std::shared_ptr<platform::store::DocumentStore> store, QString uid);

  // The answer step of a row, awaited (tests).
  QCoro::Task<> answer(QString id, int action);

 signals:
  void pendingChanged();
  void memberChanged();
  void busyAnswersChanged();

 protected:
  void onInit() override;
  void onReady() override;

 private:
  Dependencies m_deps;
  void follow(std::optional<QString> uid);

  std::unique_ptr<InboxListModel> m_list;
  std::optional<QString> m_uid;
  Subscription m_member;
  QString m_pendingId;
  // Viewed stamps of the run when this controller was made.
  quint64 m_stampsAtStart = 0;
  QVariantMap m_busy;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
