#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <optional>

#include "app/models/activity.h"
#include "app/models/listing_kind.h"
#include "engine/subscription.h"

namespace mrv {

class InvitationCardsOwner;

// One of the member's own invitations as its card shows it: the card follows the activity's
// document live and works out what both faces show (rows with their values, hints and missing
// marks, status, badge, switch, weekday pills, colour roles). Its actions write the activity at
// once; there is no unsaved copy. Colours are named by role ("onSurface", "onSurfaceFaint",
// "error", ...) and the view maps a role to the theme's colour.
class InvitationCardLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString activityId READ activityId WRITE setActivityId NOTIFY activityIdChanged)
  // The list that shows the card (an InvitationCardsOwner); unset: the registered invitations tab.
  Q_PROPERTY(QObject* owner READ owner WRITE setOwner NOTIFY ownerChanged)
  Q_PROPERTY(bool live READ live NOTIFY changed)
  Q_PROPERTY(QString name READ name NOTIFY changed)
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
  Q_PROPERTY(bool released READ released NOTIFY changed)
  Q_PROPERTY(bool switchEnabled READ switchEnabled NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(bool showsAllSetBadge READ showsAllSetBadge NOTIFY changed)
  Q_PROPERTY(bool canDelete READ canDelete NOTIFY changed)
  Q_PROPERTY(bool isHost READ isHost NOTIFY changed)
  Q_PROPERTY(QString contentRole READ contentRole NOTIFY changed)
  Q_PROPERTY(QString valueRole READ valueRole NOTIFY changed)
  Q_PROPERTY(QString startValueRole READ startValueRole NOTIFY changed)
  Q_PROPERTY(QVariantMap rows READ rows NOTIFY changed)
  Q_PROPERTY(QStringList missingHints READ missingHints NOTIFY changed)
  Q_PROPERTY(QString audienceText READ audienceText NOTIFY changed)
  Q_PROPERTY(QString mainIcon READ mainIcon NOTIFY changed)
  Q_PROPERTY(QStringList secondaryIcons READ secondaryIcons NOTIFY changed)
  Q_PROPERTY(QStringList presenceIds READ presenceIds NOTIFY changed)
  Q_PROPERTY(bool weeklyRepeat READ weeklyRepeat NOTIFY changed)
  Q_PROPERTY(bool weeklyEditable READ weeklyEditable NOTIFY changed)
  Q_PROPERTY(QVariantList weekdayPills READ weekdayPills NOTIFY changed)
  Q_PROPERTY(QString nextOccurrenceText READ nextOccurrenceText NOTIFY changed)
  Q_PROPERTY(bool skipApprovalShown READ skipApprovalShown NOTIFY changed)
  Q_PROPERTY(bool skipJoinApproval READ skipJoinApproval NOTIFY changed)
  // The collapsed face.
  Q_PROPERTY(QString startMain READ startMain NOTIFY changed)
  Q_PROPERTY(QString startMarker READ startMarker NOTIFY changed)
  Q_PROPERTY(QString lengthText READ lengthText NOTIFY changed)
  Q_PROPERTY(QStringList collapsedWeekdays READ collapsedWeekdays NOTIFY changed)
  Q_PROPERTY(bool hasCover READ hasCover NOTIFY changed)
  Q_PROPERTY(QString coverUrl READ coverUrl NOTIFY changed)
  Q_PROPERTY(bool invisible READ invisible NOTIFY changed)
  Q_PROPERTY(bool visibilityEnabled READ visibilityEnabled NOTIFY changed)
  Q_PROPERTY(QString titleRole READ titleRole NOTIFY changed)
  Q_PROPERTY(QString dateRole READ dateRole NOTIFY changed)
  Q_PROPERTY(QString openSlotsText READ openSlotsText NOTIFY changed)
  // A stay listing's details, as `listing_details` holds them, and its places.
  Q_PROPERTY(bool isStay READ isStay NOTIFY changed)
  Q_PROPERTY(QVariantMap stayDetails READ stayDetails NOTIFY changed)
  Q_PROPERTY(QVariant maxParticipants READ maxParticipants NOTIFY changed)

 public:
  // The fixed weekday names of the pills, Sunday first: day numbers 7, 1, 2, ... 6.
  static const QList<int>& pillOrder();

  explicit InvitationCardLogic(QObject* parent = nullptr);
  ~InvitationCardLogic() override;

  QString activityId() const { return m_activityId; }
  void setActivityId(const QString& id);
  QObject* owner() const { return m_owner; }
  void setOwner(QObject* owner);
  // The screen that lists the card; none when it has gone.
  InvitationCardsOwner* tab() const;
  // The record the list gave, shown until the document answers (and when it is gone).
  void setRecord(const models::Activity& record);
  const models::Activity& record() const { return m_record; }

  bool live() const { return m_hasRecord; }
  QString name() const { return m_record.name; }
  bool isStay() const;
  QVariantMap stayDetails() const;
  QVariant maxParticipants() const;
  bool enabled() const { return m_record.enabled(); }
  bool ready() const { return m_record.isReadyToPublish(); }
  bool released() const;
  bool switchEnabled() const { return released() || ready(); }
  QString statusText() const;
  bool showsAllSetBadge() const;
  bool canDelete() const;
  bool isHost() const;
  QString contentRole() const;
  QString valueRole() const;
  QString startValueRole() const;
  QVariantMap rows() const;
  QStringList missingHints() const;
  QString audienceText() const { return m_audienceText; }
  QString mainIcon() const { return m_record.mainIcon(); }
  QStringList secondaryIcons() const { return m_record.secondaryIcons(); }
  QStringList presenceIds() const;
  bool weeklyRepeat() const { return m_record.weeklyRepeat; }
  bool weeklyEditable() const;
  // Local weekdays: {day, label, letter, chosen}.
  QVariantList weekdayPills() const;
  // The pills' weekdays in the host's local time (1 Monday .. 7 Sunday).
  QList<qint64> localWeekdays() const;
  QString nextOccurrenceText() const;
  bool skipApprovalShown() const;
  bool skipJoinApproval() const { return m_record.skipJoinApproval; }
  QString startMain() const;
  QString startMarker() const;
  QString lengthText() const;
  QStringList collapsedWeekdays() const;
  bool hasCover() const;
  QString coverUrl() const { return m_record.advancedCoverUrl.value_or(QString()); }
  bool invisible() const { return m_record.invisible; }
  bool visibilityEnabled() const;
  QString titleRole() const;
  QString dateRole() const;
  QString openSlotsText() const { return openSlotsTextOf(m_record); }
  // The open places tag of an activity: anyone can join, one place left, n places left, or
  // nothing when it is full or has no maximum.
  static QString openSlotsTextOf(const models::Activity& activity);

  // ---- Actions (the view calls the invokables; tests await the tasks) ----

  Q_INVOKABLE void toggle();
  Q_INVOKABLE void requestDelete();
  QCoro::Task<> deleteActivity(bool confirmed);
  Q_INVOKABLE void requestRelease(bool on);
  // Publishing: a weekly start moved to its next occurrence first, then the release, then one
  // queued notice for the audience and the venues' followers.
  QCoro::Task<> publish();
  // Unpublishing: asks first when others are involved (`confirmed` answers without a dialog).
  QCoro::Task<> unpublish(std::optional<bool> confirmed = std::nullopt);
  Q_INVOKABLE void requestWeeklyRepeat(bool on);
  QCoro::Task<> setWeeklyRepeat(bool on);
  Q_INVOKABLE void requestToggleWeekday(int localDay);
  QCoro::Task<> toggleWeekday(int localDay);
  Q_INVOKABLE void requestSkipJoinApproval(bool on);
  // Writes a stay's new details (from its rows' pickers) as `listing_details`.
  Q_INVOKABLE void requestStayDetails(const QVariantMap& details);
  QCoro::Task<> setStayDetails(models::StayDetails details);
  QCoro::Task<> setSkipJoinApproval(bool on);
  Q_INVOKABLE void requestToggleVisible();
  // The venue control's tap: a venue found in the venue search is linked to the activity (nobody
  // is told, and the tab's saved venues stay as they are).
  Q_INVOKABLE void requestAddVenue();
  QCoro::Task<> addVenue();
  // The venue control's long press: with one venue, asks to take it off; with more, the manage
  // sheet opens.
  Q_INVOKABLE void requestManageVenues();
  // The manage sheet: every venue with a delete button, and a row to add another. What the host
  // chose runs once the sheet has gone, while the card is still there: the removal (asked first)
  // or the venue search.
  QCoro::Task<> manageVenues();
  // Asks, then takes that venue off the activity (also a long press on one logo of the card).
  Q_INVOKABLE void requestRemoveVenue(const QString& venueId);
  QCoro::Task<> removeVenue(QString venueId, bool confirmed);
  Q_INVOKABLE void requestShare();
  // The collapsed card's share: the public copy written, then the link (with its readable name,
  // recorded in the link index) copied with a notice. Gives the link; empty when nothing was
  // shared.
  QCoro::Task<QString> share();
  // Opens one editor's sheet: "name", "description", "date", "time", "duration", "address",
  // "participants", "audience", "icons", "cover".
  Q_INVOKABLE void openEditor(const QString& which);

  // The receivers of a release notice: the audience's members (or all friends and followers)
  // and the venues' followers, never the host.
  static QCoro::Task<QStringList> releaseReceivers(models::Activity activity, QString hostUid);

 signals:
  void activityIdChanged();
  void ownerChanged();
  void changed();

 private:
  void listen();
  void apply(const models::Activity& record);
  void refreshAudience();
  void recordWrittenStart(const platform::store::DateTime& start);
  std::optional<platform::store::DateTime> baseStart() const;
  void seedFromOwner();

  QString m_activityId;
  QPointer<QObject> m_owner;
  bool m_ownerSet = false;
  models::Activity m_record;
  bool m_hasRecord = false;
  QString m_audienceText;
  Subscription m_live;
  Subscription m_groups;
  QList<std::pair<QString, QString>> m_groupNames;
  bool m_groupsLoaded = false;
};

}  // namespace mrv
