// The invitation detail page: the live sources its lists and state follow.
#include "invitation_info_logic.h"

#include <QPointer>
#include <utility>

#include "app/components/invitation_apply/join_request_sheet.h"
#include "app/i18n/translator.h"
#include "app/models/chat_setting.h"
#include "app/models/notification.h"
#include "app/models/room.h"
#include "app/pages/root/children/explore/explore_logic.h"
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
  // One definition of an unanswered request serves both sides: followRequests passes receiver_uid
  // and followOwnRequest passes sender_uid. Once reacted_at is set, a request no longer matches.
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
  // The second condition matters for an activity without participants: its empty list equals the
  // initial m_followedUids, and without the condition the first query would not start. The
  // comparison minds the order, so a reordered list starts the queries again.
  if (uids == m_followedUids && !m_memberLive.empty()) return;
  m_followedUids = uids;
  // The old listeners go before the slots are laid out again, because their callbacks write to a
  // fixed slot number that may now stand for other uids.
  m_memberLive.clear();
  QList<QStringList> chunks;
  // The uids are split so that no query gets more than kUidsPerQuery of them. Were that 10, then
  // 23 uids would make chunks of 10, 10 and 3.
  for (qsizetype at = 0; at < uids.size(); at += kUidsPerQuery)
    chunks.append(uids.mid(at, kUidsPerQuery));
  // Even an empty list gets one query, for kNoParticipants, so that one chunk can arrive. With no
  // chunk at all, rebuildParticipants would count the members as not ready for good.
  if (chunks.isEmpty()) chunks.append(QStringList{QString::fromLatin1(kNoParticipants)});
  // An unset slot means no answer yet; an empty list in it means an answer with nobody in it.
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
                                     // The slot is replaced as a whole, so a member missing from
                                     // the new snapshot goes, while the other chunks keep their
                                     // people.
                                     alive->m_memberChunks[static_cast<size_t>(i)] = found;
                                     alive->rebuildParticipants();
                                   },
                                   [alive](const Error& error) {
                                     qWarning().noquote()
                                         << QStringLiteral("InvitationInfo participants query: ") +
                                                error.message();
                                     if (!alive) return;
                                     // The rows already shown stay as they are. The flag is worked
                                     // out anew at the next rebuildParticipants.
                                     alive->m_membersReady = false;
                                     emit alive->rowsChanged();
                                   }));
  }
}

void InvitationInfoLogic::followVenues() {
  const QStringList ids = venueIds();
  // Listeners of venues that have left the list are kept. They add no rows, since
  // rebuildParticipants goes by the activity's own ids, and a venue that returns is followed
  // already.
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
                  // The insert replaces the whole entry and so clears an earlier error. Trimming
                  // makes a name of blanks count as empty, which lets the title fall back to the
                  // next choice.
                  alive->m_venues.insert(
                      id, {data.value(QStringLiteral("display_name")).toString().trimmed(),
                           data.value(QStringLiteral("legal_entity_name")).toString().trimmed()});
                  alive->rebuildParticipants();
                },
                [alive, id](const Error& error) {
                  if (!alive) return;
                  // This creates the entry if no snapshot has come yet, and otherwise keeps the
                  // names beside the error.
                  alive->m_venues[id].error = error.message();
                  alive->rebuildParticipants();
                });
  }
}

