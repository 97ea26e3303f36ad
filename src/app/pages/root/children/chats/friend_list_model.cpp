/*
 * Keeps one list row per friend edge of a member, fed by live store queries. The query on the
 * edges decides which rows exist and in what order, and a row that names another person then
 * listens to that person's document. Groups, the selected chip, refusals and busy marks are pushed
 * in from outside and kept apart from the rows, so data() works out chips and visibility afresh at
 * each read. A filtered-out row stays in the model and merely reports itself as not shown. start()
 * first undoes an earlier run through stop().
 */
#include "friend_list_model.h"

#include <QDebug>
#include <QVariantMap>

#include "app/i18n/translator.h"
#include "app/services/followed_venues_service.h"
#include "app/utils/graphemes.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DocumentSnapshot;
using platform::store::FilterOp;
using platform::store::MapValue;
using platform::store::QuerySnapshot;
using platform::store::Value;

namespace {

bool followEdge(const MapValue& data) {
  return data.value(QStringLiteral("friendship_kind")).toString() == QLatin1String("follow");
}

// The fixed chips have no group document to take a name from, so their text comes from the
// translations; any other id shows the name handed in.
QString chipLabel(const QString& id, const QString& name) {
  if (id == QLatin1String(pseudo_group::kFollowing))
    return mrv::tr(QStringLiteral("groupTagFollowing"));
  if (id == QLatin1String(pseudo_group::kFollower))
    return mrv::tr(QStringLiteral("groupTagFollowers"));
  if (id == QLatin1String(pseudo_group::kUngrouped))
    return mrv::tr(QStringLiteral("groupTagUngrouped"));
  return name;
}

}  // namespace

QString faceInitialOf(const QString& name) {
  // Trimming comes first so that a leading space is not taken for the initial: "  ana" gives "a".
  // A row whose person has not arrived yet has an empty username and so gets "?" too.
  const QString initial = leadingGraphemes(name.trimmed(), 1);
  return initial.isEmpty() ? QStringLiteral("?") : initial;
}

QStringList FriendEdgeView::chips(bool memberFollows, bool followsMember,
                                  const QStringList& groupIds) {
  QStringList chips;
  if (memberFollows) chips.append(QString::fromLatin1(pseudo_group::kFollowing));
  if (followsMember) chips.append(QString::fromLatin1(pseudo_group::kFollower));
  chips.append(groupIds);
  // Tested last, so "ungrouped" never stands beside another chip. A followed person in g1 and g2
  // gives [following, g1, g2]; a follower in no group gives [follower], not ungrouped.
  if (chips.isEmpty()) chips.append(QString::fromLatin1(pseudo_group::kUngrouped));
  return chips;
}

bool FriendEdgeView::visibleFor(bool memberFollows, bool followsMember, const QStringList& chips,
                                const QString& selectedId) {
  if (selectedId.isEmpty() || selectedId == QLatin1String(pseudo_group::kAll)) return true;
  if (selectedId == QLatin1String(pseudo_group::kFollowing)) return memberFollows;
  if (selectedId == QLatin1String(pseudo_group::kFollower)) return followsMember;
  // The ungrouped chip has no flag of its own and is decided here like a real group. That works
  // because chips() adds its id only to a list that would otherwise be empty.
  return chips.contains(selectedId);
}

// The edge is known when the row is made, the person fields only later. personLoaded is set by an
// answer and by a failure alike, so it means that the wait is over, not that a name is known.
struct FriendListModel::Row {
  QString edgeId;
  FriendEdgeView edge;
  QString username;
  QString photoUrl;
  bool personLoaded = false;
  bool personMissing = false;
  QString personError;  // why the person could not be read, other than a refusal
  Subscription person;
};

FriendListModel::FriendListModel(QObject* parent) : LiveListModel(parent) {}

FriendListModel::~FriendListModel() = default;

void FriendListModel::start(std::shared_ptr<platform::store::DocumentStore> store, QString uid) {
  stop();
  listenAs(std::move(store), std::move(uid));
  // The parameters were moved from and hide the accessors of the same name, hence this->. Without
  // a store or a member no answer can come, so the list counts as loaded at once instead of
  // waiting.
  if (!this->store() || this->uid().isEmpty()) {
    markLoaded();
    return;
  }
  m_edges = this->store()
                ->collection(QStringLiteral("friends"))
                .where(QStringLiteral("users"), FilterOp::ArrayContains, this->uid())
                .orderBy(QStringLiteral("created_at"), true)
                .snapshots(
                    [this](const QuerySnapshot& snapshot) {
                      applySnapshot(snapshot.docs());
                      markLoaded();
                    },
                    [this](const Error& error) { fail(error); });
}

