/*
 * Serves a list of name-to-value maps to Qt views as a flat model. The role names given at
 * construction double as the keys looked up in each row, and rows are found again by their
 * "entryId" value.
 */
#include "app/services/overlay/overlay_list_model.h"

namespace mrv {

OverlayListModel::OverlayListModel(QList<QByteArray> roleNames, QObject* parent)
    : QAbstractListModel(parent), m_roleNames(std::move(roleNames)) {}

int OverlayListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a row, and rows of a flat list have no children.
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant OverlayListModel::data(const QModelIndex& index, int role) const {
  // Role Qt::UserRole + 2 reads the third name; built-in roles such as Qt::DisplayRole come out
  // negative and give an empty value.
  const int column = role - Qt::UserRole;
  if (!index.isValid() || index.row() >= m_rows.size() || column < 0 ||
      column >= m_roleNames.size())
    return {};
  return m_rows.at(index.row()).value(QString::fromLatin1(m_roleNames.at(column)));
}

QHash<int, QByteArray> OverlayListModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < m_roleNames.size(); ++i) names.insert(Qt::UserRole + i, m_roleNames.at(i));
  return names;
}

void OverlayListModel::append(QVariantMap row) {
  const int at = static_cast<int>(m_rows.size());
  // Views must be told before and after the change, with the row's final position.
  beginInsertRows(QModelIndex(), at, at);
  m_rows.append(std::move(row));
  endInsertRows();
}

int OverlayListModel::rowOf(int id) const {
  for (int i = 0; i < m_rows.size(); ++i) {
    // The first match wins, and a row without "entryId" reads as 0.
    if (m_rows.at(i).value(QStringLiteral("entryId")).toInt() == id) return i;
  }
  return -1;
}

bool OverlayListModel::removeById(int id) {
  const int at = rowOf(id);
  if (at < 0) return false;
  beginRemoveRows(QModelIndex(), at, at);
  m_rows.removeAt(at);
  endRemoveRows();
  return true;
}

}  // namespace mrv
