#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/models/live_list_model.h"
#include "engine/subscription.h"

namespace mrv::platform::store {
class DocumentStore;
class DocumentSnapshot;
}  // namespace mrv::platform::store

namespace mrv {

// The three chips that are no `groups` documents, and the selection that filters nothing.
namespace pseudo_group {
inline constexpr auto kUngrouped = "ungrouped";
inline constexpr auto kFollowing = "following";
inline constexpr auto kFollower = "follower";
inline constexpr auto kAll = "all";
}  // namespace pseudo_group

// The character a drawn face shows for a name: its first as a reader sees it (a whole emoji),
// with its case kept; "?" for a blank name (the face then draws a person symbol).
QString faceInitialOf(const QString& name);

// One edge of the member's `friends` as a row decides it: the other person, the chips of the
// groups the member put them in, and whether it belongs under the selected chip.
struct FriendEdgeView {
  QString fuid;
  bool follow = false;
  bool memberFollows = false;  // a follow edge whose follower is the member
  bool followsMember = false;  // a follow edge whose followee is the member
  // The ids of the row's chips: the follow pseudo group, then the member's groups that hold the
  // person; "ungrouped" alone when there is none of either.
  static QStringList chips(bool memberFollows, bool followsMember, const QStringList& groupIds);
  static bool visibleFor(bool memberFollows, bool followsMember, const QStringList& chips,
                         const QString& selectedId);
};

// The member's friend edges, newest first, one row per edge. Each row follows the member's
// groups that hold its person and the person's member document.
class FriendListModel : public models::LiveListModel {
  Q_OBJECT

 public:
  enum Role {
    EdgeIdRole = Qt::UserRole + 1,
    UidRole,
    UsernameRole,
    PhotoUrlRole,
    ChipsRole,  // [{id, label, selected}]
    ShownRole,
    PersonLoadedRole,
    FollowsMemberRole,
    MemberFollowsRole,
    FollowRole,
    RefusedRole,
    BellBusyRole,
    RemovingRole,
    InitialRole,
    PersonErrorRole,  // the person's document failed other than by a refusal
  };

  explicit FriendListModel(QObject* parent = nullptr);
  ~FriendListModel() override;

  void start(std::shared_ptr<platform::store::DocumentStore> store, QString uid);
  void stop();
  // The member's groups: id, name and the uids each holds.
  struct GroupView {
    QString id;
    QString name;
    QStringList users;
  };
  void setGroups(QList<GroupView> groups);
  void setSelected(const QString& id);
  void setRefused(const QStringList& uids);
  void setBusy(const QString& fuid, int role, bool busy);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int edgeCount() const { return int(m_rows.size()); }

 signals:
  void edgesChanged();

 private:
  struct Row;
  void applySnapshot(const QList<platform::store::DocumentSnapshot>& documents);
  void listenPerson(Row& row);
  int indexOf(const QString& edgeId) const;
  void update(const QString& edgeId);

  Subscription m_edges;
  QList<std::shared_ptr<Row>> m_rows;
  QString m_selected;
  QSet<QString> m_refused;
  QSet<QString> m_bellBusy;
  QSet<QString> m_removing;
  QList<GroupView> m_groups;
};

}  // namespace mrv
