/*
 * Serves rows kept as maps to a view, one role per name in kRoles. A new list is applied as single
 * inserts, moves and changes matched by "key", so the view keeps the items of rows that stay.
 */
#include "detail_rows_model.h"

namespace mrv {

const QList<QByteArray> DetailRowsModel::kRoles = {
    "key",   "kind",        "refId",    "title", "subtitle", "photoUrl", "trailing",
    "large", "styledTitle", "stranger", "tags",  "mark",     "error"};

DetailRowsModel::DetailRowsModel(QObject* parent) : QAbstractListModel(parent) {}

int DetailRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant DetailRowsModel::data(const QModelIndex& index, int role) const {
  // Undoes the numbering in roleNames; roles below Qt::UserRole give a negative position and so an
  // empty value.
  const int at = role - Qt::UserRole - 1;
  if (!index.isValid() || index.row() >= m_rows.size() || at < 0 || at >= kRoles.size()) return {};
  return m_rows[index.row()].value(QString::fromLatin1(kRoles[at]));
}

QHash<int, QByteArray> DetailRowsModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < kRoles.size(); ++i) names.insert(Qt::UserRole + 1 + i, kRoles[i]);
  return names;
}

void DetailRowsModel::apply(const QList<QVariantMap>& rows) {
  const auto keyOf = [](const QVariantMap& row) { return row.value(QStringLiteral("key")); };
  for (qsizetype i = 0; i < rows.size(); ++i) {
    qsizetype found = -1;
    // Rows before i already match the new list, so the search starts at i. From A B C to C A D: C
    // moves up, A stays, D is inserted and B is left for the removal at the end.
    for (qsizetype j = i; j < m_rows.size() && found < 0; ++j) {
      if (keyOf(m_rows[j]) == keyOf(rows[i])) found = j;
    }
    const int row = static_cast<int>(i);
    if (found < 0) {
      beginInsertRows({}, row, row);
      m_rows.insert(i, rows[i]);
      endInsertRows();
      continue;
    }
    if (found != i) {
      // The search began at i, so found lies beyond it: the row moves up and the destination needs
      // no adjustment.
      beginMoveRows({}, static_cast<int>(found), static_cast<int>(found), {}, row);
      m_rows.move(found, i);
      endMoveRows();
    }
    if (m_rows[i] != rows[i]) {
      m_rows[i] = rows[i];
      emit dataChanged(index(row), index(row));
    }
  }
  if (m_rows.size() > rows.size()) {
    beginRemoveRows({}, static_cast<int>(rows.size()), static_cast<int>(m_rows.size() - 1));
    m_rows.resize(rows.size());
    endRemoveRows();
  }
}

}  // namespace mrv