void FriendListModel::stop() {
  m_edges.cancel();
  // An empty list has no last row: the range would run from 0 to -1.
  if (!m_rows.isEmpty()) dropRows(0, int(m_rows.size()) - 1, [this] { m_rows.clear(); });
  forgetLoaded();
}

void FriendListModel::applySnapshot(const QList<DocumentSnapshot>& documents) {
  // The edges come newest first and rarely change: the rows are matched by edge id, the gone
  // ones removed, the new ones inserted where the query puts them.
  QStringList ids;
  for (const DocumentSnapshot& document : documents) ids.append(document.id());
  // Runs from the end so that a removal does not shift the rows still to be checked.
  for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
    if (!ids.contains(m_rows[row]->edgeId))
      dropRows(row, row, [this, row] { m_rows.removeAt(row); });
  }
  // After each pass, rows 0 to at stand in the same order as the documents. Rows [a, b, c] against
  // documents [c, a, b]: c is found at 2 and moved to 0, which gives [c, a, b], and the other two
  // are then already in place.
  for (int at = 0; at < documents.size(); ++at) {
    const DocumentSnapshot& document = documents[at];
    const MapValue& data = document.data();
    const QStringList users = FollowedStoresService::stringList(data.find(QStringLiteral("users")));
    FriendEdgeView edge;
    // Takes the first user who is not the member. If there is none, fuid stays empty:
    // listenPerson() then opens no listener and ShownRole hides the row.
    for (const QString& user : users) {
      if (user != uid()) {
        edge.fuid = user;
        break;
      }
    }
    edge.follow = followEdge(data);
    // The order of users carries the direction: the follower stands first, the followee second.
    // With users [u1, u2], u1 follows u2, so memberFollows is true for u1 and followsMember for
    // u2. An edge of another kind leaves both false.
    edge.memberFollows = edge.follow && users.size() >= 2 && users[0] == uid();
    edge.followsMember = edge.follow && users.size() >= 2 && users[1] == uid();
    const int current = indexOf(document.id());
    if (current >= 0) {
      // A known row takes over the new edge but keeps its person data and listener, so a change to
      // the edges does not make names and photos load again.
      m_rows[current]->edge = edge;
      if (current != at) shiftRow(current, at, [this, current, at] { m_rows.move(current, at); });
      rowChanged(at);
      continue;
    }
    auto row = std::make_shared<Row>();
    row->edgeId = document.id();
    row->edge = edge;
    // The row goes in before its person is listened to, because the listener finds its row by
    // searching m_rows and drops an answer for which it finds none.
    addRows(at, at, [this, at, row] { m_rows.insert(at, row); });
    listenPerson(*row);
  }
  emit edgesChanged();
}

void FriendListModel::listenPerson(Row& row) {
  if (row.edge.fuid.isEmpty()) return;
  // The callbacks keep the edge id, not the row or its position: by the time an answer comes the
  // row may have moved or gone. They look the position up each time and do nothing when it is
  // gone.
  const QString edgeId = row.edgeId;
  const QString fuid = row.edge.fuid;
  row.person =
      store()
          ->collection(QStringLiteral("users"))
          .doc(fuid)
          .snapshots(
              [this, edgeId](const DocumentSnapshot& document) {
                const int at = indexOf(edgeId);
                if (at < 0) return;
                Row& r = *m_rows[at];
                r.personLoaded = true;
                r.personMissing = !document.exists();
                r.personError.clear();
                if (document.exists()) {
                  r.username = document.data().value(QStringLiteral("username")).toString();
                  r.photoUrl = firstText(document.data(), "photos");
                }
                rowChanged(at);
              },
              [this, edgeId, fuid](const Error& error) {
                const int at = indexOf(edgeId);
                if (at < 0) return;
                // Refused, the row is empty; any other failure shows in the row.
                const bool denied = error.code() == errc::kPermissionDenied;
                if (denied)
                  qDebug().noquote() << "⚠️ Permission denied accessing person:" << fuid;
                m_rows[at]->personLoaded = true;
                // A refused person counts as missing, which hides the row. After another failure
                // the row can still show, with the message, until a later answer clears it.
                m_rows[at]->personMissing = denied;
                m_rows[at]->personError = denied ? QString() : error.message();
                rowChanged(at);
              });
}

