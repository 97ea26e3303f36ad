/*
 * Keeps the host rows a view shows and turns each new feed into row-level signals instead of a
 * reset. Rows change only through setRows, which matches old and new by host uid; data then looks
 * a value up in the row's map under the role's name. fetchMore reads nothing itself: it passes the
 * view's wish on as a signal, and further rows come with a later setRows.
 */
#include "explore_feed_model.h"

#include <QSet>

namespace mrv {
namespace {

QString keyOf(const QVariantMap& row) {
  return row.value(QStringLiteral("hostUid")).toString();
}

}  // namespace

int ExploreFeedModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ExploreFeedModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size()) return {};
  return m_rows[index.row()].value(QString::fromLatin1(roleNames().value(role)));
}

// These names are also the keys data looks up in a row, so a renamed role must be renamed where
// the rows are built.
QHash<int, QByteArray> ExploreFeedModel::roleNames() const {
  return {{HostUidRole, "hostUid"},           {HostNameRole, "hostName"},
          {HostPhotoRole, "hostPhoto"},       {BackgroundPhotosRole, "backgroundPhotos"},
          {HostVerifiedRole, "hostVerified"}, {HostGenderRole, "hostGender"},
          {HostAgeRole, "hostAge"},           {HostConstellationRole, "hostConstellation"},
          {HostMbtiRole, "hostMbti"},         {MutualPhotosRole, "mutualPhotos"},
          {MutualCountRole, "mutualCount"},   {InvitationsRole, "invitations"},
          {HostStateRole, "hostState"},       {HostErrorRole, "hostError"}};
}

void ExploreFeedModel::setRows(const QList<QVariantMap>& rows) {
  const int before = count();
  QSet<QString> wanted;
  for (const QVariantMap& row : rows) wanted.insert(keyOf(row));
  // Going from the end keeps the indexes still to visit valid while rows leave.
  for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
    if (wanted.contains(keyOf(m_rows[i]))) continue;
    beginRemoveRows({}, static_cast<int>(i), static_cast<int>(i));
    m_rows.removeAt(i);
    endRemoveRows();
  }
  // Rows before i are already final. Showing A, B, C and given C, A, D: B has left, C moves from 1
  // to 0, A is in place, D is inserted at 2.
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const QString key = keyOf(rows[i]);
    qsizetype at = i;
    while (at < m_rows.size() && keyOf(m_rows[at]) != key) ++at;
    if (at == m_rows.size()) {
      beginInsertRows({}, static_cast<int>(i), static_cast<int>(i));
      m_rows.insert(i, rows[i]);
      endInsertRows();
      continue;
    }
    if (at != i) {
      beginMoveRows({}, static_cast<int>(at), static_cast<int>(at), {}, static_cast<int>(i));
      m_rows.move(at, i);
      endMoveRows();
    }
    // An equal row sends no signal, so its card is not refreshed.
    if (m_rows[i] != rows[i]) {
      m_rows[i] = rows[i];
      emit dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
    }
  }
  // One host replaced by another leaves the total as it was and sends nothing.
  if (count() != before) emit countChanged();
}

bool ExploreFeedModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && m_moreToRead;
}

void ExploreFeedModel::fetchMore(const QModelIndex& parent) {
  if (canFetchMore(parent)) emit moreWanted();
}

}  // namespace mrv
