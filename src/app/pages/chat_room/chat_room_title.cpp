/*
 * Builds what the head of a chat room shows (title, subtitle, picture) from one live document,
 * which start() picks by the kind of room: the venue, the activity or the other participant.
 * Snapshot callbacks turn that document into member fields and finish in set(), which stores the
 * state and both texts and emits changed(). In a direct room a single separate check decides
 * whether the last-online subtitle may appear, and it may finish before or after the first
 * snapshot. A tap goes through open(), which branches on the same room kinds and acts only in the
 * Ready state.
 */
#include "chat_room_title.h"

#include <QPointer>
#include <QtDebug>

#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/models/person.h"
#include "app/models/venue.h"
#include "app/navigation/routes.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/last_online_visibility.h"
#include "app/services/venue_cache.h"
#include "app/utils/relative_time.h"
#include "chat_activity_card.h"
#include "chat_room_logic.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "engine/service_registry.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DateTime;
using platform::store::DocumentSnapshot;

ChatRoomTitle::ChatRoomTitle(ChatRoomLogic& logic) : ChatRoomPart(logic) {}

ChatRoomTitle::~ChatRoomTitle() = default;

// Empty when the room is no presence chat, has no resolved id, or has an id of blanks only;
// callers test for that instead of an optional.
QString ChatRoomTitle::venueId() const {
  const models::Room& room = logic().room();
  return room.isPresenceChat() ? room.resolvedPresenceId().value_or(QString()).trimmed()
                               : QString();
}

bool ChatRoomTitle::showBell() const {
  return m_state == Ready;
}

// The first participant in stored order who is not this member. A list that is empty or holds only
// the member's own uid gives nullopt.
std::optional<QString> ChatRoomTitle::peerUid() const {
  for (const QString& uid : logic().room().participants) {
    if (uid != me()) return uid;
  }
  return std::nullopt;
}

// The picture, activity and error fields are not parameters, so callers assign them before
// calling: changed() goes out here, and its handlers should find everything up to date.
void ChatRoomTitle::set(State state, const QString& title, const QString& subtitle) {
  m_state = state;
  m_title = title;
  m_subtitle = subtitle;
  emit changed();
}

// The peer branch comes last because presence and activity rooms can have other participants too
// and would match it.
void ChatRoomTitle::start() {
  const models::Room& room = logic().room();
  if (room.isPresenceChat()) {
    listenToVenue(venueId());
  } else if (room.isActivityChat()) {
    listenToActivity(room.activityId.value_or(QString()).trimmed());
  } else if (const auto peer = peerUid()) {
    listenToPeer(*peer);
  } else {
    // A room with nobody else in it names nobody.
    set(Missing, mrv::tr(QStringLiteral("userNotExists")), QString());
  }
}

// Stops the document listener. A presence check still under way has its own isOpen() test.
void ChatRoomTitle::close() {
  m_live.cancel();
}

// ---- a venue's room ----

// The cached venue shows at once; its document replaces it as it comes.
void ChatRoomTitle::listenToVenue(const QString& venue) {
  const QString members = mrv::tr(QStringLiteral("storeGroupInfoMemberCount"),
                                  {QString::number(logic().room().participants.size())});
  // Captures by value because the snapshot callbacks keep copies after this function has returned.
  // The venue's own name wins unless it is blank: a displayName of two spaces with a stored name
  // "Cafe " shows "Cafe".
  const auto show = [this, members](const std::optional<models::Venue>& known,
                                    const QString& storedName) {
    QString name = known ? known->displayName.trimmed() : QString();
    if (name.isEmpty()) name = storedName.trimmed();
    m_pictureUrl = known ? known->displayLogoUrl() : QString();
    set(Ready, name, members);
  };
  // Runs before the id is checked, so a room without a usable venue id still becomes Ready with
  // its member count.
  show(venue.isEmpty() ? std::nullopt : VenueCache::get(venue), QString());
  if (venue.isEmpty() || !platform::store::isValidDocumentId(venue)) return;
  m_live = store()
               .doc(QString::fromLatin1(models::Venue::kCollectionPath) + QLatin1Char('/') + venue)
               .snapshots(
                   [show, venue](const DocumentSnapshot& s) {
                     // A missing document, like a listener error below, falls back to the cached
                     // venue and stays Ready, unlike the other two kinds of room.
                     if (!s.exists()) {
                       show(VenueCache::get(venue), QString());
                       return;
                     }
                     // The raw display_name goes along as the fallback for a venue whose own name
                     // is blank.
                     show(VenueCache::putFromMap(venue, s.data()),
                          s.data().value(QStringLiteral("display_name")).toString());
                   },
                   [show, venue](const Error& e) {
                     qWarning() << "chat room: title:" << e.what();
                     show(VenueCache::get(venue), QString());
                   });
}

// ---- an activity's room ----

