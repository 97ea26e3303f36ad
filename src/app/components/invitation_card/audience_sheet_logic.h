#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantList>
#include <functional>

#include "app/models/activity.h"
#include "app/models/group.h"
#include "engine/subscription.h"

namespace mrv {

// Who may see an activity: the host's friend groups or "all" (all friends and followers, which
// excludes named groups), friends of the groups' members, and strangers. Every change is written
// at once. Strangers need a verified host, and only the backend's own record says so: the
// member's photo must be among its `verified_images`, which no client can write.
class AudienceSheetLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the invitation card")
  Q_PROPERTY(QVariantList groups READ groups NOTIFY groupsChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY groupsChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY groupsChanged)
  Q_PROPERTY(bool strangers READ strangers NOTIFY switchesChanged)
  Q_PROPERTY(bool groupsFriends READ groupsFriends NOTIFY switchesChanged)

 public:
  static constexpr auto kAll = "all";

  AudienceSheetLogic(models::Activity record, QString uid, QObject* parent = nullptr);

  // {id, name, checked}, "all" first, then the member's groups newest first.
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
  models::Activity m_record;
  QString m_uid;
  QList<models::Group> m_groups;
  bool m_loading = true;
  QString m_error;
  Subscription m_live;
};

}  // namespace mrv
