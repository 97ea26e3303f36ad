#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "app/pages/root/children/chats/friend_list_model.h"
#include "engine/clock.h"
#include "engine/subscription.h"

namespace mrv::platform::store {
class DocumentStore;
class DocumentSnapshot;
}  // namespace mrv::platform::store

namespace mrv {

// The friends sub-tab: the group chips, the selected chip and its count, the friend rows and
// their actions (the new-activity bell, removing a friend or follower, renaming or deleting the
// selected group).
class FriendsTab : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by ChatLogic")
  Q_PROPERTY(QVariantList chips READ chips NOTIFY chipsChanged)
  Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectionChanged)
  Q_PROPERTY(QString selectedName READ selectedName NOTIFY selectionChanged)
  // A group of the member is selected (it may be renamed or deleted).
  Q_PROPERTY(bool groupSelected READ groupSelected NOTIFY selectionChanged)
  Q_PROPERTY(QString groupCountText READ groupCountText NOTIFY countChanged)
  Q_PROPERTY(int friendsCount READ friendsCount NOTIFY countChanged)
  Q_PROPERTY(QAbstractItemModel* friends READ friends CONSTANT)

 public:
  static constexpr Millis kBellPause{1500};

  struct Dependencies {
    std::shared_ptr<platform::store::DocumentStore> store;
    std::optional<QString> uid;
    std::function<QCoro::Task<>(QString uid)> toggleActivityNotices;
    std::function<QCoro::Task<>(QString uid)> removeFriend;
    std::function<void(QString text)> toast;
    std::function<void(QString uid)> openProfile;
  };

  explicit FriendsTab(Dependencies dependencies, QObject* parent = nullptr);
  ~FriendsTab() override;

  void start();
  void stop();

  QVariantList chips() const;
  QString selectedId() const { return m_selectedId; }
  QString selectedName() const { return m_selectedName; }
  bool groupSelected() const;
  QString groupCountText() const { return m_countText; }
  int friendsCount() const { return m_friends->edgeCount(); }
  QAbstractItemModel* friends() const;
  FriendListModel& friendList() const { return *m_friends; }
  QStringList groupIds() const { return m_groupIds; }

  Q_INVOKABLE void toggleGroupSelection(const QString& id);
  QCoro::Task<> getGroupCount(QString key);
  // Renames the selected group; answers the form's error text ("" when the name was taken).
  Q_INVOKABLE QString checkGroupName(const QString& name) const;
  Q_INVOKABLE void renameSelectedGroup(const QString& name);
  Q_INVOKABLE void deleteSelectedGroup();
  QCoro::Task<bool> renameSelectedGroupTask(QString name);
  QCoro::Task<bool> deleteSelectedGroupTask();
  Q_INVOKABLE void toggleBell(const QString& uid);
  QCoro::Task<> toggleBellTask(QString uid);
  Q_INVOKABLE void removeFriend(const QString& uid, bool follower);
  QCoro::Task<> removeFriendTask(QString uid, bool follower);
  Q_INVOKABLE void openProfile(const QString& uid);

 signals:
  void chipsChanged();
  void selectionChanged();
  void countChanged();
  // The rename or delete landed: the sheet or dialog may close.
  void groupEdited();

 private:
  void select(const QString& id, const QString& name);
  QCoro::Task<> readRefused();

  Dependencies m_deps;
  std::unique_ptr<FriendListModel> m_friends;
  Subscription m_groups;
  QStringList m_groupIds;
  QStringList m_groupNames;
  bool m_chipsDenied = false;
  QString m_selectedId;
  QString m_selectedName;
  QString m_countText = QStringLiteral("0");
  quint64 m_countsAsked = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
