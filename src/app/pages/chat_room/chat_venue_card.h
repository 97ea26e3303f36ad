#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "engine/subscription.h"

namespace mrv {

namespace models {
struct Venue;
}

// What the card of a venue shared into a room shows, following the venue's document: its name,
// where it is, its logo and its first gallery picture. A venue that was deleted keeps showing as
// it was last read in this run; a venue never read shows nothing.
class ChatVenueCard : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString venueId READ venueId WRITE setVenueId NOTIFY venueIdChanged)
  Q_PROPERTY(bool known READ known NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(QString logoUrl READ logoUrl NOTIFY changed)
  Q_PROPERTY(QString backdropUrl READ backdropUrl NOTIFY changed)

 public:
  explicit ChatVenueCard(QObject* parent = nullptr);

  QString venueId() const { return m_venueId; }
  void setVenueId(const QString& id);
  bool known() const { return m_known; }
  QString title() const { return m_title; }
  QString subtitle() const { return m_subtitle; }
  QString logoUrl() const { return m_logoUrl; }
  QString backdropUrl() const { return m_backdropUrl; }

 signals:
  void venueIdChanged();
  void changed();

 private:
  void show(const models::Venue* venue);

  QString m_venueId;
  bool m_known = false;
  QString m_title;
  QString m_subtitle;
  QString m_logoUrl;
  QString m_backdropUrl;
  Subscription m_live;
};

}  // namespace mrv
