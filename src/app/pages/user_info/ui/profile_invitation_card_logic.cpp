/*
 * Turns one activity record into the texts, links and participant rows of a profile's invitation
 * card. Inputs arrive through setters, which store the value, signal the view and, where the data
 * sources depend on it, call follow(). That keeps up to three store watches in step: the
 * activity's own document, the participants' profiles and the web guests' sign-ups. The last two
 * run only while the card is expanded. Texts are computed from the current fields at each read, so
 * the signals are what makes the view read them again.
 */
#include "profile_invitation_card_logic.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "app/components/invitation_card/invitation_card_logic.h"
#include "app/components/invitation_card/stay_details_rows_logic.h"
#include "app/components/maps_search.h"
#include "app/i18n/translator.h"
#include "app/models/friend.h"
#include "app/models/record/global_references.h"
#include "app/navigation/routes.h"
#include "app/pages/invitation_detail/invitation_info_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/invitation_service.h"
#include "app/utils/geo_distance.h"
#include "engine/async.h"
#include "engine/service_registry.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

using models::Activity;
using models::Person;
using platform::store::DocumentSnapshot;
using platform::store::GeoPoint;
using platform::store::QuerySnapshot;
using platform::store::Value;

constexpr auto kDash = "\u2014";

// Picks the first value present, then the second, then a dash. Presence alone counts: an empty
// first string is returned as it is.
QString orDash(const std::optional<QString>& first, const std::optional<QString>& second) {
  if (first) return *first;
  return second.value_or(QString::fromUtf8(kDash));
}

}  // namespace

ProfileInvitationCardLogic::ProfileInvitationCardLogic(QObject* parent)
    : ProfileInvitationCardLogic(Dependencies{}, parent) {}

ProfileInvitationCardLogic::ProfileInvitationCardLogic(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)) {
  // Only hooks the caller left empty get a default, so the rest of the class can call both without
  // checking them.
  if (!m_dependencies.signedInUid)
    m_dependencies.signedInUid = [] { return InvitationService::to().signedInUid(); };
  if (!m_dependencies.openMember) {
    m_dependencies.openMember = [](const QString& uid) {
      // Looked up at the time of the tap; with no router registered, the tap does nothing.
      if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>())
        router->push(UserInfoRoute(uid));
    };
  }
}

ProfileInvitationCardLogic::~ProfileInvitationCardLogic() = default;

// ---- Rules ----

QString ProfileInvitationCardLogic::formatedDistance(const std::optional<GeoPoint>& viewer,
                                                     const std::optional<GeoPoint>& point) {
  if (!viewer || !point) return QStringLiteral("?");
  const double miles = metresBetween(*viewer, *point) / kMetresPerMile;
  // Coordinates that are not numbers would otherwise print as "nan". A finite 2.37 reads "2.4".
  if (!std::isfinite(miles)) return QStringLiteral("?");
  return QString::number(miles, 'f', 1);
}

QStringList ProfileInvitationCardLogic::cappedUids(const QStringList& participants) {
  // The cap applies to the list that safeParticipantUids returns, so an id it leaves out does not
  // use up one of the places.
  return InvitationInfoLogic::safeParticipantUids(participants).mid(0, kMaxParticipantAvatars);
}

QList<Person> ProfileInvitationCardLogic::ownerFirst(QList<Person> members,
                                                     const QString& ownerUid) {
  // The owner sorts before everyone and the others follow by uid: with owner "m", the list b, m, a
  // becomes m, a, b. The uid tie-break is needed because std::sort is not stable; without it
  // avatars could change places between snapshots.
  std::sort(members.begin(), members.end(), [&](const Person& a, const Person& b) {
    const bool aOwns = a.uid == ownerUid;
    if (aOwns != (b.uid == ownerUid)) return aOwns;
    return a.uid < b.uid;
  });
  return members;
}

// ---- Inputs ----

void ProfileInvitationCardLogic::setActivityValue(const QVariant& value) {
  // A value of another type is ignored and the current activity stays.
  if (value.canConvert<Activity>()) setActivity(value.value<Activity>());
}

void ProfileInvitationCardLogic::setActivity(Activity activity) {
  m_activity = std::move(activity);
  // Reset before the signals, so the open slots never show another activity's live data. For the
  // same id the live copy is kept, which spares the text a fall back to the list's record.
  if (m_live && m_live->id != m_activity.id) m_live.reset();
  emit changed();
  emit liveChanged();
  follow();
}

