#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>

namespace mrv {

// The Explore feed as the pager shows it: one row per host, keyed by the host's uid. A new feed
// is applied row by row (removals, moves, inserts, changes), so the pager keeps its page and
// the cards that stay keep their state.
class ExploreFeedModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role {
    HostUidRole = Qt::UserRole + 1,
    HostNameRole,
    HostPhotoRole,
    BackgroundPhotosRole,
    HostVerifiedRole,
    HostGenderRole,
    HostAgeRole,
    HostConstellationRole,
    HostMbtiRole,
    MutualPhotosRole,
    MutualCountRole,
    InvitationsRole,
    HostStateRole,
    HostErrorRole,
  };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return static_cast<int>(m_rows.size()); }

  // Rows are maps of the role names above; "hostUid" is the key.
  void setRows(const QList<QVariantMap>& rows);
  const QList<QVariantMap>& rows() const { return m_rows; }

  // Whether the feed has more to read; the view's asking for it is moreWanted.
  void setMoreToRead(bool more) { m_moreToRead = more; }
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 signals:
  void countChanged();
  void moreWanted();

 private:
  QList<QVariantMap> m_rows;
  bool m_moreToRead = false;
};

}  // namespace mrv
