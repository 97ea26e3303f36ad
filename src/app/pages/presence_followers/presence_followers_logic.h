/*
 * Holds what the followers page of one venue shows: the venue, the follower list, the search text
 * and whether a load is running. Construction starts the first load, and reload runs the same
 * steps again. Name and logo are empty strings until the venue is known, and venueChanged tells
 * bindings to read them anew.
 */
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "app/components/connections/connection_person_list_model.h"
#include "app/models/venue.h"

namespace mrv {

// The followers page of a venue: the members who follow it (at most 200, as the follower query
// answers them), searchable by name or public ID. The venue record comes with the opener, or is
// read here.
class PresenceFollowersLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by PresenceFollowersPage")
  Q_PROPERTY(QString presenceId READ presenceId CONSTANT)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(bool hasVenue READ hasVenue NOTIFY venueChanged)
  Q_PROPERTY(QString venueName READ venueName NOTIFY venueChanged)
  Q_PROPERTY(QString logoUrl READ logoUrl NOTIFY venueChanged)
  Q_PROPERTY(QString searchText READ searchText NOTIFY searchTextChanged)
  Q_PROPERTY(ConnectionPersonListModel* followers READ followers CONSTANT)

 public:
  // Without a venue, load reads the record by the trimmed id.
  PresenceFollowersLogic(QString presenceId, std::optional<models::Venue> venue,
                         QObject* parent = nullptr);
  ~PresenceFollowersLogic() override;

  QString presenceId() const { return m_presenceId; }
  bool loading() const { return m_loading; }
  bool hasVenue() const { return m_venue.has_value(); }
  QString venueName() const { return m_venue ? m_venue->displayName : QString(); }
  QString logoUrl() const { return m_venue ? m_venue->displayLogoUrl() : QString(); }
  QString searchText() const { return m_searchText; }
  // The model stays owned by this object and is not replaced, so the pointer is valid for this
  // object's lifetime.
  ConnectionPersonListModel* followers() const { return m_followers.get(); }

  // Failed reads are logged and not passed on to whoever awaits the task.
  QCoro::Task<> load();
  Q_INVOKABLE void reload();
  Q_INVOKABLE void setSearchText(const QString& text);
  Q_INVOKABLE void reloadRelationships();

 signals:
  void loadingChanged();
  void venueChanged();
  void searchTextChanged();

 private:
  QString m_presenceId;
  std::optional<models::Venue> m_venue;
  // True from the start, as the constructor begins loading.
  bool m_loading = true;
  QString m_searchText;
  std::unique_ptr<ConnectionPersonListModel> m_followers;
  // Coroutines hold their own copy of the pointer, so they can still read the flag after this
  // object is destroyed.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
