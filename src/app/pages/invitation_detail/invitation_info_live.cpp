// The invitation detail page: the live sources its lists and state follow.
#include "invitation_info_logic.h"

#include <QPointer>
#include <utility>

#include "app/components/invitation_apply/join_request_sheet.h"
#include "app/i18n/translator.h"
#include "app/models/chat_setting.h"
#include "app/models/notification.h"
#include "app/models/room.h"
#include "app/services/invitation_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/pending_web_activity_login_join_service.h"
#include "detail_rows_model.h"
#include "engine/error.h"
#include "engine/service_registry.h"
#include "invitation_info_support.h"
#include "platform/store/document_store.h"

namespace mrv {

using namespace invitation_info;

namespace {

// The join requests of one activity not yet answered, that a member sent or received:
// `memberField` names the member's side of them.
platform::store::Query openJoinRequests(const char* memberField, const QString& uid,
                                        const QString& activityId) {
  return documents()
      ->collection(QString::fromLatin1(models::Notification::kCollectionPath))
      .whereEqualTo(QString::fromLatin1(memberField), uid)
      .whereEqualTo(QStringLiteral("type"), QStringLiteral("joinRequest"))
      .whereEqualTo(QStringLiteral("activity_id"), activityId)
      .whereIsNull(QStringLiteral("reacted_at"));
}

}  // namespace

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
      openJoinRequests("receiver_uid", *m_viewer, *m_opening.id)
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
      openJoinRequests("sender_uid", *m_viewer, *m_opening.id)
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

}  // namespace mrv
