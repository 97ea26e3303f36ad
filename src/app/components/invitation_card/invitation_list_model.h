#pragma once

#include <QAbstractListModel>
#include <QList>

#include "app/models/activity.h"

namespace mrv {

// A live list of activities (the member's invitations on their tab, listings on theirs), in the
// order the screen gives. Each new result of the live query is applied row by row (moves, inserts,
// removals and changed rows), so the view keeps its delegates and its scroll position.
class InvitationListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    ActivityIdRole = Qt::UserRole + 1,
    NameRole,
    StartTextRole,
    PlaceRole,
    StatusRole,
    CardColorRole,
    MainIconRole,
    SecondaryIconsRole,
    // The record itself, for the cards that show a record they are given.
    ActivityRole,
  };

  explicit InvitationListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // Makes the rows `activities`, in that order, with the fewest row changes.
  void apply(const QList<models::Activity>& activities);
  const QList<models::Activity>& activities() const { return m_rows; }

 private:
  QList<models::Activity> m_rows;
};

}  // namespace mrv
