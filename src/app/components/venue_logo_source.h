#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "engine/subscription.h"

namespace mrv {

// The logo address of one venue, following the venue's document live so that a logo the venue
// changes shows at once on every card naming it. Only `logo_url` counts: a venue without one
// shows the store symbol, never a gallery photo, so that a logo never stands in for a picture of
// the place.
class VenueLogoSource : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString venueId READ venueId WRITE setVenueId NOTIFY venueIdChanged)
  // "" until the document answers, and while it has no usable `logo_url`.
  Q_PROPERTY(QString logoUrl READ logoUrl NOTIFY logoUrlChanged)

 public:
  using QObject::QObject;

  QString venueId() const { return m_venueId; }
  void setVenueId(const QString& id);
  QString logoUrl() const { return m_logoUrl; }

 signals:
  void venueIdChanged();
  void logoUrlChanged();

 private:
  void show(const QString& url);

  QString m_venueId;
  QString m_logoUrl;
  Subscription m_live;
};

}  // namespace mrv
