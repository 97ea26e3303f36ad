#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QList>
#include <QString>

#include "app/models/person.h"
#include "app/services/profile_connections_service.h"

namespace mrv {

// The member rows of a connection list: the members whose name or public ID holds the query, each
// with the viewer's relationship to it. New relationships change only the rows' relation roles,
// so rows keep their state (a follow made here) and the list its scroll position.
class ConnectionPersonListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the connection list controllers")
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role { PersonRole = Qt::UserRole + 1, UidRole, IsFriendRole, IsFollowingRole };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return static_cast<int>(m_shown.size()); }

  void setPersons(QList<models::Person> persons);
  // The query as typed: trimmed and lower-cased here; empty shows every member.
  void setQuery(const QString& query);
  void setRelationships(ViewerRelationshipMap relationships);
  // The uids shown, in order.
  QStringList shownUids() const;

  static bool matches(const models::Person& person, const QString& needle);

 signals:
  void countChanged();

 private:
  void refilter();

  QList<models::Person> m_all;
  QList<qsizetype> m_shown;
  QString m_needle;
  ViewerRelationshipMap m_relationships;
};

}  // namespace mrv
