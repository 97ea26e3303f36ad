#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QPointer>

#include "guest_photo_form.h"

namespace mrv {

// The venue guest-join form of a visitor who reached a venue's chat without an account: a name
// and a face photo, then one venue join through the guest join service. A written join's id and
// secret go to the guest sign-up prefill whatever happens to the sheet. Afterwards a guest is
// offered the quick-bind dialog (while the navigator the form was opened over is there); a member
// who got here is told the join went through.
class PresenceGuestJoinFormLogic : public GuestPhotoFormLogic {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("opened by showPresenceGuestJoinDialog")

 public:
  PresenceGuestJoinFormLogic(QString presenceId, QPointer<QObject> navigator,
                             QObject* parent = nullptr);

  QCoro::Task<> submitNow(QString name) override;

 private:
  QString m_presenceId;
  QPointer<QObject> m_navigator;
};

// Opens the venue guest-join form in a sheet over the app's navigator; returns once it is shown.
void showPresenceGuestJoinDialog(const QString& presenceId);

}  // namespace mrv
