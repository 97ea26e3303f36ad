#include "invitation_info_logic.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>
#include <utility>

#include "app/components/guest/guest_join_form.h"
#include "app/components/guest/guest_quick_bind.h"
#include "app/components/invitation_apply/join_request_sheet.h"
#include "app/components/invitation_card/stay_details_rows_logic.h"
#include "app/components/maps_search.h"
#include "app/i18n/translator.h"
#include "app/models/chat_setting.h"
#include "app/models/notification.h"
#include "app/models/room.h"
#include "app/navigation/routes.h"
#include "app/pages/router/marovine_router.h"
#include "app/pages/router/tabs_router.h"
#include "app/services/invitation_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/pending_web_activity_login_join_service.h"
#include "app/utils/crash_reports.h"
#include "app/utils/module_url.h"
#include "app/utils/open_link.h"
#include "description_links.h"
#include "detail_rows_model.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/store/document_store.h"

namespace mrv {

using models::Activity;
using models::Person;
using platform::store::DateTime;
using platform::store::DocumentSnapshot;
using platform::store::DocumentStore;
using platform::store::FieldValue;
using platform::store::QuerySnapshot;
using platform::store::Value;

namespace {

constexpr auto kDash = "—";

QString textOf(const std::exception& e) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) return error->message();
  return QString::fromUtf8(e.what());
}

std::shared_ptr<DocumentStore> documents() {
  return PluginRegistry::instance().get<DocumentStore>();
}

QString orDash(const std::optional<QString>& text) {
  return text ? *text : QString::fromUtf8(kDash);
}

QVariantMap row(const QString& key, const char* kind, const QString& refId, const QString& title,
                const QString& subtitle, const QString& photoUrl, const char* trailing,
                bool large) {
  return {{QStringLiteral("key"), key},
          {QStringLiteral("kind"), QString::fromLatin1(kind)},
          {QStringLiteral("refId"), refId},
          {QStringLiteral("title"), title},
          {QStringLiteral("subtitle"), subtitle},
          {QStringLiteral("photoUrl"), photoUrl},
          {QStringLiteral("trailing"), QString::fromLatin1(trailing)},
          {QStringLiteral("large"), large}};
}

}  // namespace

InvitationInfoLogic::InvitationInfoLogic(QObject* parent)
    : InvitationInfoLogic(Dependencies{}, Activity{}, parent) {}

InvitationInfoLogic::InvitationInfoLogic(Dependencies dependencies, Activity activity,
                                         QObject* parent)
    : QObject(parent),
      m_dependencies(std::move(dependencies)),
      m_opening(std::move(activity)),
      m_live(m_opening),
      m_participantRows(new DetailRowsModel(this)),
      m_requestRows(new DetailRowsModel(this)),
      m_friendRows(new DetailRowsModel(this)) {
  if (!m_dependencies.signedInUid)
    m_dependencies.signedInUid = [] { return InvitationService::to().signedInUid(); };
}

InvitationInfoLogic::~InvitationInfoLogic() = default;

InvitationService& InvitationInfoLogic::service() const {
  return m_dependencies.invitations ? *m_dependencies.invitations : InvitationService::to();
}

QVariant InvitationInfoLogic::activityValue() const {
  return QVariant::fromValue(m_opening);
}

void InvitationInfoLogic::setActivityValue(const QVariant& value) {
  if (m_started || !value.canConvert<Activity>()) return;
  m_opening = value.value<Activity>();
  m_live = m_opening;
  emit openingChanged();
  emit liveChanged();
  emit footerChanged();
}

void InvitationInfoLogic::componentComplete() {
  start();
}

void InvitationInfoLogic::start() {
  if (m_started) return;
  m_started = true;
  m_viewer = m_dependencies.signedInUid();
  if (m_viewer && m_viewer->isEmpty()) m_viewer.reset();
  emit openingChanged();
  emit footerChanged();
  rebuildParticipants();
  openJoinRequestAfterSignIn();
  if (!m_viewer || !m_opening.id || m_opening.id->trimmed().isEmpty()) return;
  const QPointer<InvitationInfoLogic> alive(this);
  m_activityLive =
      documents()
          ->collection(QString::fromLatin1(Activity::kCollectionPath))
          .doc(*m_opening.id)
          .snapshots(
              [alive](const DocumentSnapshot& snapshot) {
                if (!alive) return;
                if (!snapshot.exists()) return alive->onLive(alive->m_opening);
                const Activity live = models::fromFirestore<Activity>(snapshot);
                // The record the page opened with may be a list's older copy (Explore's card
                // from before the host accepted): the viewer's role at opening is the one the
                // activity gives when the page opens, its first snapshot.
                if (!std::exchange(alive->m_roleRead, true) &&
                    live.participants != alive->m_opening.participants) {
                  const bool participant = alive->isParticipant();
                  alive->m_opening.participants = live.participants;
                  if (!participant && alive->isParticipant()) alive->followRoom();
                }
                alive->onLive(live);
              },
              [alive](const Error& error) {
                qWarning().noquote()
                    << QStringLiteral("InvitationInfo activity stream: ") + error.message();
                if (alive) alive->onLive(alive->m_opening);
              });
  followParticipants();
  followVenues();
  followGuests();
  followRequests();
  followRoom();
  followOwnRequest();
}