QVariant ProfileInvitationCardLogic::viewerPositionValue() const {
  if (!m_viewer) return {};
  return QVariantMap{{QStringLiteral("latitude"), m_viewer->latitude},
                     {QStringLiteral("longitude"), m_viewer->longitude}};
}

void ProfileInvitationCardLogic::setViewerPositionValue(const QVariant& value) {
  const QVariantMap map = value.toMap();
  // Both keys are required; a map with only one clears the position, and the distance text goes
  // with it.
  if (!map.contains(QStringLiteral("latitude")) || !map.contains(QStringLiteral("longitude"))) {
    setViewerPosition(std::nullopt);
    return;
  }
  setViewerPosition(GeoPoint{map.value(QStringLiteral("latitude")).toDouble(),
                             map.value(QStringLiteral("longitude")).toDouble()});
}

void ProfileInvitationCardLogic::setViewerPosition(std::optional<GeoPoint> position) {
  // No call to follow() here, as none of the watches depends on the viewer's position.
  if (m_viewer == position) return;
  m_viewer = position;
  emit changed();
}

void ProfileInvitationCardLogic::setExpanded(bool expanded) {
  if (m_expanded == expanded) return;
  m_expanded = expanded;
  emit changed();
  // Expanding starts the participant and guest watches; collapsing ends them and empties their
  // rows.
  follow();
}

void ProfileInvitationCardLogic::setGuestPhotoUrl(const QString& url) {
  if (m_guestPhotoUrl == url) return;
  m_guestPhotoUrl = url;
  emit changed();
}

void ProfileInvitationCardLogic::setGuestName(const QString& name) {
  if (m_guestName == name) return;
  m_guestName = name;
  emit changed();
}

// ---- Texts ----

QString ProfileInvitationCardLogic::startMain() const {
  return orDash(m_activity.displayStartedAtStart(), m_activity.formatedStartedAtStart());
}

QString ProfileInvitationCardLogic::startMarker() const {
  if (const auto shown = m_activity.displayStartedAtEnd()) return *shown;
  // A missing marker is left empty, unlike the main part of the time, which shows a dash.
  return m_activity.formatedStartedAtEnd().value_or(QString());
}

QString ProfileInvitationCardLogic::durationText() const {
  return m_activity.formatedDuration().value_or(QString::fromUtf8(kDash));
}

QString ProfileInvitationCardLogic::distanceText() const {
  // Tested here as well as in formatedDistance, so a missing point hides the text instead of
  // filling the template with "?".
  if (!m_viewer || !m_activity.geo) return {};
  return mrv::tr(QStringLiteral("milesAwayTemplate"), {formatedDistance(m_viewer, m_activity.geo)});
}

QString ProfileInvitationCardLogic::openSlotsText() const {
  // The one text that prefers the live document; the others read the record passed in. Until the
  // first snapshot, and for signed-out visitors, it uses the record too.
  return InvitationCardLogic::openSlotsTextOf(m_live ? *m_live : m_activity);
}

QString ProfileInvitationCardLogic::startDateText() const {
  return orDash(m_activity.displayStartDate(), m_activity.formatedStartDate());
}

QString ProfileInvitationCardLogic::startTimeText() const {
  return orDash(m_activity.displayStartTime(), m_activity.formatedStartTime());
}

bool ProfileInvitationCardLogic::isStay() const {
  return models::StayDetails::isStay(m_activity);
}

QVariantMap ProfileInvitationCardLogic::stayDetails() const {
  return StayDetailsRowsLogic::detailsOf(m_activity);
}

QVariant ProfileInvitationCardLogic::maxParticipants() const {
  return StayDetailsRowsLogic::maxParticipantsOf(m_activity);
}

QString ProfileInvitationCardLogic::maxParticipantsText() const {
  return mrv::tr(QStringLiteral("maxParticipantsTemplate"),
                 {m_activity.maxParticipants ? QString::number(*m_activity.maxParticipants)
                                             : QString::fromUtf8(kDash)});
}

