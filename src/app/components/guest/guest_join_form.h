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

// The guest-join form of a signed-out visitor, for an activity or for a venue's room: a name and a
// photo, then one guest answer through the guest join service. Whatever happens to the sheet, a
// written answer's id and secret go to the guest sign-up prefill, so that a later sign-up carries
// it over; the page's callbacks run only while the page that opened the form is there.
class GuestJoinFormLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("opened by showGuestJoinDialog")
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QUrl photoUrl READ photoUrl NOTIFY changed)
  Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY changed)
  Q_PROPERTY(bool forVenue READ forVenue CONSTANT)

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
  // The venue's form: a member who reaches it is told it joined; a visitor is offered the quick
  // sign-up (`onQuickBindPrompt`) instead.
  GuestJoinFormLogic(QString venueId, Callbacks callbacks, QObject* parent = nullptr);

  bool busy() const { return m_busy; }
  QUrl photoUrl() const { return m_photoUrl; }
  bool hasPhoto() const { return !m_photo.isEmpty(); }
  bool forVenue() const { return !m_activity.has_value(); }
  void setLayer(int layer) { m_layer = layer; }
  void setClosed() { m_layer = -1; }
  // The venue's form outlives its sheet only while its sign-up offer is still to come.
  bool staysAfterClose() const { return !forVenue() || m_promptTimer.isActive(); }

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
  // The join of each kind, once the form's checks passed; both end by closing the sheet.
  QCoro::Task<> joinActivity(QString name);
  QCoro::Task<> joinVenue(QString name);
  void closeAndPrompt(bool prompt);

  std::optional<models::Activity> m_activity;
  QString m_venueId;
  Callbacks m_callbacks;
  QByteArray m_photo;
  QUrl m_photoUrl;
  bool m_busy = false;
  int m_layer = -1;
  Timer m_promptTimer;
};

// Opens the activity guest-join form in a sheet; returns once it is shown.
void showGuestJoinDialog(const models::Activity& activity, GuestJoinFormLogic::Callbacks callbacks);
// Opens the venue guest-join form in a sheet; the quick sign-up it offers afterwards waits for the
// root screen, not for the page that opened it.
void showPresenceGuestJoinDialog(const QString& venueId);

}  // namespace mrv