void InvitationInfoLogic::onLive(const Activity& activity) {
  m_live = activity;
  // Accepted while the page is open: the room it opens is followed from now on.
  if (joinedSince() && !m_roomLive.isActive()) followRoom();
  emit liveChanged();
  emit footerChanged();
  followParticipants();
  followVenues();
  rebuildParticipants();
}

// ---- Rules ----

bool InvitationInfoLogic::joinWindowClosed(const Activity& activity, const DateTime& now) {
  if (activity.state == models::ActivityState::finished) return true;
  if (!activity.startedAt || !activity.duration) return false;
  return activity.startedAt->addSecs(*activity.duration).microsSinceEpoch() <
         now.microsSinceEpoch();
}

QStringList InvitationInfoLogic::safeParticipantUids(const QStringList& participants) {
  QStringList out;
  for (const QString& uid : participants) {
    const QString trimmed = uid.trimmed();
    if (!trimmed.isEmpty() && !out.contains(trimmed)) out.append(trimmed);
  }
  return out;
}

QList<Person> InvitationInfoLogic::hostFirst(QList<Person> members, const QString& hostUid) {
  std::stable_partition(members.begin(), members.end(),
                        [&](const Person& p) { return p.uid == hostUid; });
  return members;
}

InvitationInfoLogic::Footer InvitationInfoLogic::footerFor(bool owner, bool participant, bool guest,
                                                           bool windowClosed,
                                                           const QString& localGuestName,
                                                           bool cancelled, bool joinedSince,
                                                           bool requested) {
  if (owner) return Taking;
  // A participant's leave and invite mean nothing once the host called it off.
  if (cancelled) return Cancelled;
  if (participant) return Taking;
  if (joinedSince) return Joined;
  if (windowClosed) return Finished;
  if (guest) return localGuestName.trimmed().isEmpty() ? GuestApply : GuestJoined;
  return requested ? Requested : MemberApply;
}

QStringList InvitationInfoLogic::mediaUrlsOf(const QList<platform::store::MapValue>& messages) {
  QStringList urls;
  for (const auto& message : messages) {
    if (urls.size() >= kMediaCells) break;
    if (message.value(QStringLiteral("type")).toString() != QLatin1String("image")) continue;
    const QString url = message.value(QStringLiteral("content")).toString().trimmed();
    if (url.startsWith(QLatin1String("http")) && !urls.contains(url)) urls.append(url);
  }
  return urls;
}

QString InvitationInfoLogic::mapsSearchUrl(double latitude, double longitude) {
  const auto shortest = [](double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
      text += QStringLiteral(".0");
    return text;
  };
  return mapsSearchUri(shortest(latitude) + QLatin1Char(',') + shortest(longitude)).toString();
}

// ---- State ----

QString InvitationInfoLogic::startDateText() const {
  return orDash(m_live.startedAt ? m_live.formatedStartDate() : std::nullopt);
}

QString InvitationInfoLogic::startTimeText() const {
  return orDash(m_live.startedAt ? m_live.formatedStartTime() : std::nullopt);
}

QString InvitationInfoLogic::durationText() const {
  return orDash(m_live.formatedDuration());
}

QString InvitationInfoLogic::nextUpcomingText() const {
  if (!m_live.weeklyRepeat) return {};
  const auto next = m_live.formatedNextUpcoming();
  return next ? mrv::tr(QStringLiteral("nextOccurrencePrefix")) + *next : QString();
}

QString InvitationInfoLogic::descriptionText() const {
  return linkifyDescription(m_live.description.value_or(QString()));
}

bool InvitationInfoLogic::isStay() const {
  return models::StayDetails::isStay(m_live);
}

QVariantMap InvitationInfoLogic::stayDetails() const {
  return StayDetailsRowsLogic::detailsOf(m_live);
}

QVariant InvitationInfoLogic::maxParticipants() const {
  return StayDetailsRowsLogic::maxParticipantsOf(m_live);
}

QString InvitationInfoLogic::maxParticipantsText() const {
  return mrv::tr(QStringLiteral("maxParticipantsTemplate"),
                 {m_live.maxParticipants ? QString::number(*m_live.maxParticipants)
                                         : QString::fromUtf8(kDash)});
}

QString InvitationInfoLogic::mapsUrl() const {
  if (!m_live.geo) return {};
  return mapsSearchUrl(m_live.geo->latitude, m_live.geo->longitude);
}

