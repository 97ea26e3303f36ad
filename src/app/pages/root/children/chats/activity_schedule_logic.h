#pragma once

#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QHash>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "activity_schedule.h"
#include "engine/subscription.h"
#include "platform/store/snapshots.h"

class QAbstractItemModel;

namespace mrv::platform::store {
class DocumentStore;
}

namespace mrv {

class ScheduleSectionsModel;

// The chat tab's schedule: the activities of the member's rooms, one week or one month at a time,
// weekly series expanded into their starts, grouped by day. It follows whoever is signed in and
// each change of their rooms, and starts reading only once its sub-tab is first selected. It
// writes nothing.
class ActivityScheduleLogic : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
  // Who is signed in, or their rooms, not known yet.
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  // Nothing to show in the range.
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(bool weekRange READ weekRange WRITE setWeekRange NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* sections READ sections CONSTANT)
  // The schedule is the selected sub-tab of its chat tab (always, outside one): nothing is read
  // before it first is.
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

 public:
  struct Dependencies {
    std::shared_ptr<platform::store::DocumentStore> store;  // the member's connection
    // Tells the uid of the signed-in member (none when signed out) now and at every change.
    std::function<Subscription(std::function<void(std::optional<QString>)>)> followMember;
    std::function<void(models::Activity)> openActivity;
    std::function<void(QString)> showError;

    static Dependencies fromApp();
  };

  explicit ActivityScheduleLogic(QObject* parent = nullptr);
  explicit ActivityScheduleLogic(Dependencies dependencies, QObject* parent = nullptr);
  ~ActivityScheduleLogic() override;

  bool signedIn() const { return m_uid.has_value(); }
  bool loading() const { return !m_signedInAnswered || (m_uid && !m_rooms); }
  bool empty() const;
  bool weekRange() const { return m_range == ActivitySchedule::Range::week; }
  void setWeekRange(bool week);
  QString title() const;
  QAbstractItemModel* sections() const;
  ScheduleSectionsModel& sectionList() const { return *m_sections; }
  QDate monthAnchor() const { return m_monthAnchor; }
  QDate weekMonday() const { return m_weekMonday; }

  bool active() const { return m_active; }
  void setActive(bool active);
  // Made: starts reading when active, else the first time it becomes active.
  void begin();
  Q_INVOKABLE void next();
  Q_INVOKABLE void previous();
  Q_INVOKABLE void goToday();
  // A card was tapped; it opens the invitation when it stands for it.
  Q_INVOKABLE void openCard(const QString& activityId, double startMs);
  // The card's occurrence goes to the desktop's calendar; a failure is told.
  Q_INVOKABLE void addToCalendar(const QString& activityId, double startMs);
  QCoro::Task<> addToCalendarTask(QString activityId, std::optional<qint64> startMs);

  void classBegin() override {}
  void componentComplete() override { begin(); }

 signals:
  void changed();
  void activeChanged();

 private:
  void startListening();
  void follow(std::optional<QString> uid);
  void reload();
  QCoro::Task<> load(int generation, QStringList ids);
  void rebuild();
  void moveWeek(int weeks);

  Dependencies m_deps;
  std::unique_ptr<ScheduleSectionsModel> m_sections;
  ActivitySchedule::Range m_range = ActivitySchedule::Range::month;
  QDate m_monthAnchor;
  QDate m_weekMonday;
  std::optional<QString> m_uid;
  bool m_signedInAnswered = false;
  std::optional<platform::store::QuerySnapshot> m_rooms;
  QHash<QString, models::Activity> m_activities;
  bool m_empty = true;
  int m_generation = 0;
  bool m_active = true;
  bool m_begun = false;
  bool m_listening = false;
  Subscription m_member;
  Subscription m_roomsQuery;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
