#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <functional>

#include "app/models/activity.h"
#include "guest_photo_form.h"

namespace mrv {

// The activity guest-join form of a signed-out visitor: a name and a photo, then one guest answer
// through the guest join service. Whatever happens to the sheet, a written answer's id and secret
// go to the guest sign-up prefill, so that a later sign-up carries it over; the page's callbacks
// run only while the page that opened the form is there.
class GuestJoinFormLogic : public GuestPhotoFormLogic {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("opened by showGuestJoinDialog")

 public:
  struct Callbacks {
    // The page that opened the form; the callbacks are skipped once it is gone.
    QPointer<QObject> page;
    std::function<void(const QString& name, const QString& photoUrl)> onJoinSuccess;
    std::function<void()> onQuickBindPrompt;
  };

  GuestJoinFormLogic(models::Activity activity, Callbacks callbacks, QObject* parent = nullptr);

  QCoro::Task<> submitNow(QString name) override;

 private:
  models::Activity m_activity;
  Callbacks m_callbacks;
  Timer m_promptTimer;
};

// Opens the activity guest-join form in a sheet; returns once it is shown.
void showGuestJoinDialog(const models::Activity& activity, GuestJoinFormLogic::Callbacks callbacks);

}  // namespace mrv