bool InvitationInfoLogic::joinWindowClosed() const {
  return joinWindowClosed(m_live, DateTime::fromMicros(clock().nowMicros(), true));
}

int InvitationInfoLogic::footer() const {
  return footerFor(isOwner(), isParticipant(), isGuest(), joinWindowClosed(), m_localGuestName,
                   m_live.isCalledOff(), joinedSince(), m_requested);
}

bool InvitationInfoLogic::joinedSince() const {
  return m_viewer && !isParticipant() && m_live.participants.contains(*m_viewer);
}

QString InvitationInfoLogic::leaveText() const {
  if (!isOwner()) return mrv::tr(QStringLiteral("leaveTheEvent"));
  return mrv::tr(joinWindowClosed() ? QStringLiteral("deleteTheEvent")
                                    : QStringLiteral("cancelTheEvent"));
}

QString InvitationInfoLogic::inviteText() const {
  return mrv::tr(QStringLiteral("inviteTemplate"),
                 {QString::number(m_live.participants.size()),
                  m_live.maxParticipants ? QString::number(*m_live.maxParticipants)
                                         : QString::fromUtf8(kDash)});
}

QString InvitationInfoLogic::muteText() const {
  if (m_roomId.isEmpty()) return {};
  const auto muted = m_setting.formattedMuted();
  return muted ? mrv::tr(QStringLiteral("muteTemplate"), {*muted})
               : mrv::tr(QStringLiteral("mute"));
}

int InvitationInfoLogic::participantsCount() const {
  if (isGuest()) {
    return static_cast<int>(m_live.participants.size()) +
           (m_localGuestName.trimmed().isEmpty() ? 0 : 1);
  }
  return m_participantRows->rowCount();
}

int InvitationInfoLogic::requestsCount() const {
  return m_requestRows->rowCount();
}

QAbstractItemModel* InvitationInfoLogic::participants() const {
  return m_participantRows;
}

QAbstractItemModel* InvitationInfoLogic::requests() const {
  return m_requestRows;
}

QAbstractItemModel* InvitationInfoLogic::friends() const {
  return m_friendRows;
}

// ---- Live sources ----

void InvitationInfoLogic::followParticipants() {
  const QStringList uids = safeParticipantUids(m_live.participants);
  if (uids == m_followedUids && !m_memberLive.empty()) return;
  m_followedUids = uids;
  m_memberLive.clear();
  QList<QStringList> chunks;
  for (qsizetype at = 0; at < uids.size(); at += kUidsPerQuery)
    chunks.append(uids.mid(at, kUidsPerQuery));
  if (chunks.isEmpty()) chunks.append(QStringList{QString::fromLatin1(kNoParticipants)});
  m_memberChunks.assign(chunks.size(), std::nullopt);
  const QPointer<InvitationInfoLogic> alive(this);
  for (qsizetype i = 0; i < chunks.size(); ++i) {
    platform::store::ArrayValue values;
    for (const QString& uid : chunks[i]) values.append(Value(uid));
    m_memberLive.push_back(documents()
                               ->collection(QString::fromLatin1(Person::kCollectionPath))
                               .whereIn(QStringLiteral("uid"), values)
                               .snapshots(
                                   [alive, i](const QuerySnapshot& snapshot) {
                                     if (!alive) return;
                                     QList<Person> found;
                                     for (const DocumentSnapshot& doc : snapshot.docs())
                                       found.append(models::fromFirestore<Person>(doc));
                                     alive->m_memberChunks[static_cast<size_t>(i)] = found;
                                     alive->rebuildParticipants();
                                   },
                                   [alive](const Error& error) {
                                     qWarning().noquote()
                                         << QStringLiteral("InvitationInfo participants query: ") +
                                                error.message();
                                     if (!alive) return;
                                     alive->m_membersReady = false;
                                     emit alive->rowsChanged();
                                   }));
  }
}

void InvitationInfoLogic::followVenues() {
  QStringList ids;
  for (const QString& id : m_live.presenceIds) {
    if (!id.trimmed().isEmpty()) ids.append(id.trimmed());
  }
  if (ids == m_followedVenues) return;
  m_followedVenues = ids;
  const QPointer<InvitationInfoLogic> alive(this);
  for (const QString& id : ids) {
    if (m_venueLive.count(id)) continue;
    m_venueLive[id] =
        documents()
            ->collection(QStringLiteral("commercial_presences"))
            .doc(id)
            .snapshots(
                [alive, id](const DocumentSnapshot& snapshot) {
                  if (!alive) return;
                  const auto& data = snapshot.data();
                  alive->m_venues.insert(
                      id, {data.value(QStringLiteral("display_name")).toString().trimmed(),
                           data.value(QStringLiteral("legal_entity_name")).toString().trimmed()});
                  alive->rebuildParticipants();
                },
                [](const Error&) {});
  }
}

