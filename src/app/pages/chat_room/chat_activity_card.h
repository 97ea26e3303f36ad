#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "engine/subscription.h"

namespace mrv {

namespace models {
struct Activity;
}

// Finished by its state, or its start plus its duration lies before now; an activity without a
// duration has ended at its start when `withoutDurationAtStart`, else it has not ended.
bool activityHasEnded(const models::Activity& activity, bool withoutDurationAtStart);

// What the card of an activity shared into a room shows, following the activity's document: the
// invite (name, time and icon) while the activity is still ahead or running, "finished" once it
// ended, nothing for a blank id or a missing activity, an error mark when the read fails.
class ChatActivityCard : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString activityId READ activityId WRITE setActivityId NOTIFY activityIdChanged)
  Q_PROPERTY(int state READ state NOTIFY changed)
  Q_PROPERTY(QString name READ name NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(QString icon READ icon NOTIFY changed)
  Q_PROPERTY(QString hostUid READ hostUid NOTIFY changed)

 public:
  enum State { Nothing, Invite, Finished, Failed };
  Q_ENUM(State)

  explicit ChatActivityCard(QObject* parent = nullptr);

  QString activityId() const { return m_activityId; }
  void setActivityId(const QString& id);
  int state() const { return m_state; }
  QString name() const { return m_name; }
  QString subtitle() const { return m_subtitle; }
  QString icon() const { return m_icon; }
  QString hostUid() const { return m_hostUid; }

 signals:
  void activityIdChanged();
  void changed();

 private:
  QString m_activityId;
  int m_state = Nothing;
  QString m_name;
  QString m_subtitle;
  QString m_icon;
  QString m_hostUid;
  Subscription m_live;
};

}  // namespace mrv
