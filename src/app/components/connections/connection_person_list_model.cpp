/*
 * Serves a filtered view of a member list without copying the members. The full list stays in
 * m_all, and m_shown holds the positions in it that pass the query, so reads of a row go through
 * m_shown first. New persons or a new query rebuild those positions under a model reset, while new
 * relationships leave them alone.
 */
#include "connection_person_list_model.h"

#include "connection_person_list_bits.h"

namespace mrv {

int ConnectionPersonListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : count();
}

QVariant ConnectionPersonListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const models::Person& person = m_all.at(m_shown.at(index.row()));
  switch (role) {
    case PersonRole:
      return connectionPersonRow(person);
    case UidRole:
      return person.uid;
    case IsFriendRole:
      return m_relationships.isFriend(person.uid);
    case IsFollowingRole:
      return m_relationships.isFollowing(person.uid);
    default:
      return {};
  }
}

QHash<int, QByteArray> ConnectionPersonListModel::roleNames() const {
  return {{PersonRole, "person"},
          {UidRole, "uid"},
          {IsFriendRole, "isFriend"},
          {IsFollowingRole, "isFollowing"}};
}

// The needle must be lower-cased already, as setQuery does, since only the person's side is
// lowered here.
bool ConnectionPersonListModel::matches(const models::Person& person, const QString& needle) {
  return needle.isEmpty() || person.username.toLower().contains(needle) ||
         person.publicId.toLower().contains(needle);
}

void ConnectionPersonListModel::setPersons(QList<models::Person> persons) {
  m_all = std::move(persons);
  refilter();
}

void ConnectionPersonListModel::setQuery(const QString& query) {
  const QString needle = query.trimmed().toLower();
  // Compared after trimming and lowering, so going from "ann" to " Ann" causes no reset.
  if (needle == m_needle) return;
  m_needle = needle;
  refilter();
}

void ConnectionPersonListModel::refilter() {
  beginResetModel();
  m_shown.clear();
  for (qsizetype i = 0; i < m_all.size(); ++i) {
    if (matches(m_all.at(i), m_needle)) m_shown.append(i);
  }
  endResetModel();
  emit countChanged();
}

void ConnectionPersonListModel::setRelationships(ViewerRelationshipMap relationships) {
  m_relationships = std::move(relationships);
  // An empty list has no last row to name, so nothing is announced; the new map is kept all the
  // same and read once rows appear.
  if (count() > 0) emit dataChanged(index(0), index(count() - 1), {IsFriendRole, IsFollowingRole});
}

QStringList ConnectionPersonListModel::shownUids() const {
  QStringList out;
  for (const qsizetype at : m_shown) out.append(m_all.at(at).uid);
  return out;
}

}  // namespace mrv