void InvitationInfoLogic::followGuests() {
  const QPointer<InvitationInfoLogic> alive(this);
  // Readable by the host and the participants only; anyone else sees no guests.
  m_guestsLive =
      documents()
          ->collection(QStringLiteral("activity_web_guest_rsvps"))
          .whereEqualTo(QStringLiteral("activity_id"), *m_opening.id)
          .snapshots(
              [alive](const QuerySnapshot& snapshot) {
                if (!alive) return;
                alive->m_guests.clear();
                for (const DocumentSnapshot& doc : snapshot.docs()) {
                  QVariantMap guest;
                  guest.insert(QStringLiteral("id"), doc.id());
                  guest.insert(QStringLiteral("name"),
                               doc.data().value(QStringLiteral("guest_name")).toString());
                  guest.insert(QStringLiteral("photo"),
                               doc.data().value(QStringLiteral("guest_photo_url")).toString());
                  alive->m_guests.append(guest);
                }
                alive->rebuildParticipants();
              },
              [alive](const Error&) {
                if (!alive) return;
                alive->m_guests.clear();
                alive->rebuildParticipants();
              });
}

void InvitationInfoLogic::followRequests() {
  if (!showsRequests()) return;
  const QPointer<InvitationInfoLogic> alive(this);
  m_requestsLive =
      documents()
          ->collection(QString::fromLatin1(models::Notification::kCollectionPath))
          .whereEqualTo(QStringLiteral("receiver_uid"), *m_viewer)
          .whereEqualTo(QStringLiteral("type"), QStringLiteral("joinRequest"))
          .whereEqualTo(QStringLiteral("activity_id"), *m_opening.id)
          .whereIsNull(QStringLiteral("reacted_at"))
          .snapshots(
              [alive](const QuerySnapshot& snapshot) {
                if (!alive) return;
                QList<Request> requests;
                for (const DocumentSnapshot& doc : snapshot.docs()) {
                  Request request{doc.id(),
                                  doc.data().value(QStringLiteral("sender_uid")).toString(),
                                  doc.data().value(QStringLiteral("message")).toString(),
                                  std::nullopt,
                                  {}};
                  for (const Request& known : alive->m_requests) {
                    if (known.id == request.id) {
                      request.username = known.username;
                      request.photoUrl = known.photoUrl;
                    }
                  }
                  if (!request.username) {
                    alive->m_background.track(alive->checkRequester(request.id, request.senderUid),
                                              QStringLiteral("join request row"));
                  }
                  requests.append(request);
                }
                alive->m_requests = requests;
                alive->rebuildRequests();
              },
              [alive](const Error&) {
                if (!alive) return;
                alive->m_requests.clear();
                alive->rebuildRequests();
              });
}

QCoro::Task<> InvitationInfoLogic::checkRequester(QString notificationId, QString senderUid) {
  const QPointer<InvitationInfoLogic> alive(this);
  const auto store = documents();
  auto readPerson = store->collection(QString::fromLatin1(Person::kCollectionPath))
                        .doc(senderUid.isEmpty() ? QStringLiteral("_") : senderUid)
                        .get();
  const DocumentSnapshot person = co_await std::move(readPerson);
  auto readActivity =
      store->collection(QString::fromLatin1(Activity::kCollectionPath)).doc(*m_opening.id).get();
  const DocumentSnapshot activity = co_await std::move(readActivity);
  if (!person.exists() || !activity.exists()) {
    // An orphan: the host, who received it, removes it; a failure leaves it for the next time.
    try {
      auto remove = store->collection(QString::fromLatin1(models::Notification::kCollectionPath))
                        .doc(notificationId)
                        .remove();
      co_await std::move(remove);
    } catch (const std::exception&) {
    }
    co_return;
  }
  if (!alive) co_return;
  const Person member = models::fromFirestore<Person>(person);
  for (Request& request : alive->m_requests) {
    if (request.id != notificationId) continue;
    request.username = member.username;
    request.photoUrl = member.photoUrl();
  }
  alive->rebuildRequests();
}

// The member's own unanswered request: asked once, the page does not offer to ask again.
void InvitationInfoLogic::followOwnRequest() {
  if (!m_viewer || isOwner()) return;
  const QPointer<InvitationInfoLogic> alive(this);
  m_ownRequestLive =
      documents()
          ->collection(QString::fromLatin1(models::Notification::kCollectionPath))
          .whereEqualTo(QStringLiteral("sender_uid"), *m_viewer)
          .whereEqualTo(QStringLiteral("type"), QStringLiteral("joinRequest"))
          .whereEqualTo(QStringLiteral("activity_id"), *m_opening.id)
          .whereIsNull(QStringLiteral("reacted_at"))
          .snapshots(
              [alive](const QuerySnapshot& snapshot) {
                if (!alive || alive->m_requested == !snapshot.isEmpty()) return;
                alive->m_requested = !snapshot.isEmpty();
                emit alive->footerChanged();
              },
              [](const Error& error) {
                qWarning().noquote()
                    << QStringLiteral("InvitationInfo own request: ") + error.message();
              });
}