void ChatRoomTitle::listenToActivity(const QString& activityId) {
  if (activityId.isEmpty() || !platform::store::isValidDocumentId(activityId)) {
    set(Missing, QString(), QString());
    return;
  }
  m_live = store()
               .doc(QStringLiteral("activities/") + activityId)
               .snapshots(
                   [this](const DocumentSnapshot& s) {
                     if (!s.exists()) {
                       set(Missing, QString(), QString());
                       return;
                     }
                     // Each snapshot is parsed into a new object that reaches m_activity only
                     // after parsing succeeded, so an unreadable document leaves the previous
                     // activity untouched.
                     auto activity = std::make_shared<models::Activity>();
                     try {
                       *activity = models::fromFirestore<models::Activity>(s);
                     } catch (const std::exception& e) {
                       qWarning() << "chat room: unreadable activity:" << e.what();
                       set(Missing, QString(), QString());
                       return;
                     }
                     // Back to a draft: the host called it off.
                     if (activity->isCalledOff()) logic().setCalledOff();
                     m_activity = activity;
                     // The fallback also keeps first() from being called on an empty list.
                     m_activityIcon = activity->icons.isEmpty() ? QStringLiteral("Outdoor")
                                                                : activity->icons.first();
                     m_ended = activityHasEnded(*activity, /*withoutDurationAtStart=*/true);
                     set(Ready, activity->name,
                         activity->formatedStartedAtStart().value_or(QString()) + QLatin1Char(' ') +
                             activity->formatedStartedAtEnd().value_or(QString()));
                   },
                   [this](const Error& e) {
                     qWarning() << "chat room: title:" << e.what();
                     set(Missing, QString(), QString());
                   });
}

// ---- a direct room ----

void ChatRoomTitle::listenToPeer(const QString& peer) {
  // If the check finishes first, the snapshot callback picks up its answer through
  // lastOnlineText(); if the snapshot comes first, the check rewrites the subtitle itself.
  track(checkPeerLastOnline(peer), QStringLiteral("peer presence"));
  if (!platform::store::isValidDocumentId(peer)) {
    set(Missing, mrv::tr(QStringLiteral("userNotExists")), QString());
    return;
  }
  m_live = store()
               .doc(QStringLiteral("users/") + peer)
               .snapshots(
                   [this](const DocumentSnapshot& s) {
                     if (!s.exists()) {
                       // An earlier snapshot may have set a picture, which must not stay beside
                       // the "not exists" title.
                       m_pictureUrl.clear();
                       set(Missing, mrv::tr(QStringLiteral("userNotExists")), QString());
                       return;
                     }
                     models::Person p;
                     try {
                       p = models::fromFirestore<models::Person>(s);
                     } catch (const std::exception& e) {
                       m_errorText = QString::fromUtf8(e.what());
                       set(Failed, QString(), QString());
                       return;
                     }
                     // Must be stored before set() is called, since lastOnlineText() reads it.
                     m_peerOnlinedAt = p.onlinedAt;
                     m_pictureUrl = p.photoUrl();
                     set(Ready, p.username, lastOnlineText());
                   },
                   [this](const Error& e) {
                     m_errorText = e.message();
                     set(Failed, QString(), QString());
                   });
}

// In words, in the app's language ("5 minutes ago"), only while the peer lets it be seen.
QString ChatRoomTitle::lastOnlineText() const {
  // Tested before the missing time, so a hidden peer gets an empty subtitle and not "never
  // online".
  if (!m_showPeerLastOnline) return {};
  if (!m_peerOnlinedAt) return mrv::tr(QStringLiteral("neverOnline"));
  return relativeTimeText(m_peerOnlinedAt->microsSinceEpoch(), clock().nowMicros(),
                          Translator::instance().locale().get().name());
}

// Whether the peer's last-online time may be shown: not while the peer has bought hiding it, and
// not when that cannot be told (a failed check hides it).
QCoro::Task<> ChatRoomTitle::checkPeerLastOnline(QString peer) {
  // The object may be gone when the coroutine resumes, so self is tested before any member is
  // touched.
  QPointer<ChatRoomTitle> self(this);
  bool show = false;
  try {
    auto reading = latestHideOnlineEnd(store(), peer);
    const std::optional<DateTime> latest = co_await std::move(reading);
    // No end time means nothing is hidden. With an end at 10:00 the time stays hidden at 09:59 and
    // may show from 10:00 on, as the comparison includes equality.
    show = !latest || latest->microsSinceEpoch() <= DateTime::now(true).microsSinceEpoch();
  } catch (const Error& e) {
    qWarning() << "chat room: the peer's presence check failed:" << e.what();
  }
  // An answer equal to the current flag ends here, without another changed().
  if (!self || !isOpen() || show == m_showPeerLastOnline) co_return;
  m_showPeerLastOnline = show;
  // Only a Ready title is refreshed; doing it in another state would turn a missing or failed peer
  // into a Ready one.
  if (m_state == Ready) set(Ready, m_title, lastOnlineText());
}

// ---- taps ----

void ChatRoomTitle::open() {
  auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>();
  // Without a registered router, or before the title is Ready, a tap does nothing.
  if (!router || m_state != Ready) return;
  const models::Room& room = logic().room();
  if (room.isPresenceChat()) {
    if (!venueId().isEmpty())
      router->push(StoreGroupInfoRoute(venueId(), room.id.value_or(QString())));
    return;
  }
  if (room.isActivityChat()) {
    if (m_activity) router->push(InvitationInfoRoute(*m_activity));
    return;
  }
  if (const auto peer = peerUid()) router->push(UserInfoRoute(*peer));
}

}  // namespace mrv
