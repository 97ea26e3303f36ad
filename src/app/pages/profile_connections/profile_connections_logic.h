#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <memory>

#include "app/components/connections/connection_person_list_model.h"
#include "app/models/venue.h"

namespace mrv {

// The connections page of a member: its friends, its followers and the venues it follows, in
// three tabs under one search text. Everything is read afresh on open and on each pull.
class ProfileConnectionsLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by ProfileConnectionsPage")
  Q_PROPERTY(QString profileUid READ profileUid CONSTANT)
  Q_PROPERTY(int initialTab READ initialTab CONSTANT)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(int tab READ tab NOTIFY tabChanged)
  Q_PROPERTY(QString searchText READ searchText NOTIFY searchTextChanged)
  Q_PROPERTY(QString searchHintKey READ searchHintKey NOTIFY tabChanged)
  Q_PROPERTY(ConnectionPersonListModel* friends READ friends CONSTANT)
  Q_PROPERTY(ConnectionPersonListModel* followers READ followers CONSTANT)
  // Rows of the followed venues that match the search: id, displayName, subtitle, countryCode,
  // logoUrl, showsCount, followerCount.
  Q_PROPERTY(QVariantList places READ places NOTIFY placesChanged)

 public:
  ProfileConnectionsLogic(QString profileUid, int initialTab, QObject* parent = nullptr);
  ~ProfileConnectionsLogic() override;

  QString profileUid() const { return m_profileUid; }
  int initialTab() const { return m_initialTab; }
  bool loading() const { return m_loading; }
  int tab() const { return m_tab; }
  QString searchText() const { return m_searchText; }
  QString searchHintKey() const;
  ConnectionPersonListModel* friends() const { return m_friends.get(); }
  ConnectionPersonListModel* followers() const { return m_followers.get(); }
  QVariantList places() const;

  QCoro::Task<> load();
  Q_INVOKABLE void reload();
  Q_INVOKABLE void setSearchText(const QString& text);
  // A tab change that has settled: a search typed on the tab before is cleared.
  Q_INVOKABLE void settleTab(int tab);
  // After a follow in a row: the viewer's relationships are read again for every row.
  Q_INVOKABLE void reloadRelationships();
  Q_INVOKABLE void openPlace(const QString& venueId) const;

  static bool placeMatches(const models::Venue& venue, const QString& needle);

 signals:
  void loadingChanged();
  void tabChanged();
  void searchTextChanged();
  void placesChanged();

 private:
  void applyQuery();

  QString m_profileUid;
  int m_initialTab = 0;
  int m_tab = 0;
  bool m_loading = true;
  QString m_searchText;
  std::unique_ptr<ConnectionPersonListModel> m_friends;
  std::unique_ptr<ConnectionPersonListModel> m_followers;
  QList<models::Venue> m_places;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