void InvitationInfoLogic::followRoom() {
  if (!isOwner() && !isParticipant() && !joinedSince()) return;
  const QPointer<InvitationInfoLogic> alive(this);
  m_roomLive =
      documents()
          ->collection(QString::fromLatin1(models::Room::kCollectionPath))
          .whereEqualTo(QStringLiteral("activity_id"), *m_opening.id)
          // A room is read by its members only; a member who leaves it sees it go.
          .whereArrayContains(QStringLiteral("participants"), *m_viewer)
          .limit(1)
          .snapshots(
              [alive](const QuerySnapshot& snapshot) {
                if (!alive) return;
                const QString roomId =
                    snapshot.isEmpty() ? QString() : snapshot.docs().first().id();
                if (roomId == alive->m_roomId) return;
                alive->m_roomId = roomId;
                alive->m_setting = {};
                alive->m_settingLive = {};
                alive->m_mediaLive = {};
                alive->m_mediaUrls.clear();
                emit alive->roomChanged();
                emit alive->mediaChanged();
                if (roomId.isEmpty()) return;
                alive->m_mediaLive =
                    documents()
                        ->collection(QStringLiteral("rooms/%1/messages").arg(roomId))
                        .orderBy(QStringLiteral("created_at"), true)
                        .limit(kMediaMessages)
                        .snapshots(
                            [alive](const QuerySnapshot& messages) {
                              if (!alive) return;
                              QList<platform::store::MapValue> data;
                              for (const DocumentSnapshot& doc : messages.docs())
                                data.append(doc.data());
                              alive->m_mediaUrls = mediaUrlsOf(data);
                              emit alive->mediaChanged();
                            },
                            [alive](const Error& error) {
                              qWarning().noquote()
                                  << QStringLiteral("InvitationInfo activity media (messages): ") +
                                         error.message();
                              if (!alive) return;
                              alive->m_mediaUrls.clear();
                              emit alive->mediaChanged();
                            });
                alive->m_settingLive =
                    documents()
                        ->doc(QStringLiteral("rooms/%1/settings/%2").arg(roomId, *alive->m_viewer))
                        .snapshots(
                            [alive](const DocumentSnapshot& setting) {
                              if (!alive) return;
                              alive->m_setting =
                                  setting.exists()
                                      ? models::fromFirestore<models::ChatSetting>(setting)
                                      : models::ChatSetting{};
                              emit alive->roomChanged();
                            },
                            [](const Error&) {});
              },
              [](const Error&) {});
}

void InvitationInfoLogic::rebuildParticipants() {
  QList<QVariantMap> rows;
  const QString host = m_live.uid;
  const bool viewerHosts = m_viewer && *m_viewer == host;
  if (m_viewer) {
    int index = 0;
    for (const QString& id : m_live.presenceIds) {
      const QString venueId = id.trimmed();
      if (venueId.isEmpty()) continue;
      const Venue venue = m_venues.value(venueId);
      const QString title = !venue.displayName.isEmpty() ? venue.displayName
                            : !venue.legalName.isEmpty() ? venue.legalName
                                                         : venueId;
      const QString subtitle = venue.legalName == title ? QString() : venue.legalName;
      rows.append(row(QStringLiteral("venue:%1:%2").arg(index++).arg(venueId), "venue", venueId,
                      title, subtitle, {}, "sponsor", viewerHosts));
    }
    QList<Person> members;
    bool all = !m_memberChunks.empty();
    for (const auto& chunk : m_memberChunks) {
      if (!chunk)
        all = false;
      else
        members += *chunk;
    }
    m_membersReady = all;
    for (const Person& member : hostFirst(members, host)) {
      const bool isHost = member.uid == host;
      const char* trailing = isHost ? "host" : (viewerHosts ? "remove" : "");
      rows.append(row(QStringLiteral("member:") + member.uid, "member", member.uid, member.username,
                      {}, member.photoUrl(), trailing, viewerHosts));
    }
    for (const QVariantMap& guest : m_guests) {
      const QString id = guest.value(QStringLiteral("id")).toString();
      rows.append(row(QStringLiteral("guest:") + id, "guest", id,
                      guest.value(QStringLiteral("name")).toString(),
                      mrv::tr(QStringLiteral("webGuestJoinNotificationTemplate")),
                      guest.value(QStringLiteral("photo")).toString(), viewerHosts ? "remove" : "",
                      viewerHosts));
    }
  }
  m_participantRows->apply(rows);
  emit rowsChanged();
}

void InvitationInfoLogic::rebuildRequests() {
  QList<QVariantMap> rows;
  for (const Request& request : m_requests) {
    if (!request.username) continue;
    const QString subtitle = request.message.isEmpty()
                                 ? QString()
                                 : QLatin1Char('"') + request.message + QLatin1Char('"');
    rows.append(row(QStringLiteral("request:") + request.id, "request", request.id,
                    *request.username, subtitle, request.photoUrl, "accept", true));
  }
  m_requestRows->apply(rows);
  emit rowsChanged();
}

