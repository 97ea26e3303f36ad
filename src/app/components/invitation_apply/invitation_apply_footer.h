#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariant>
#include <functional>
#include <optional>

#include "app/models/activity.h"

namespace mrv {

// The join button under an invitation card that a member profile or a venue page expands (one
// footer for both): a quick join for an activity reached through a share link in this run, else
// a request to join. The quick join lets the member in at once where the host takes members
// without approval and asks with a message elsewhere. A signed-out viewer is taken to the
// invitation's detail page, where a guest can join. A member who already takes part (the host
// included) is told so, and the button opens the invitation's page, where the member's own
// actions are. Otherwise the footer offers the same whatever the activity's state; refusals come
// from the invitation service and the backend.
class InvitationApplyFooterLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariant activity READ activityValue WRITE setActivityValue NOTIFY changed)
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(bool quickJoin READ quickJoin NOTIFY changed)
  Q_PROPERTY(bool takingPart READ takingPart NOTIFY changed)

 public:
  struct Dependencies {
    // The signed-in member's uid; none when signed out. Default: the invitation service's.
    std::function<std::optional<QString>()> signedInUid;
    // Opens the activity's detail page. Default: the router.
    std::function<void(const models::Activity&)> openDetail;
    // Opens the join request sheet. Default: showActivityJoinRequestSheet.
    std::function<void(const QString& activityId)> openJoinRequest;
  };

  explicit InvitationApplyFooterLogic(QObject* parent = nullptr);
  InvitationApplyFooterLogic(Dependencies dependencies, QObject* parent = nullptr);

  QVariant activityValue() const { return QVariant::fromValue(m_activity); }
  void setActivityValue(const QVariant& value);
  void setActivity(models::Activity activity);
  bool shown() const { return m_activity.id && !m_activity.id->isEmpty(); }
  bool quickJoin() const;
  // The signed-in viewer is the host or among the participants.
  bool takingPart() const;

  Q_INVOKABLE void join();
  QCoro::Task<> quickJoinNow();
  // Copies the activity's indexed share link, with a notice.
  Q_INVOKABLE void share();

 signals:
  void changed();

 private:
  void apply();

  Dependencies m_dependencies;
  models::Activity m_activity;
};

}  // namespace mrv
