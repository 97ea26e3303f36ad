#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantList>
#include <optional>

#include "app/models/activity.h"
#include "app/models/group.h"
#include "engine/subscription.h"

namespace mrv {

// The member's own friend groups, for one of two callers. For an activity: who may see it, that
// is the host's groups or "all" (all friends and followers, which excludes named groups), friends
// of the groups' members, and strangers. For a friend: which of the member's groups hold that
// friend. In both a new group can be made in place, and every change is written at once.
// Strangers need a verified host, and only the backend's own record says so: the member's photo
// must be among its `verified_images`, which no client can write.
class GroupListBottomSheetLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("opened by showGroupListBottomSheet")
  Q_PROPERTY(bool forActivity READ forActivity CONSTANT)
  Q_PROPERTY(QVariantList groups READ groups NOTIFY groupsChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY groupsChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY groupsChanged)
  Q_PROPERTY(bool strangers READ strangers NOTIFY switchesChanged)
  Q_PROPERTY(bool groupsFriends READ groupsFriends NOTIFY switchesChanged)

 public:
  static constexpr auto kAll = "all";

  // The activity use: `record` is the card's activity, `uid` the signed-in member.
  GroupListBottomSheetLogic(models::Activity record, QString uid, QObject* parent = nullptr);
  // The friend use: `friendUid` is put into or taken out of the groups of `uid`.
  static GroupListBottomSheetLogic* forFriend(QString friendUid, QString uid,
                                              QObject* parent = nullptr);

  bool forActivity() const { return !m_friendUid; }
  // {id, name, checked}: in the activity use "all" first, then the member's groups newest first.
  QVariantList groups() const;
  bool loading() const { return m_loading; }
  QString errorText() const { return m_error; }
  bool strangers() const { return m_record.allowStrangersToSee; }
  bool groupsFriends() const { return m_record.allowGroupsFriendToSee; }
  const QStringList& audience() const { return m_record.groups; }

  QCoro::Task<> toggle(QString groupId);
  Q_INVOKABLE void requestToggle(const QString& groupId);
  Q_INVOKABLE void setGroupsFriends(bool on);
  // Turning strangers on: true when allowed (verified); else the verification dialog.
  QCoro::Task<bool> setStrangers(bool on);
  Q_INVOKABLE void requestStrangers(bool on);
  QCoro::Task<> addGroup(QString name);
  Q_INVOKABLE void requestAddGroup(const QString& name);
  // Whether a member's document shows a verified member, by backend-owned fields only.
  static bool isVerified(const platform::store::MapValue& member);

 signals:
  void groupsChanged();
  void switchesChanged();
  void groupAdded();

 private:
  GroupListBottomSheetLogic(models::Activity record, std::optional<QString> friendUid, QString uid,
                            QObject* parent);
  QCoro::Task<> toggleForFriend(QString groupId);

  models::Activity m_record;
  std::optional<QString> m_friendUid;
  QString m_uid;
  QList<models::Group> m_groups;
  bool m_loading = true;
  QString m_error;
  Subscription m_live;
};

// Shows the sheet for a caller's controller; the sheet is the caller's until it closes, and is
// then deleted. Completes when it closes.
QCoro::Task<> showGroupListBottomSheet(GroupListBottomSheetLogic* sheet);

}  // namespace mrv