// The mark is taken by the first page of the activity, so a second page never opens the sheet.
void InvitationInfoLogic::openJoinRequestAfterSignIn() {
  if (!PendingWebActivityLoginJoinService::consumeAutoOpenJoinForm(m_opening.id) || !m_viewer)
    return;
  const QPointer<InvitationInfoLogic> alive(this);
  const QString id = m_opening.id->trimmed();
  ServiceRegistry::instance().afterNextFrame([alive, id] {
    if (!alive) return;
    alive->m_joinAfterSignIn = clock().singleShot(kJoinAfterSignInDelay, [alive, id] {
      if (alive)
        alive->m_background.track(showActivityJoinRequestSheet(id),
                                  QStringLiteral("join request after sign-in"));
    });
  });
}

// ---- Actions ----

void InvitationInfoLogic::applyToJoin() {
  if (isGuest()) {
    const QPointer<InvitationInfoLogic> alive(this);
    showGuestJoinDialog(m_live, {.page = this,
                                 .onJoinSuccess =
                                     [alive](const QString& name, const QString& photoUrl) {
                                       if (alive) alive->onWebGuestJoinSuccess(name, photoUrl);
                                     },
                                 .onQuickBindPrompt = [] { showGuestJoinQuickBindPrompt(); }});
    return;
  }
  m_background.track(showActivityJoinRequestSheet(
                         m_live, mrv::tr(QStringLiteral("saySomethingToTemplate"), {m_live.name})),
                     QStringLiteral("join request sheet"));
}

void InvitationInfoLogic::onWebGuestJoinSuccess(const QString& name, const QString& photoUrl) {
  m_localGuestName = name;
  m_localGuestPhotoUrl = photoUrl;
  emit localGuestChanged();
  emit footerChanged();
  emit rowsChanged();
}

void InvitationInfoLogic::setLeaveMark(Mark mark) {
  if (m_leaveMark == mark) return;
  m_leaveMark = mark;
  emit leaveMarkChanged();
  if (mark == Succeeded || mark == Failed) {
    const QPointer<InvitationInfoLogic> alive(this);
    m_markTimer = clock().singleShot(kMarkTime, [alive] {
      if (alive) alive->setLeaveMark(Idle);
    });
  }
}

void InvitationInfoLogic::cancelOrLeave() {
  if (m_leaveMark == Busy) return;
  m_background.track(runCancelOrLeave(), QStringLiteral("cancel or leave"));
}

QCoro::Task<> InvitationInfoLogic::runCancelOrLeave() {
  const QPointer<InvitationInfoLogic> alive(this);
  const bool owner = isOwner();
  // An activity that has ended is no longer called off but deleted.
  const bool deleting = owner && joinWindowClosed();
  const QString body = !owner     ? QStringLiteral("leaveTheEventAlertBody")
                       : deleting ? QStringLiteral("deleteTheEventAlertBody")
                                  : QStringLiteral("cancelTheEventAlertBody");
  auto ask = OverlayService::instance().confirm(
      {}, mrv::tr(body), mrv::tr(QStringLiteral("cancel")), mrv::tr(QStringLiteral("confirm")));
  if (!co_await std::move(ask) || !alive) co_return;
  setLeaveMark(Busy);
  const Activity activity = m_live;
  InvitationService& invitations = service();
  try {
    LoadingScope loading;
    auto call = deleting ? invitations.deleteActivity(activity)
                : owner  ? invitations.cancelActivity(activity)
                         : invitations.leaveActivity(activity);
    co_await std::move(call);
  } catch (const std::exception& error) {
    qWarning().noquote() << QStringLiteral("cancel or leave: ") + textOf(error);
    if (alive) setLeaveMark(Failed);
    co_return;
  }
  if (alive) setLeaveMark(Succeeded);
  if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>()) {
    router->replaceAll({RootRoute()});
    if (auto* tabs = router->tabsAt(0))
      tabs->setActiveIndex(static_cast<int>(
          MarovineRouter::kRootTabs.indexOf(QString::fromLatin1(ChatRoute::kName))));
  }
}

void InvitationInfoLogic::removeParticipant(const QString& uid, const QString& username) {
  const Activity activity = m_opening;
  m_background.track(
      runRemove(mrv::tr(QStringLiteral("removeParticipantHeading")),
                mrv::tr(QStringLiteral("removeParticipantBodyTemplate"), {username}),
                [this, activity, uid] { return service().removeParticipant(activity, uid); }),
      QStringLiteral("remove participant"));
}

