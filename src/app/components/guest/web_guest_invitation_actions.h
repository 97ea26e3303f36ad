#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariant>

#include "app/models/activity.h"

namespace mrv {

// What the buttons under a publicly shared invitation do beyond joining (the join itself is the
// holder's: the bar only reports the press).
class WebGuestInvitationActions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // The activity's share, as from its card: the readable link indexed, copied and shown as its
  // QR card. Nothing for an activity without an id.
  Q_INVOKABLE void shareActivity(const QVariant& activity);
};

}  // namespace mrv
