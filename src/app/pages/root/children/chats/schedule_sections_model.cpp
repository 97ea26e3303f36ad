/*
 * Serves the schedule's blocks to a view as a flat list and moves from one agenda to the next with
 * the smallest set of row changes. apply() matches blocks by key: it removes those that are gone,
 * then walks the new list, updating or inserting in place. This relies on unique keys and on kept
 * blocks never changing their relative order.
 */
#include "schedule_sections_model.h"

#include <QSet>

namespace mrv {

int ScheduleSectionsModel::rowCount(const QModelIndex& parent) const {
  // A flat list has rows only under the invalid root index.
  return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ScheduleSectionsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size()) return {};
  const Section& row = m_rows.at(index.row());
  switch (role) {
    case KeyRole:
      return row.key;
    case UndatedRole:
      return row.undated;
    case WeekdayRole:
      return row.weekday;
    case DayRole:
      return row.day;
    case TodayRole:
      return row.today;
    case CardsRole:
      return row.cards;
    default:
      return {};
  }
}

QHash<int, QByteArray> ScheduleSectionsModel::roleNames() const {
  return {{KeyRole, "key"},        {UndatedRole, "undated"}, {WeekdayRole, "weekday"},
          {DayRole, "dayOfMonth"}, {TodayRole, "today"},     {CardsRole, "cards"}};
}

void ScheduleSectionsModel::apply(const QList<Section>& sections) {
  QSet<QString> kept;
  for (const Section& section : sections) kept.insert(section.key);
  // Going from the bottom up keeps the row numbers still to be visited valid after a removal.
  for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
    if (kept.contains(m_rows.at(row).key)) continue;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
  }
  // What is left is in the new order already: each new block is either the one in its place or
  // goes in before it.
  for (int row = 0; row < sections.size(); ++row) {
    // From a, b, c to b, c, d: a was removed above, b and c meet their own rows 0 and 1, and d is
    // inserted at row 2.
    const Section& section = sections.at(row);
    if (row < m_rows.size() && m_rows.at(row).key == section.key) {
      // Equality covers the cards too, so an unchanged block causes no redraw.
      if (m_rows.at(row) == section) continue;
      m_rows[row] = section;
      emit dataChanged(index(row), index(row));
      continue;
    }
    beginInsertRows({}, row, row);
    m_rows.insert(row, section);
    endInsertRows();
  }
}

}  // namespace mrv
