#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include "app/models/person.h"

namespace mrv {

// What the profile preview needs: a profile photo, a lifestyle photo, a live invitation.
struct PreviewCheckResult {
  bool hasAvatar = false;
  bool hasLifestylePhoto = false;
  bool hasActivityCard = false;
  friend bool operator==(const PreviewCheckResult&, const PreviewCheckResult&) = default;
};

// Works out all three every time, the invitation query included.
QCoro::Task<PreviewCheckResult> checkPreviewConditions(models::Person member);
QCoro::Task<bool> canPreviewProfile(models::Person member);
// Checks again and lists the three requirements, the unmet ones marked; nothing once `context`
// (the screen that asked) has gone.
QCoro::Task<> showPreviewWarningDialog(models::Person member, QPointer<QObject> context);

}  // namespace mrv
