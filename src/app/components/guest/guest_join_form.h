#pragma once

#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

#include "app/models/activity.h"
#include "engine/clock.h"

namespace mrv {

// The activity guest-join form of a signed-out visitor: a name and a photo, then one guest answer
// through the guest join service. Whatever happens to the sheet, a written answer's id and secret
// go to the guest sign-up prefill, so that a later sign-up carries it over; the page's callbacks
// run only while the page that opened the form is there.
class GuestJoinFormLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("opened by showGuestJoinDialog")
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QUrl photoUrl READ photoUrl NOTIFY changed)
  Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY changed)

 public:
  // The quick-bind prompt follows a join after this pause.
  static constexpr Millis kQuickBindDelay{350};

  struct Callbacks {
    // The page that opened the form; the callbacks are skipped once it is gone.
    QPointer<QObject> page;
    std::function<void(const QString& name, const QString& photoUrl)> onJoinSuccess;
    std::function<void()> onQuickBindPrompt;
  };

  GuestJoinFormLogic(models::Activity activity, Callbacks callbacks, QObject* parent = nullptr);

  bool busy() const { return m_busy; }
  QUrl photoUrl() const { return m_photoUrl; }
  bool hasPhoto() const { return !m_photo.isEmpty(); }
  void setLayer(int layer) { m_layer = layer; }
  void setClosed() { m_layer = -1; }

  // The photo circle: a small sheet of the two sources, then the platform's picker; a cancelled
  // pick changes nothing.
  Q_INVOKABLE void choosePhoto();
  void setPhoto(QByteArray bytes, QUrl shown);
  Q_INVOKABLE void submit(const QString& name);
  QCoro::Task<> submitNow(QString name);

 signals:
  void changed();

 private:
  QCoro::Task<> pick();
  void setBusy(bool busy);

  models::Activity m_activity;
  Callbacks m_callbacks;
  QByteArray m_photo;
  QUrl m_photoUrl;
  bool m_busy = false;
  int m_layer = -1;
  Timer m_promptTimer;
};

// Opens the activity guest-join form in a sheet; returns once it is shown.
void showGuestJoinDialog(const models::Activity& activity, GuestJoinFormLogic::Callbacks callbacks);

}  // namespace mrv
