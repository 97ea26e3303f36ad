/*
 * Serves a list of activities to a view as a flat model and updates it in place. apply() walks the
 * new list once, editing m_rows so that each structural edit sits inside its own begin/end pair,
 * which is how Qt views learn of it. data() works out each role from the stored record when asked,
 * so a changed row needs nothing more than dataChanged.
 */
#include "app/components/invitation_card/invitation_list_model.h"

#include <QColor>

#include "app/components/invitation_card/invitation_card_palette.h"

namespace mrv {

InvitationListModel::InvitationListModel(QObject* parent) : QAbstractListModel(parent) {}

int InvitationListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent asks for the children of a row, and rows in a flat list have none.
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant InvitationListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size()) return {};
  const models::Activity& a = m_rows.at(index.row());
  switch (role) {
    case ActivityIdRole:
      return a.id.value_or(QString());
    case NameRole:
      return a.name;
    case StartTextRole: {
      const auto start = a.displayStartedAtStart();
      return start ? *start + QLatin1Char(' ') + a.displayStartedAtEnd().value_or(QString())
                   : QString();
    }
    case PlaceRole:
      return a.address.value_or(QString());
    case StatusRole:
      return a.status();
    case CardColorRole: {
      const auto key = InvitationCardPalette::keyOf(a);
      return key ? InvitationCardPalette::colorOf(*key) : QColor();
    }
    case MainIconRole:
      return a.mainIcon();
    case SecondaryIconsRole:
      return a.secondaryIcons();
    case ActivityRole:
      return QVariant::fromValue(a);
    default:
      return {};
  }
}

QHash<int, QByteArray> InvitationListModel::roleNames() const {
  return {{ActivityIdRole, "activityId"}, {NameRole, "name"},
          {StartTextRole, "startText"},   {PlaceRole, "place"},
          {StatusRole, "status"},         {CardColorRole, "cardColor"},
          {MainIconRole, "mainIcon"},     {SecondaryIconsRole, "secondaryIcons"},
          {ActivityRole, "activity"}};
}

void InvitationListModel::apply(const QList<models::Activity>& activities) {
  const auto idOf = [](const models::Activity& a) { return a.id.value_or(QString()); };
  // Rows before i already match the new list, so the search starts at i. For rows A B C and new
  // list C A D: C moves to 0 (C A B), A stays, D is inserted at 2 (C A D B), and the cut below
  // drops B.
  for (qsizetype i = 0; i < activities.size(); ++i) {
    const QString id = idOf(activities[i]);
    qsizetype at = -1;
    for (qsizetype j = i; j < m_rows.size(); ++j) {
      if (idOf(m_rows[j]) == id) {
        at = j;
        break;
      }
    }
    if (at < 0) {
      beginInsertRows({}, static_cast<int>(i), static_cast<int>(i));
      m_rows.insert(i, activities[i]);
      endInsertRows();
      continue;
    }
    if (at != i) {
      // The match lies at or after i, so a move goes upwards and the destination row equals the
      // final index.
      beginMoveRows({}, static_cast<int>(at), static_cast<int>(at), {}, static_cast<int>(i));
      m_rows.move(at, i);
      endMoveRows();
    }
    // Records are equal only to themselves: compare what they hold.
    if (m_rows[i].toJson() == activities[i].toJson()) continue;
    m_rows[i] = activities[i];
    emit dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
  }
  if (m_rows.size() > activities.size()) {
    beginRemoveRows({}, static_cast<int>(activities.size()), static_cast<int>(m_rows.size() - 1));
    m_rows.resize(activities.size());
    endRemoveRows();
  }
}

}  // namespace mrv