int FriendListModel::indexOf(const QString& edgeId) const {
  for (int row = 0; row < m_rows.size(); ++row) {
    if (m_rows[row]->edgeId == edgeId) return row;
  }
  return -1;
}

void FriendListModel::setGroups(QList<GroupView> groups) {
  m_groups = std::move(groups);
  // A person's groups decide both the chips drawn and whether the row passes the selected chip, so
  // both roles are announced for every row.
  allRowsChanged({ChipsRole, ShownRole});
}

void FriendListModel::setSelected(const QString& id) {
  m_selected = id;
  allRowsChanged({ChipsRole, ShownRole});
}

void FriendListModel::setRefused(const QStringList& uids) {
  m_refused = QSet<QString>(uids.cbegin(), uids.cend());
  allRowsChanged({RefusedRole});
}

void FriendListModel::setBusy(const QString& fuid, int role, bool busy) {
  // Every role other than BellBusyRole lands in the removing set, so callers should pass only
  // BellBusyRole or RemovingRole.
  QSet<QString>& set = role == BellBusyRole ? m_bellBusy : m_removing;
  if (busy)
    set.insert(fuid);
  else
    set.remove(fuid);
  allRowsChanged({role});
}

int FriendListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant FriendListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size()) return {};
  const Row& r = *m_rows[index.row()];
  const FriendEdgeView& e = r.edge;
  // Worked out at each read from the groups held now, so a new group list needs no change to the
  // rows. The chips follow the order in which the groups were given.
  const auto chipIds = [&] {
    QStringList held;
    for (const GroupView& group : m_groups) {
      if (group.users.contains(e.fuid)) held.append(group.id);
    }
    return FriendEdgeView::chips(e.memberFollows, e.followsMember, held);
  };
  switch (role) {
    case EdgeIdRole:
      return r.edgeId;
    case UidRole:
      return e.fuid;
    case UsernameRole:
      return r.username;
    case PhotoUrlRole:
      return r.photoUrl;
    case ChipsRole: {
      QVariantList chips;
      for (const QString& id : chipIds()) {
        // Stays empty for the fixed ids, which match no group; chipLabel() supplies their text.
        QString name;
        for (const GroupView& group : m_groups) {
          if (group.id == id) name = group.name;
        }
        chips.append(QVariantMap{{QStringLiteral("id"), id},
                                 {QStringLiteral("label"), "#" + chipLabel(id, name)},
                                 {QStringLiteral("selected"), id == m_selected}});
      }
      return chips;
    }
    case ShownRole:
      // A person still loading does not hide the row; only an edge without another person, a
      // missing or refused person, or the chip filter does.
      return !e.fuid.isEmpty() && !r.personMissing &&
             FriendEdgeView::visibleFor(e.memberFollows, e.followsMember, chipIds(), m_selected);
    case PersonLoadedRole:
      return r.personLoaded;
    case FollowsMemberRole:
      return e.followsMember;
    case MemberFollowsRole:
      return e.memberFollows;
    case FollowRole:
      return e.follow;
    case RefusedRole:
      return m_refused.contains(e.fuid);
    case BellBusyRole:
      return m_bellBusy.contains(e.fuid);
    case RemovingRole:
      return m_removing.contains(e.fuid);
    case InitialRole:
      return faceInitialOf(r.username);
    case PersonErrorRole:
      return r.personError;
    default:
      return {};
  }
}

QHash<int, QByteArray> FriendListModel::roleNames() const {
  return {{EdgeIdRole, "edgeId"},
          {UidRole, "uid"},
          {UsernameRole, "username"},
          {PhotoUrlRole, "photoUrl"},
          {ChipsRole, "chips"},
          {ShownRole, "shown"},
          {PersonLoadedRole, "personLoaded"},
          {FollowsMemberRole, "followsMember"},
          {MemberFollowsRole, "memberFollows"},
          {FollowRole, "follow"},
          {RefusedRole, "refused"},
          {BellBusyRole, "bellBusy"},
          {RemovingRole, "removing"},
          {InitialRole, "initial"},
          {PersonErrorRole, "personError"}};
}

}  // namespace mrv
