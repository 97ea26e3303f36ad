#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <memory>
#include <optional>

#include "app/models/venue.h"
#include "engine/subscription.h"

namespace mrv {
namespace platform::store {
class DocumentStore;
}

// The venue search sheet's controller: the published venues, live while the sheet is open, kept
// when their name, id, legal name, website or address holds the query, sorted by name.
class VenueSearchLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY rowsChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY rowsChanged)

 public:
  // The app's store; tests give their own.
  explicit VenueSearchLogic(QObject* parent = nullptr);
  explicit VenueSearchLogic(std::shared_ptr<platform::store::DocumentStore> store,
                            QObject* parent = nullptr);
  ~VenueSearchLogic() override;

  QString query() const { return m_query; }
  void setQuery(const QString& query);
  QVariantList rows() const { return m_rows; }
  bool loading() const { return m_loading; }
  QString errorText() const { return m_error; }
  // The record of a listed venue, for the sheet's answer.
  models::Venue venue(const QString& id) const;
  Q_INVOKABLE QString venueAddress(const QString& id) const { return venue(id).address; }

  // Opens VenueSearchSheet as a bottom sheet of the app's overlay, with a search of its own for as
  // long as it is open: the chosen venue, or none when the member dismissed it.
  static QCoro::Task<std::optional<models::Venue>> show();

  // An empty query (after trimming) matches every venue; else it must occur, ignoring case, in
  // the display name, id, legal name, website or address.
  static bool matches(const models::Venue& venue, const QString& query);

 signals:
  void queryChanged();
  void rowsChanged();

 private:
  void rebuild();

  QString m_query;
  QList<models::Venue> m_published;
  QVariantList m_rows;
  bool m_loading = true;
  QString m_error;
  // Kept for as long as the subscription on it: the listener is cancelled on the live backend.
  std::shared_ptr<platform::store::DocumentStore> m_store;
  Subscription m_watch;
};

}  // namespace mrv
