#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include "app/models/activity.h"

namespace mrv {

// What the join request sheet sends with: the activity read when it opened and the sheet's layer,
// which a sent request closes. A refused request leaves the sheet open with the text as typed.
class JoinRequestSheetLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("opened by showActivityJoinRequestSheet")
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

 public:
  JoinRequestSheetLogic(models::Activity activity, QString title, QObject* parent = nullptr);

  QString title() const { return m_title; }
  bool busy() const { return m_busy; }
  void setLayer(int layer) { m_layer = layer; }

  // An empty message asks with the ready-made text; blanks are sent as they are.
  Q_INVOKABLE void send(const QString& message);
  QCoro::Task<> sendNow(QString message);

 signals:
  void busyChanged();

 private:
  models::Activity m_activity;
  QString m_title;
  int m_layer = -1;
  bool m_busy = false;
};

// The sheet of a member asking to join `activity`, titled `title`; completes when it has closed.
QCoro::Task<> showActivityJoinRequestSheet(models::Activity activity, QString title);
// The same for an activity by id, titled with its host's name; a missing activity shows the toast
// `invitationNotExists` and no sheet.
QCoro::Task<> showActivityJoinRequestSheet(QString activityId);

}  // namespace mrv
