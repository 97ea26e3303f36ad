#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <vector>

#include "app/models/venue.h"
#include "engine/subscription.h"

namespace mrv {

// The details of a few venues that a sheet shows (logo, name, address), followed live. Only the
// venues asked for are read, in chunks the store's `in` filter takes, never the whole catalogue.
class VenueDetails : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Follows these venues (blank ids and duplicates left out); the others are forgotten.
  void follow(const QStringList& ids);
  // The venue's details, or none while they have not arrived (or it has no document).
  const models::Venue* find(const QString& id) const;
  // The venue's name, or its id until a name has arrived.
  QString nameOf(const QString& id) const;

 signals:
  void changed();

 private:
  QHash<QString, models::Venue> m_details;
  QStringList m_followed;
  std::vector<Subscription> m_queries;
};

}  // namespace mrv