QStringList ProfileInvitationCardLogic::venueIds() const {
  QStringList ids;
  for (const QString& id : m_activity.presenceIds) {
    // Blank ids are dropped and duplicates compared after trimming, in the original order: " a",
    // "a", "" and "b" give "a" and "b".
    if (!id.trimmed().isEmpty() && !ids.contains(id.trimmed())) ids.append(id.trimmed());
  }
  return ids;
}

QString ProfileInvitationCardLogic::mapsUrl() const {
  if (!m_activity.geo) return {};
  return InvitationInfoLogic::mapsSearchUrl(m_activity.geo->latitude, m_activity.geo->longitude);
}

bool ProfileInvitationCardLogic::isOwner() const {
  const auto viewer = m_dependencies.signedInUid();
  // A signed-out viewer is never the owner, even of a record whose uid is empty.
  return viewer && *viewer == m_activity.uid;
}

bool ProfileInvitationCardLogic::participantsShown() const {
  // A host sees the section even with nobody in it, provided the activity has an id, because guest
  // sign-ups are looked up by that id.
  return !m_activity.participants.isEmpty() || !m_guestPhotoUrl.isEmpty() ||
         (isOwner() && !activityId().isEmpty());
}

// ---- Live sources ----

void ProfileInvitationCardLogic::follow() {
  // Each of the three remembers the key it follows and returns when that is unchanged, so calling
  // this after any input change is cheap and does not restart a running watch.
  followLive();
  followMembers();
  followGuests();
}

void ProfileInvitationCardLogic::followLive() {
  // A signed-out visitor may not read the document; the record the list holds is all there is.
  const QString id = m_dependencies.signedInUid() ? activityId() : QString();
  // An empty id stands for "follow nothing", so a sign-out seen at the next call ends the watch
  // through this same comparison.
  if (id == m_liveId) return;
  m_liveId = id;
  m_liveWatch = Subscription();
  if (id.isEmpty()) return;
  // The callbacks hold a QPointer because a snapshot may arrive after the card is destroyed; it
  // then reads as null.
  const QPointer<ProfileInvitationCardLogic> alive(this);
  m_liveWatch = models::globalDocumentStore()
                    ->collection(QString::fromLatin1(Activity::kCollectionPath))
                    .doc(id)
                    .snapshots(
                        [alive](const DocumentSnapshot& snapshot) {
                          // A deleted or empty document leaves the last live copy in place rather
                          // than replacing it with a blank activity.
                          if (!alive || !snapshot.exists() || snapshot.data().isEmpty()) return;
                          alive->m_live = models::fromFirestore<Activity>(snapshot);
                          emit alive->liveChanged();
                        },
                        [](const Error& error) {
                          qWarning().noquote() << "profile invitation card: " + error.message();
                        });
}

void ProfileInvitationCardLogic::followMembers() {
  // A collapsed card follows an empty list, which takes the same path as an activity without
  // participants: watch ended, rows cleared, status MembersNone.
  const QStringList uids = m_expanded ? cappedUids(m_activity.participants) : QStringList();
  if (uids == m_followedUids) return;
  // Recorded before the watch starts, so a repeated call while the first answer is pending does
  // not start a second one.
  m_followedUids = uids;
  m_membersWatch = Subscription();
  m_members.clear();
  if (uids.isEmpty()) {
    setMembersStatus(MembersNone);
    return;
  }
  // The rows are already empty here, so the view does not show the former participants while it
  // loads the new ones.
  setMembersStatus(MembersLoading);
  platform::store::ArrayValue values;
  for (const QString& uid : uids) values.append(Value(uid));
  const QPointer<ProfileInvitationCardLogic> alive(this);
  m_membersWatch = models::globalDocumentStore()
                       ->collection(QString::fromLatin1(Person::kCollectionPath))
                       .whereIn(QStringLiteral("uid"), values)
                       .snapshots(
                           [alive](const QuerySnapshot& snapshot) {
                             if (!alive) return;
                             QList<Person> found;
                             for (const DocumentSnapshot& doc : snapshot.docs())
                               found.append(models::fromFirestore<Person>(doc));
                             // Each snapshot holds the whole result, so the rows are rebuilt from
                             // scratch; appending would repeat members at every update. The
                             // owner's uid is read at this moment, not when the watch began.
                             alive->m_members.clear();
                             for (const Person& member : ownerFirst(found, alive->m_activity.uid)) {
                               alive->m_members.append(
                                   QVariantMap{{QStringLiteral("uid"), member.uid},
                                               {QStringLiteral("photoUrl"), member.photoUrl()}});
                             }
                             alive->setMembersStatus(MembersReady);
                           },
                           [alive](const Error& error) {
                             qWarning().noquote()
                                 << "profile invitation card participants: " + error.message();
                             if (!alive) return;
                             // After a failure the earlier rows are dropped, so MembersFailed
                             // always comes with an empty list.
                             alive->m_members.clear();
                             alive->setMembersStatus(MembersFailed);
                           });
}