void InvitationInfoLogic::followGuests() {
  // The activity id is dereferenced below without a check, so the opening activity must have one
  // before this is called.
  const QPointer<InvitationInfoLogic> alive(this);
  // Readable by the host and the participants only; anyone else sees no guests.
  m_guestsLive =
      documents()
          ->collection(QStringLiteral("activity_web_guest_rsvps"))
          .whereEqualTo(QStringLiteral("activity_id"), *m_opening.id)
          .snapshots(
              [alive](const QuerySnapshot& snapshot) {
                if (!alive) return;
                // The list is built afresh from each snapshot, so a guest whose RSVP was deleted
                // disappears. The keys id, name and photo are read back in rebuildParticipants.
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
  // Viewer and activity id are dereferenced after this line, so showsRequests() must not hold
  // without them.
  if (!showsRequests()) return;
  const QPointer<InvitationInfoLogic> alive(this);
  m_requestsLive =
      openJoinRequests("receiver_uid", *m_viewer, *m_opening.id)
          .snapshots(
              [alive](const QuerySnapshot& snapshot) {
                if (!alive) return;
                alive->m_requests.clear();
                for (const DocumentSnapshot& doc : snapshot.docs()) {
                  alive->m_requests.append(
                      {doc.id(), doc.data().value(QStringLiteral("sender_uid")).toString(),
                       doc.data().value(QStringLiteral("message")).toString()});
                }
                // The requesters are followed first, so that the orphan check and the rows find an
                // entry for each sender with a uid. The rows come last because they read what the
                // other two steps leave.
                alive->followRequesters();
                alive->dropOrphanRequests();
                alive->rebuildRequests();
              },
              [alive](const Error&) {
                if (!alive) return;
                alive->m_requests.clear();
                // With no requests left, this drops the listeners of all requesters.
                alive->followRequesters();
                alive->rebuildRequests();
              });
}

// Each requester's member document, live while one of its requests is listed, so that a new
// name or photo shows at once and a deleted member's requests go.
void InvitationInfoLogic::followRequesters() {
  QSet<QString> wanted;
  for (const Request& request : m_requests) {
    // Two requests from one sender share one listener. A request without a sender uid gets none,
    // and therefore no row in rebuildRequests.
    if (!request.senderUid.isEmpty()) wanted.insert(request.senderUid);
  }
  std::erase_if(m_requesters, [&](const auto& entry) { return !wanted.contains(entry.first); });
  const QPointer<InvitationInfoLogic> alive(this);
  for (const QString& uid : wanted) {
    if (m_requesters.count(uid)) continue;
    m_requesters[uid].live =
        documents()
            ->collection(QString::fromLatin1(Person::kCollectionPath))
            .doc(uid)
            .snapshots(
                [alive, uid](const DocumentSnapshot& snapshot) {
                  // The requester may have been dropped meanwhile; writing through operator[]
                  // would bring the entry back without a listener.
                  if (!alive || !alive->m_requesters.count(uid)) return;
                  Followed& followed = alive->m_requesters[uid];
                  followed.arrived = true;
                  followed.error.clear();
                  followed.person = snapshot.exists()
                                        ? std::optional(models::fromFirestore<Person>(snapshot))
                                        : std::nullopt;
                  // The requests query need not fire when a member is deleted, so the orphan check
                  // is started from here as well.
                  if (!snapshot.exists()) alive->dropOrphanRequests();
                  alive->rebuildRequests();
                },
                [alive, uid](const Error& error) {
                  qWarning().noquote() << QStringLiteral("join request row: ") + error.message();
                  if (!alive || !alive->m_requesters.count(uid)) return;
                  alive->m_requesters[uid].error = error.message();
                  alive->rebuildRequests();
                });
  }
}

// A request whose requester or activity is gone is an orphan: the host, who received it, deletes
// it, once, without waiting; a failure leaves it for the next time the page opens.
void InvitationInfoLogic::dropOrphanRequests() {
  for (const Request& request : std::as_const(m_requests)) {
    // Gone means that the document was read and does not exist. A requester still loading has
    // arrived unset and is left alone; otherwise requests would be deleted before their senders
    // had been read.
    const auto requester = m_requesters.find(request.senderUid);
    const bool requesterGone =
        requester != m_requesters.end() && requester->second.arrived && !requester->second.person;
    // Once the activity is gone, all listed requests are orphans, whoever sent them. The method
    // runs again with each new snapshot, and the set of dropped ids keeps it from deleting a
    // request twice.
    if (!(m_activityGone || requesterGone) || m_droppedRequests.contains(request.id)) continue;
    m_droppedRequests.insert(request.id);
    auto remove = documents()
                      ->collection(QString::fromLatin1(models::Notification::kCollectionPath))
                      .doc(request.id)
                      .remove();
    // The task is passed as a parameter and not captured: a coroutine keeps its parameters in its
    // own frame, while captures live in the lambda object, which is destroyed at the end of this
    // statement.
    m_background.track(
        [](QCoro::Task<> removing) -> QCoro::Task<> {
          try {
            co_await std::move(removing);
          } catch (const std::exception&) {
          }
        }(std::move(remove)),
        QStringLiteral("drop orphaned join request"));
  }
}

// The member's own unanswered request: asked once, the page does not offer to ask again.
void InvitationInfoLogic::followOwnRequest() {
  // The owner has no request of their own to follow, and without a viewer there is no uid to ask
  // for.
  if (!m_viewer || isOwner()) return;
  const QPointer<InvitationInfoLogic> alive(this);
  m_ownRequestLive =
      openJoinRequests("sender_uid", *m_viewer, *m_opening.id)
          .snapshots(
              [alive](const QuerySnapshot& snapshot) {
                // The footer is told of real changes only. With m_requested false, an empty
                // snapshot returns here and one holding a request goes on. When the host answers,
                // the snapshot turns empty and the flag goes back to false.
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
  // The query dereferences m_viewer, so each of these three conditions must imply that there is
  // one.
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
                // The query returns one room at most. An empty result means that no room of this
                // activity lists the viewer.
                const QString roomId =
                    snapshot.isEmpty() ? QString() : snapshot.docs().first().id();
                // The room's document can change while its id stays the same. Returning here keeps
                // the media and settings listeners running instead of starting them again.
                if (roomId == alive->m_roomId) return;
                alive->m_roomId = roomId;
                // Setting and media belong to the previous room. They are cleared, and their
                // listeners dropped, before the signals go out, so the page does not show them
                // under the new id.
                alive->m_setting = {};
                alive->m_settingLive = {};
                alive->m_mediaLive = {};
                alive->m_mediaUrls.clear();
                emit alive->roomChanged();
                emit alive->mediaChanged();
                if (roomId.isEmpty()) return;
                // The limit counts messages, not media: messages without any use up places too,
                // and media outside the messages read does not appear.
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
                // This is the document toggleMute writes to, so a change made on this page returns
                // through this listener.
                alive->m_settingLive =
                    documents()
                        ->doc(QStringLiteral("rooms/%1/settings/%2").arg(roomId, *alive->m_viewer))
                        .snapshots(
                            [alive](const DocumentSnapshot& setting) {
                              if (!alive) return;
                              // A member who has no settings document, or whose document was
                              // deleted, gets the defaults.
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
  // Without a viewer the list stays empty, and applying it below removes all rows.
  if (m_viewer) {
    int index = 0;
    for (const QString& id : m_live.presenceIds) {
      const QString venueId = id.trimmed();
      if (venueId.isEmpty()) continue;
      // Until the first snapshot arrives this is an empty Venue, so the row starts out with the
      // venue id as its title.
      const Venue venue = m_venues.value(venueId);
      // The counter keeps the keys distinct when a venue is listed twice: venue:0:abc and
      // venue:1:abc. Blank ids are skipped before it and do not advance it.
      const QString key = QStringLiteral("venue:%1:%2").arg(index++).arg(venueId);
      if (!venue.error.isEmpty()) {
        QVariantMap failed = row(key, "venue", venueId, {}, {}, {}, "", viewerHosts);
        failed.insert(QStringLiteral("error"), venue.error);
        rows.append(failed);
        continue;
      }
      const QString title = !venue.displayName.isEmpty() ? venue.displayName
                            : !venue.legalName.isEmpty() ? venue.legalName
                                                         : venueId;
      // The legal name is not shown twice. With the display name Blue Bar and the legal name Blue
      // Ltd, the row has both; without the display name, Blue Ltd is the title and the subtitle
      // stays empty.
      const QString subtitle = venue.legalName == title ? QString() : venue.legalName;
      rows.append(row(key, "venue", venueId, title, subtitle, {}, "sponsor", viewerHosts));
    }
    QList<Person> members;
    // With no chunks laid out yet the members are not ready either, which is why this does not
    // simply start as true.
    bool all = !m_memberChunks.empty();
    // People from chunks that have arrived are listed at once, while a single outstanding chunk
    // keeps the ready flag down.
    for (const auto& chunk : m_memberChunks) {
      if (!chunk)
        all = false;
      else
        members += *chunk;
    }
    m_membersReady = all;
    // Explore knows the member's friends once its tab has loaded; until then nobody is marked a
    // stranger.
    auto* explore = ServiceRegistry::instance().tryFind<ExploreLogic>();
    // This method runs at every change. Without remembering the watched object, each run would add
    // another connection, and one feedChanged would then rebuild the rows many times over.
    if (explore && m_exploreWatched != explore) {
      m_exploreWatched = explore;
      connect(explore, &ExploreLogic::feedChanged, this, [this] { rebuildParticipants(); });
    }
    for (const Person& member : hostFirst(members, host)) {
      const bool isHost = member.uid == host;
      // The host check comes first, so the host's own row has no remove button even when the host
      // is the viewer. Other members get one when the viewer hosts.
      const char* trailing = isHost ? "host" : (viewerHosts ? "remove" : "");
      QVariantMap shown = row(QStringLiteral("member:") + member.uid, "member", member.uid,
                              member.username, {}, member.photoUrl(), trailing, viewerHosts);
      // The viewer is not marked a stranger to themselves, and a missing Explore leaves the flag
      // false.
      shown.insert(QStringLiteral("stranger"),
                   explore && member.uid != *m_viewer &&
                       !explore->sources().friendUids.contains(member.uid));
      rows.append(shown);
    }
    for (const QVariantMap& guest : m_guests) {
      const QString id = guest.value(QStringLiteral("id")).toString();
      // The prefix keeps a guest's key apart from a member's. The id is the RSVP id, which is what
      // removeWebGuest takes.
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
  const QString joinText = mrv::tr(QStringLiteral("joinRequestNotificationTemplate"));
  for (const Request& request : std::as_const(m_requests)) {
    const auto requester = m_requesters.find(request.senderUid);
    // Requests without a followed requester have no row. Once the activity is gone none is listed,
    // even while the deletions are still under way.
    if (requester == m_requesters.end() || m_activityGone) continue;
    const Followed& followed = requester->second;
    const QString key = QStringLiteral("request:") + request.id;
    // An error hides the person last read. The row then has no accept button until a new snapshot
    // clears the error.
    if (!followed.error.isEmpty()) {
      QVariantMap failed = row(key, "request", request.id, {}, {}, {}, "", true);
      failed.insert(QStringLiteral("error"), followed.error);
      rows.append(failed);
      continue;
    }
    // This holds for a document still awaited as well as for a deleted member, whose request
    // dropOrphanRequests removes.
    if (!followed.person) continue;
    // Three runs: the requester's name and the activity's name in bold around the request's
    // words; every run is escaped, so names show as typed.
    const QString styled = QStringLiteral("<b>%1</b>%2<b>[%3]</b>")
                               .arg(followed.person->username.toHtmlEscaped(),
                                    joinText.toHtmlEscaped(), m_live.name.toHtmlEscaped());
    // Without a message the subtitle stays empty, so no bare pair of quotation marks is shown.
    const QString subtitle =
        request.message.isEmpty()
            ? QString()
            : QStringLiteral("\u201C") + request.message + QStringLiteral("\u201D");
    QVariantMap shown = row(key, "request", request.id, followed.person->username, subtitle,
                            followed.person->photoUrl(), "accept", true);
    // The styled text was filled by one arg() call with three values. It replaces all places in a
    // single pass, so a name that contains %2 is not filled in again.
    shown.insert(QStringLiteral("styledTitle"), styled);
    rows.append(shown);
  }
  m_requestRows->apply(rows);
  emit rowsChanged();
}

// The mark is taken by the first page of the activity, so a second page never opens the sheet.
void InvitationInfoLogic::openJoinRequestAfterSignIn() {
  // The mark is consumed before the viewer is checked, so it is used up even when nobody is signed
  // in. The id is dereferenced below, which relies on an activity without an id having no mark.
  if (!PendingWebActivityLoginJoinService::consumeAutoOpenJoinForm(m_opening.id) || !m_viewer)
    return;
  const QPointer<InvitationInfoLogic> alive(this);
  const QString id = m_opening.id->trimmed();
  // The sheet waits for the next frame and then for kJoinAfterSignInDelay. The page can be closed
  // during either wait, so both steps check for it.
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