void InvitationInfoLogic::removeWebGuest(const QString& rsvpId, const QString& guestName) {
  m_background.track(
      runRemove(mrv::tr(QStringLiteral("removeParticipantHeading")),
                mrv::tr(QStringLiteral("removeParticipantBodyTemplate"), {guestName}),
                [this, rsvpId] { return service().removeWebGuestRsvp(rsvpId); }),
      QStringLiteral("remove web guest"));
}

QCoro::Task<> InvitationInfoLogic::runRemove(QString title, QString body,
                                             std::function<QCoro::Task<>()> call) {
  auto ask = OverlayService::instance().confirm(title, body, mrv::tr(QStringLiteral("cancel")),
                                                mrv::tr(QStringLiteral("confirm")));
  if (!co_await std::move(ask)) co_return;
  try {
    LoadingScope loading;
    auto calling = call();
    co_await std::move(calling);
  } catch (const std::exception& error) {
    recordNonFatalError(QStringLiteral("remove participant: ") + textOf(error), {});
    OverlayService::instance().showToast(textOf(error), OverlayService::ToastKind::Error);
  }
}

void InvitationInfoLogic::acceptRequest(const QString& notificationId) {
  if (!showsRequests()) return;
  m_background.track(runAccept(notificationId), QStringLiteral("accept join request"));
}

QCoro::Task<> InvitationInfoLogic::runAccept(QString notificationId) {
  models::Notification request{.receiverUid = m_viewer.value_or(QString())};
  request.id = notificationId;
  request.type = models::NotificationType::joinRequest;
  request.activityId = m_opening.id;
  try {
    auto accepting = service().acceptJoinRequest(request);
    co_await std::move(accepting);
  } catch (const std::exception& error) {
    recordNonFatalError(QStringLiteral("accept join request: ") + textOf(error), {});
    OverlayService::instance().showToast(textOf(error), OverlayService::ToastKind::Error);
  }
}

void InvitationInfoLogic::openRoom() {
  if (m_roomId.isEmpty()) return;
  auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>();
  if (!router) return;
  models::Room room{.ownerId = m_live.uid, .createdAt = DateTime::fromMicros(0, true)};
  room.id = m_roomId;
  room.activityId = m_opening.id;
  room.participants = m_live.participants;
  router->push(ChatRoomRoute(room));
}

void InvitationInfoLogic::openVenue(const QString& presenceId) {
  if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>())
    router->push(CommercialPresenceProfileRoute(presenceId));
}

void InvitationInfoLogic::toggleMute() {
  if (m_roomId.isEmpty() || !m_viewer) return;
  const QString path = QStringLiteral("rooms/%1/settings/%2").arg(m_roomId, *m_viewer);
  if (m_setting.isMuted()) {
    // Not awaited: a failure belongs to the global error sink.
    spawn(documents()->doc(path).update({{QStringLiteral("muted"), FieldValue::deleteField()}}),
          QStringLiteral("unmute"));
    return;
  }
  m_background.track(runMuteSheet(path), QStringLiteral("mute sheet"));
}

QCoro::Task<> InvitationInfoLogic::runMuteSheet(QString settingsPath) {
  QVariantList items;
  for (const auto candidate : models::allChatMuteCandidates())
    items.append(models::toString(candidate));
  SheetRequest request;
  request.source = appModuleUrl(QStringLiteral("components/ChoiceSheet.qml"));
  request.properties = {{QStringLiteral("title"), mrv::tr(QStringLiteral("muteNotification"))},
                        {QStringLiteral("items"), items}};
  auto sheet = OverlayService::instance().showSheet(std::move(request));
  const QVariant chosen = co_await std::move(sheet);
  if (!chosen.isValid()) co_return;
  const int index = chosen.toInt();
  const auto& candidates = models::allChatMuteCandidates();
  if (index < 0 || index >= candidates.size()) co_return;
  models::ChatSetting setting = m_setting;
  setting.muted = models::toDateTime(candidates[index]);
  spawn(documents()->doc(settingsPath).set(models::toFirestore(setting)), QStringLiteral("mute"));
}

void InvitationInfoLogic::openLink(const QString& target) {
  if (!isOpenableDescriptionLink(target)) return;
  m_background.track(runLinkSheet(target), QStringLiteral("description link"));
}

QCoro::Task<> InvitationInfoLogic::runLinkSheet(QString target) {
  SheetRequest request;
  request.source =
      appModuleUrl(QStringLiteral("pages/invitation_detail/ui/DescriptionLinkSheet.qml"));
  request.properties = {{QStringLiteral("target"), target},
                        {QStringLiteral("logic"), QVariant::fromValue<QObject*>(this)}};
  request.maxHeightRatio = 0.5;
  auto sheet = OverlayService::instance().showSheet(std::move(request));
  co_await std::move(sheet);
}

void InvitationInfoLogic::openLinkTarget(const QString& target) {
  if (!isOpenableDescriptionLink(target)) return;
  spawn(openExternalUri(QUrl(target)), QStringLiteral("open description link"));
}