void ProfileInvitationCardLogic::followGuests() {
  // Only the host reads the web guests' sign-ups here.
  const QString id = m_expanded && isOwner() ? activityId() : QString();
  // The key is empty when the card is collapsed or the viewer is not the host, so either change
  // ends the watch below.
  if (id == m_guestsFor) return;
  m_guestsFor = id;
  m_guestsWatch = Subscription();
  // Remembered before clearing, so the signal goes out only when rows really disappeared.
  const bool hadGuests = !m_webGuests.isEmpty();
  m_webGuests.clear();
  if (hadGuests) emit guestsChanged();
  if (id.isEmpty()) return;
  const QPointer<ProfileInvitationCardLogic> alive(this);
  m_guestsWatch = models::globalDocumentStore()
                      ->collection(QStringLiteral("activity_web_guest_rsvps"))
                      .whereEqualTo(QStringLiteral("activity_id"), id)
                      .snapshots(
                          [alive](const QuerySnapshot& snapshot) {
                            if (!alive) return;
                            alive->m_webGuests.clear();
                            for (const DocumentSnapshot& doc : snapshot.docs()) {
                              const QString photo =
                                  doc.data().value(QStringLiteral("guest_photo_url")).toString();
                              // Guests are shown by their photo, so a sign-up without one gets no
                              // row: three documents with one photo missing give two rows. A
                              // missing name is kept as an empty string.
                              if (photo.isEmpty()) continue;
                              alive->m_webGuests.append(QVariantMap{
                                  {QStringLiteral("photoUrl"), photo},
                                  {QStringLiteral("name"),
                                   doc.data().value(QStringLiteral("guest_name")).toString()}});
                            }
                            emit alive->guestsChanged();
                          },
                          [alive](const Error&) {
                            if (!alive) return;
                            // A failed watch shows no guests instead of an outdated list.
                            alive->m_webGuests.clear();
                            emit alive->guestsChanged();
                          });
}

void ProfileInvitationCardLogic::setMembersStatus(MembersStatus status) {
  m_membersStatus = status;
  // Emitted even when the status stays the same, since a second snapshot goes from MembersReady to
  // MembersReady with new rows. Callers must therefore update m_members before calling this.
  emit membersChanged();
}

// ---- Actions ----

void ProfileInvitationCardLogic::openParticipant(const QString& uid) {
  spawn(openParticipantNow(uid), QStringLiteral("open participant"));
}

// Takes the uid by value, because the coroutine still needs it after the wait, when the caller's
// reference may be gone.
QCoro::Task<> ProfileInvitationCardLogic::openParticipantNow(QString uid) {
  const auto viewer = m_dependencies.signedInUid();
  // Without a viewer there is no pair to build the friendship's document id from.
  if (!viewer || uid.trimmed().isEmpty()) co_return;
  const QPointer<ProfileInvitationCardLogic> alive(this);
  // Only a friendship counts: a follow edge lives under another id, and one's own avatar has none.
  auto reading = models::globalDocumentStore()
                     ->collection(QString::fromLatin1(models::Friend::kCollectionPath))
                     .doc(models::Friend::mutualFriendDocId(*viewer, uid))
                     .get();
  const DocumentSnapshot friendship = co_await std::move(reading);
  // The card may have been destroyed during the read, so alive is tested before m_dependencies is
  // touched. Without a friendship document the tap has no effect.
  if (alive && friendship.exists()) m_dependencies.openMember(uid);
}

void ProfileInvitationCardLogic::openMaps() {
  const QString url = mapsUrl();
  // Empty when the activity has no coordinates, in which case there is no place to search for.
  if (url.isEmpty()) return;
  spawn(openMapsSearch(QUrl(url), QPointer<QObject>(this)), QStringLiteral("open maps"));
}

}  // namespace mrv
