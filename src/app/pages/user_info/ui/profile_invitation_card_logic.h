#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

#include "app/models/activity.h"
#include "app/models/person.h"
#include "engine/subscription.h"
#include "platform/store/value.h"

namespace mrv {

// One invitation as a member profile or a venue page lists it, collapsed (when, what, how far,
// open places) or expanded (the details, who takes part, the distance and the meeting point).
// The list decides which card is expanded; the card only reads. While expanded it follows its
// participants (at most one membership query's worth) and, for the host, the
// web guests' sign-ups; collapsing drops them.
class ProfileInvitationCardLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariant activity READ activityValue WRITE setActivityValue NOTIFY changed)
  // {latitude, longitude}, or nothing when the viewer's position is not known.
  Q_PROPERTY(
      QVariant viewerPosition READ viewerPositionValue WRITE setViewerPositionValue NOTIFY changed)
  Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY changed)
  // A signed-out visitor who has just joined as a guest on this page.
  Q_PROPERTY(QString guestPhotoUrl READ guestPhotoUrl WRITE setGuestPhotoUrl NOTIFY changed)
  Q_PROPERTY(QString guestName READ guestName WRITE setGuestName NOTIFY changed)

  Q_PROPERTY(QString activityId READ activityId NOTIFY changed)
  Q_PROPERTY(QString name READ name NOTIFY changed)
  Q_PROPERTY(QString coverUrl READ coverUrl NOTIFY changed)
  Q_PROPERTY(bool hasCover READ hasCover NOTIFY changed)
  Q_PROPERTY(QString startMain READ startMain NOTIFY changed)
  Q_PROPERTY(QString startMarker READ startMarker NOTIFY changed)
  Q_PROPERTY(QString mainIcon READ mainIcon NOTIFY changed)
  Q_PROPERTY(QStringList secondaryIcons READ secondaryIcons NOTIFY changed)
  Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
  Q_PROPERTY(QString distanceText READ distanceText NOTIFY changed)
  Q_PROPERTY(QString openSlotsText READ openSlotsText NOTIFY liveChanged)
  Q_PROPERTY(QString startDateText READ startDateText NOTIFY changed)
  Q_PROPERTY(QString startTimeText READ startTimeText NOTIFY changed)
  Q_PROPERTY(QString description READ description NOTIFY changed)
  Q_PROPERTY(bool isStay READ isStay NOTIFY changed)
  Q_PROPERTY(QVariantMap stayDetails READ stayDetails NOTIFY changed)
  Q_PROPERTY(QVariant maxParticipants READ maxParticipants NOTIFY changed)
  Q_PROPERTY(QString maxParticipantsText READ maxParticipantsText NOTIFY changed)
  Q_PROPERTY(QStringList venueIds READ venueIds NOTIFY changed)
  Q_PROPERTY(QString mapsUrl READ mapsUrl NOTIFY changed)
  Q_PROPERTY(bool participantsShown READ participantsShown NOTIFY changed)
  Q_PROPERTY(int membersStatus READ membersStatus NOTIFY membersChanged)
  Q_PROPERTY(QVariantList members READ members NOTIFY membersChanged)
  Q_PROPERTY(QVariantList guests READ guests NOTIFY guestsChanged)

 public:
  // The participants' avatars: none to show, waiting for the first answer, failed, or shown.
  enum MembersStatus { MembersNone, MembersLoading, MembersFailed, MembersReady };
  Q_ENUM(MembersStatus)

  // The most values one membership filter of the store takes; participants past the first this
  // many distinct uids get no avatar.
  static constexpr qsizetype kMaxParticipantAvatars = 30;

  struct Dependencies {
    // The signed-in member's uid; none when signed out. Default: the invitation service's.
    std::function<std::optional<QString>()> signedInUid;
    // Opens a member's profile. Default: the root router.
    std::function<void(const QString& uid)> openMember;
  };

  explicit ProfileInvitationCardLogic(QObject* parent = nullptr);
  explicit ProfileInvitationCardLogic(Dependencies dependencies, QObject* parent = nullptr);
  ~ProfileInvitationCardLogic() override;

  // ---- Rules ----

  // The distance in miles with one decimal; "?" without both points or for a distance that is
  // not a number.
  static QString formatedDistance(const std::optional<platform::store::GeoPoint>& viewer,
                                  const std::optional<platform::store::GeoPoint>& point);
  // The participants trimmed, without blanks and repeats, in their order, the first
  // kMaxParticipantAvatars of them.
  static QStringList cappedUids(const QStringList& participants);
  // The host first, the others by uid.
  static QList<models::Person> ownerFirst(QList<models::Person> members, const QString& ownerUid);

  // ---- State ----

  const models::Activity& activity() const { return m_activity; }
  QVariant activityValue() const { return QVariant::fromValue(m_activity); }
  void setActivityValue(const QVariant& value);
  void setActivity(models::Activity activity);
  QVariant viewerPositionValue() const;
  void setViewerPositionValue(const QVariant& value);
  void setViewerPosition(std::optional<platform::store::GeoPoint> position);
  bool expanded() const { return m_expanded; }
  void setExpanded(bool expanded);
  QString guestPhotoUrl() const { return m_guestPhotoUrl; }
  void setGuestPhotoUrl(const QString& url);
  QString guestName() const { return m_guestName; }
  void setGuestName(const QString& name);

  QString activityId() const { return m_activity.id.value_or(QString()); }
  QString name() const { return m_activity.name; }
  QString coverUrl() const { return m_activity.advancedCoverUrl.value_or(QString()).trimmed(); }
  bool hasCover() const { return !coverUrl().isEmpty(); }
  QString startMain() const;
  QString startMarker() const;
  QString mainIcon() const { return m_activity.mainIcon(); }
  QStringList secondaryIcons() const { return m_activity.secondaryIcons(); }
  QString durationText() const;
  // The distance line; empty (not shown) unless both the viewer and the activity have a point.
  QString distanceText() const;
  QString openSlotsText() const;
  QString startDateText() const;
  QString startTimeText() const;
  QString description() const { return m_activity.description.value_or(QString()); }
  bool isStay() const;
  QVariantMap stayDetails() const;
  QVariant maxParticipants() const;
  QString maxParticipantsText() const;
  QStringList venueIds() const;
  QString mapsUrl() const;
  bool participantsShown() const;
  int membersStatus() const { return m_membersStatus; }
  // {uid, photoUrl} per participant found, the host first.
  QVariantList members() const { return m_members; }
  // {photoUrl, name} of the web guests who signed up with a photo, for the host only.
  QVariantList guests() const { return m_webGuests; }
  bool isOwner() const;

  // ---- Actions ----

  // A participant's profile opens only for a friend of the viewer's.
  Q_INVOKABLE void openParticipant(const QString& uid);
  QCoro::Task<> openParticipantNow(QString uid);
  Q_INVOKABLE void openMaps();

 signals:
  void changed();
  void liveChanged();
  void membersChanged();
  void guestsChanged();

 private:
  void follow();
  void followLive();
  void followMembers();
  void followGuests();
  void setMembersStatus(MembersStatus status);

  Dependencies m_dependencies;
  models::Activity m_activity;
  // The latest snapshot of the activity, for its open places.
  std::optional<models::Activity> m_live;
  std::optional<platform::store::GeoPoint> m_viewer;
  bool m_expanded = false;
  QString m_guestPhotoUrl;
  QString m_guestName;

  Subscription m_liveWatch;
  QString m_liveId;
  Subscription m_membersWatch;
  QStringList m_followedUids;
  Subscription m_guestsWatch;
  QString m_guestsFor;
  int m_membersStatus = MembersNone;
  QVariantList m_members;
  QVariantList m_webGuests;
};

}  // namespace mrv