void InvitationInfoLogic::copyLink(const QString& target) {
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(target);
  OverlayService::instance().showToast(mrv::tr(QStringLiteral("copiedLink")));
}

void InvitationInfoLogic::openInviteFriends() {
  if (!m_viewer) return;
  m_background.track(runInviteSheet(), QStringLiteral("invite sheet"));
}

QCoro::Task<> InvitationInfoLogic::runInviteSheet() {
  const QPointer<InvitationInfoLogic> alive(this);
  m_friendsStatus = FriendsLoading;
  emit friendsChanged();
  m_friendsLive =
      documents()
          ->collection(QStringLiteral("friends"))
          .whereArrayContains(QStringLiteral("users"), *m_viewer)
          .orderBy(QStringLiteral("created_at"), true)
          .snapshots(
              [alive](const QuerySnapshot& edges) {
                if (!alive) return;
                QStringList uids;
                for (const DocumentSnapshot& edge : edges.docs()) {
                  for (const Value& user : edge.data().value(QStringLiteral("users")).toArray()) {
                    const QString uid = user.toString();
                    if (uid != *alive->m_viewer && !uid.isEmpty()) uids.append(uid);
                  }
                }
                alive->m_friendUids = uids;
                alive->m_friendsStatus = FriendsReady;
                emit alive->friendsChanged();
                alive->rebuildFriends();
                alive->m_background.track(alive->nameFriends(uids), QStringLiteral("friend names"));
              },
              [alive](const Error&) {
                if (!alive) return;
                alive->m_friendsStatus = FriendsFailed;
                emit alive->friendsChanged();
              });
  SheetRequest request;
  request.source =
      appModuleUrl(QStringLiteral("pages/invitation_detail/ui/InviteFriendsSheet.qml"));
  request.properties = {{QStringLiteral("logic"), QVariant::fromValue<QObject*>(this)}};
  request.maxHeightRatio = 0.5;
  auto sheet = OverlayService::instance().showSheet(std::move(request));
  co_await std::move(sheet);
  if (alive) alive->m_friendsLive = {};
}

QCoro::Task<> InvitationInfoLogic::nameFriends(QStringList uids) {
  const QPointer<InvitationInfoLogic> alive(this);
  const auto store = documents();
  for (const QString& uid : uids) {
    if (!alive) co_return;
    if (m_friendPeople.contains(uid)) continue;
    auto read = store->collection(QString::fromLatin1(Person::kCollectionPath)).doc(uid).get();
    const DocumentSnapshot person = co_await std::move(read);
    if (!alive) co_return;
    m_friendPeople.insert(
        uid, person.exists() ? models::fromFirestore<Person>(person) : Person{.uid = uid});
    rebuildFriends();
  }
}

void InvitationInfoLogic::rebuildFriends() {
  QList<QVariantMap> rows;
  for (const QString& uid : m_friendUids) {
    const Person person = m_friendPeople.value(uid, Person{.uid = uid});
    const bool joined = m_live.participants.contains(uid);
    rows.append(row(QStringLiteral("friend:") + uid, "friend", uid, person.username, {},
                    person.photoUrl(), joined ? "joined" : "invite", true));
  }
  m_friendRows->apply(rows);
}

void InvitationInfoLogic::inviteFriend(const QString& friendUid) {
  if (!m_viewer || !m_opening.id) return;
  // As the messaging service sends it; the backend delivers it to the friend's inbox.
  spawn(documents()
            ->collection(QStringLiteral("messages"))
            .add({{QStringLiteral("senderId"), *m_viewer},
                  {QStringLiteral("receiverId"), friendUid},
                  {QStringLiteral("type"), QStringLiteral("activity_invitation")},
                  {QStringLiteral("activityId"), *m_opening.id},
                  {QStringLiteral("createdAt"), FieldValue::serverTimestamp()}}),
        QStringLiteral("activity invitation"));
  OverlayService::instance().showToast(mrv::tr(QStringLiteral("invitationHasBeenSent")));
}

void InvitationInfoLogic::openMedia(int index) {
  if (m_mediaUrls.isEmpty()) return;
  FullScreenRequest request;
  request.source =
      appModuleUrl(QStringLiteral("pages/invitation_detail/ui/ActivityMediaViewer.qml"));
  request.properties = {{QStringLiteral("urls"), m_mediaUrls},
                        {QStringLiteral("initialIndex"),
                         std::clamp(index, 0, static_cast<int>(m_mediaUrls.size()) - 1)}};
  spawn(OverlayService::instance().showFullScreen(std::move(request)),
        QStringLiteral("activity media viewer"));
}

void InvitationInfoLogic::openMaps() {
  const QString url = mapsUrl();
  if (url.isEmpty()) return;
  m_background.track(openMapsSearch(QUrl(url), QPointer<QObject>(this)),
                     QStringLiteral("open maps"));
}

}  // namespace mrv
