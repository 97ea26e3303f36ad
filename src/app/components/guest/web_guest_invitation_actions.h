#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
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

  // The activity's public link; empty for an activity without an id.
  static QString shareLinkOf(const models::Activity& activity);
  // No share sheet on this desktop: the activity's link goes to the clipboard, with a notice.
  Q_INVOKABLE void shareActivity(const QVariant& activity);
};

}  // namespace mrv
