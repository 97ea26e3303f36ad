#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "app/models/activity.h"
#include "app/models/person.h"
#include "engine/service_registry.h"

namespace mrv {
namespace platform::store {
class DocumentStore;
}

// The staff dashboard's controller: for one admin member and a window of days, the activities the
// admin created, the friends the admin made and those friends' activities, and the number of all
// members. What it reads of other members the backend's access rules allow to staff roles alone;
// to anyone else the reads are refused and the lists stay empty. One controller per opening of
// the page; every load chain that starts makes the earlier one's results stale.
class AdminLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("ExpertPage makes the controller")
  Q_PROPERTY(bool isAdmin READ isAdmin NOTIFY changed)
  Q_PROPERTY(QString adminUid READ adminUid NOTIFY changed)
  // {uid, username, photoUrl} per admin of the selector.
  Q_PROPERTY(QVariantList admins READ adminEntries NOTIFY changed)
  Q_PROPERTY(QStringList activityNames READ activityNames NOTIFY changed)
  Q_PROPERTY(QStringList friendNames READ friendNames NOTIFY changed)
  Q_PROPERTY(QStringList friendsActivityNames READ friendsActivityNames NOTIFY changed)
  Q_PROPERTY(QString startText READ startText NOTIFY changed)
  Q_PROPERTY(QString endText READ endText NOTIFY changed)
  Q_PROPERTY(QDate startDate READ startDate NOTIFY changed)
  Q_PROPERTY(QDate endDate READ endDate NOTIFY changed)
  Q_PROPERTY(int memberCount READ memberCount NOTIFY changed)
  // {uid, username, photo} of every member with photos, the most recently online first.
  Q_PROPERTY(QVariantList allUsers READ allUserEntries NOTIFY allUsersChanged)

 public:
  struct Dependencies {
    std::shared_ptr<platform::store::DocumentStore> store;
    std::function<std::optional<QString>()> authUid;

    static Dependencies fromApp();
  };

  explicit AdminLogic(Dependencies dependencies = Dependencies::fromApp(),
                      QObject* parent = nullptr);
  ~AdminLogic() override;

  bool isAdmin() const { return m_isAdmin; }
  QString adminUid() const { return m_adminUid; }
  const QList<models::Person>& admins() const { return m_admins; }
  const QList<models::Person>& friends() const { return m_friends; }
  const QList<models::Activity>& activities() const { return m_activities; }
  const QList<models::Activity>& friendsActivities() const { return m_friendsActivities; }
  const QList<models::Person>& allUsers() const { return m_allUsers; }
  QDateTime startTime() const { return m_startTime; }
  QDateTime endTime() const { return m_endTime; }
  int memberCount() const { return m_memberCount; }

  QVariantList adminEntries() const;
  QStringList activityNames() const;
  QStringList friendNames() const;
  QStringList friendsActivityNames() const;
  QString startText() const { return m_startTime.toString(Qt::ISODate).left(10); }
  QString endText() const { return m_endTime.toString(Qt::ISODate).left(10); }
  QDate startDate() const { return m_startTime.date(); }
  QDate endDate() const { return m_endTime.date(); }
  QVariantList allUserEntries() const;

  // The window bound for `at`: the local midnight that begins the next day when `at` has today's
  // day of the month, else the midnight that begins its own day.
  static QDateTime windowBound(const QDateTime& at, const QDate& today);

  // The whole load: the viewer's record, then the admins and their data; the member count.
  QCoro::Task<> load();
  QCoro::Task<> getAdminList();
  QCoro::Task<> getAllUsers();
  // The member list of the "All Users" page.
  QCoro::Task<> loadAllUsers();

  Q_INVOKABLE void selectAdmin(const QString& uid);
  // A picked date (its midnight) replaces a bound, and the admins load again.
  Q_INVOKABLE void pickStart(const QDate& date);
  Q_INVOKABLE void pickEnd(const QDate& date);
  // The date picker of a bound, offering 1 January 2024 to 1 January 2025; a bound outside that
  // range opens the picker at the range's nearer end.
  Q_INVOKABLE void openStartPicker() { openPicker(true); }
  Q_INVOKABLE void openEndPicker() { openPicker(false); }
  Q_INVOKABLE void openAllUsers();
  Q_INVOKABLE void openMember(const QString& uid);

 signals:
  void changed();
  void allUsersChanged();

 protected:
  void onInit() override;

 private:
  QCoro::Task<> getMe();
  QCoro::Task<> getAdminActivities(int chain);
  QCoro::Task<> getAdminFriends(int chain);
  QCoro::Task<> getAdminFriendsActivities(int chain);
  bool inWindow(const QDateTime& at) const;
  void openPicker(bool start);
  void spawnStep(QCoro::Task<> step, const char* name);

  Dependencies m_deps;
  bool m_isAdmin = false;
  QString m_adminUid;
  QList<models::Person> m_admins;
  QList<models::Person> m_friends;
  std::optional<models::Person> m_me;
  QList<models::Activity> m_activities;
  QList<models::Activity> m_friendsActivities;
  QList<models::Person> m_allUsers;
  QDateTime m_startTime;
  QDateTime m_endTime;
  int m_memberCount = 0;
  // The newest load chain; the steps of an older one drop their results.
  int m_chain = 0;
};

}  // namespace mrv
