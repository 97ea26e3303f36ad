#pragma once

#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <optional>

#include "engine/clock.h"

namespace mrv {

// What the guest join forms of a signed-out visitor share: a photo picked from the gallery or
// the camera, a busy flag that guards against a second submit, the checks made before anything
// is sent (a name once trimmed, a photo), and the sheet the form is shown in. Each form sends its
// own answer.
class GuestPhotoFormLogic : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QUrl photoUrl READ photoUrl NOTIFY changed)
  Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY changed)

 public:
  // The quick-bind prompt follows a join after this pause.
  static constexpr Millis kQuickBindDelay{350};

  bool busy() const { return m_busy; }
  QUrl photoUrl() const { return m_photoUrl; }
  bool hasPhoto() const { return !m_photo.isEmpty(); }
  void setLayer(int layer) { m_layer = layer; }
  void setClosed() { m_layer = -1; }
  bool isOpen() const { return m_layer >= 0; }

  // The photo circle: a small sheet of the two sources, then the platform's picker; a cancelled
  // pick changes nothing.
  Q_INVOKABLE void choosePhoto();
  void setPhoto(QByteArray bytes, QUrl shown);
  Q_INVOKABLE void submit(const QString& name);
  virtual QCoro::Task<> submitNow(QString name) = 0;

 signals:
  void changed();

 protected:
  explicit GuestPhotoFormLogic(QObject* parent) : QObject(parent) {}

  // The trimmed name when it and the photo are there; otherwise the toast of the first missing.
  std::optional<QString> checkedName(const QString& name) const;
  const QByteArray& photo() const { return m_photo; }
  void setBusy(bool busy);
  // Closes the form's sheet with a result, as a successful submit does.
  void closeSheet();

 private:
  QCoro::Task<> pick();

  QByteArray m_photo;
  QUrl m_photoUrl;
  bool m_busy = false;
  int m_layer = -1;
};

// Shows `form` in the guest sheet with the sheet's `properties`; returns once it is shown. A form
// without a parent goes when its sheet closes.
void showGuestFormSheet(GuestPhotoFormLogic* form, QVariantMap properties);

}  // namespace mrv
