/*
 * Feeds the venue group page from four live watches: the venue, its room, the web guests and the
 * room's messages. The constructor starts them, and the last two need a signed-in viewer. A room
 * snapshot goes to watchMembers, which puts placeholder rows in m_memberRows and spawns one
 * readMember per new uid to fill them. Leaving runs from requestLeave through confirmAndLeave to
 * leave, which calls the server step and then closes the pages.
 */
#include "venue_group_info_logic.h"

#include <QDebug>

#include <QPointer>

#include "app/i18n/translator.h"
#include "app/models/person.h"
#include "app/models/record/global_references.h"
#include "app/navigation/routes.h"
#include "app/pages/invitation_detail/activity_media_viewer_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/venue_cache.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/service_registry.h"
#include "platform/store/document_store.h"
#include "platform/store/query_shape.h"

namespace mrv {
namespace {

using models::Venue;
using platform::store::FieldPath;
using platform::store::Value;

const QString kDenied = QStringLiteral("permission-denied");

bool isRefusal(const Error& error) {
  return error.code() == kDenied;
}

// A row with known set to false is a placeholder whose person has not been read; openMember
// ignores it.
QVariantMap memberRow(const QString& uid, const QString& name, const QString& photoUrl,
                      bool known) {
  return {{QStringLiteral("uid"), uid},
          {QStringLiteral("name"), name},
          {QStringLiteral("photoUrl"), photoUrl},
          {QStringLiteral("known"), known}};
}

}  // namespace

VenueGroupInfoLogic::VenueGroupInfoLogic(QString presenceId, QString roomId,
                                         Dependencies dependencies, QObject* parent)
    : QObject(parent), m_presenceId(presenceId.trimmed()), m_deps(std::move(dependencies)) {
  // A blank room id falls back to the venue's own room: presence id "abc" gives "pr_abc".
  const QString room =
      roomId.trimmed().isEmpty() ? QStringLiteral("pr_") + m_presenceId : roomId.trimmed();
  // The ids may come from a message: ones that name no document leave the page "invalid" rather
  // than failing while the view builds it.
  if (!platform::store::isValidDocumentId(m_presenceId) ||
      !platform::store::isValidDocumentId(room)) {
    m_status = QStringLiteral("invalid");
    return;
  }
  // Set after the check, so an invalid page keeps an empty room id, and leave() stops on that.
  m_roomId = room;
  if (!m_deps.store) m_deps.store = models::globalDocumentStore();
  const auto& store = *m_deps.store;
  // The venue as last seen, while its document is on its way.
  if (const auto cached = VenueCache::get(m_presenceId)) {
    m_venue = *cached;
    m_status = QStringLiteral("ready");
  }

  m_venueWatch = store.collection(QLatin1String(Venue::kCollectionPath))
                     .doc(m_presenceId)
                     .snapshots(
                         [this](const platform::store::DocumentSnapshot& snapshot) {
                           // A missing or empty document does not blank a venue seen before: the
                           // cached one is shown, and "notFound" is left for a venue the cache
                           // does not know either.
                           if (snapshot.exists() && !snapshot.data().isEmpty()) {
                             m_venue = VenueCache::putFromMap(m_presenceId, snapshot.data());
                             m_status = QStringLiteral("ready");
                           } else if (const auto cached = VenueCache::get(m_presenceId)) {
                             m_venue = *cached;
                             m_status = QStringLiteral("ready");
                           } else {
                             m_status = QStringLiteral("notFound");
                           }
                           emit changed();
                         },
                         [this](const Error& error) {
                           qWarning().noquote() << "venue group info: " << error.what();
                           m_status = QStringLiteral("error");
                           m_errorText = error.message();
                           emit changed();
                         });

  m_roomWatch = store.collection(QStringLiteral("rooms"))
                    .doc(m_roomId)
                    .snapshots(
                        [this](const platform::store::DocumentSnapshot& snapshot) {
                          QStringList uids;
                          for (const Value& uid :
                               snapshot.data().value(QStringLiteral("participants")).toArray()) {
                            if (!uid.toString().isEmpty()) uids.append(uid.toString());
                          }
                          // The list is handed over whole, so a room without participants empties
                          // the member list.
                          watchMembers(uids);
                        },
                        [](const Error& error) {
                          qWarning().noquote() << "venue group info room: " << error.what();
                        });

  // A missing callback and an empty uid both count as signed out.
  const auto member = m_deps.signedInUid ? m_deps.signedInUid() : std::nullopt;
  if (!member || member->isEmpty()) return;  // a signed-out viewer sees no guests nor photos
  const auto refusedBy = [this](const Error& error) {
    // A refusal is the expected answer for a viewer outside the room, so it stays out of the log.
    // Both watches share this handler and the m_refused flag.
    if (!isRefusal(error)) qWarning().noquote() << "venue group info: " << error.what();
    m_refused = true;
    emit mediaChanged();
  };
  m_guestWatch =
      store.collection(QStringLiteral("presence_web_guest_joins"))
          .whereEqualTo(FieldPath(QStringLiteral("presence_id")), m_presenceId)
          .snapshots(
              [this](const platform::store::QuerySnapshot& snapshot) {
                QVariantList guests;
                for (const auto& doc : snapshot.docs()) {
                  // A guest with a linked account is skipped, as the pending list is for those
                  // without one.
                  if (!doc.data().value(QStringLiteral("linked_uid")).toString().isEmpty())
                    continue;
                  guests.append(QVariantMap{
                      {QStringLiteral("name"),
                       doc.data().value(QStringLiteral("guest_name")).toString().trimmed()},
                      {QStringLiteral("photoUrl"),
                       doc.data().value(QStringLiteral("guest_photo_url")).toString()}});
                }
                m_guests = guests;
                emit guestsChanged();
              },
              refusedBy);
  // The limit counts messages, not photos: if 5 of the 120 messages read are images with a web
  // address, the page gets 5 photos.
  m_mediaWatch = store.collection(QStringLiteral("rooms/") + m_roomId + QStringLiteral("/messages"))
                     .orderBy(FieldPath(QStringLiteral("created_at")), true)
                     .limit(kMediaMessages)
                     .snapshots(
                         [this](const platform::store::QuerySnapshot& snapshot) {
                           QStringList urls;
                           for (const auto& doc : snapshot.docs()) {
                             const QString content =
                                 doc.data().value(QStringLiteral("content")).toString();
                             if (doc.data().value(QStringLiteral("type")).toString() ==
                                     QLatin1String("image") &&
                                 content.startsWith(QLatin1String("http"))) {
                               urls.append(content);
                             }
                           }
                           m_media = urls;
                           // A snapshot that arrives proves the messages can be read, so an
                           // earlier refusal is taken back.
                           m_refused = false;
                           emit mediaChanged();
                         },
                         refusedBy);
}

// A readMember still waiting holds a copy of the flag and returns without touching the object.
VenueGroupInfoLogic::~VenueGroupInfoLogic() {
  *m_alive = false;
}

void VenueGroupInfoLogic::watchMembers(const QStringList& uids) {
  m_memberUids = uids;
  for (const QString& uid : uids) {
    // The placeholder goes in before the read is spawned, so a room snapshot arriving meanwhile
    // finds the row and starts no second read. Rows of members who left stay in the hash, and are
    // used again if they return.
    if (m_memberRows.contains(uid)) continue;
    m_memberRows.insert(uid, memberRow(uid, QStringLiteral("…"), QString(), false));
    spawn(readMember(uid), QStringLiteral("venue group member"));
  }
  emit membersChanged();
}

QCoro::Task<> VenueGroupInfoLogic::readMember(QString uid) {
  const auto alive = m_alive;
  const auto snapshot = co_await m_deps.store->collection(QStringLiteral("users")).doc(uid).get();
  // Without a user document the placeholder stays, with known still false.
  if (!*alive || !snapshot.exists()) co_return;
  const models::Person person = models::Person::fromJson(snapshot.data());
  m_memberRows.insert(uid, memberRow(uid, person.username, person.photoUrl().trimmed(), true));
  emit membersChanged();
}

QVariantList VenueGroupInfoLogic::members() const {
  QVariantList out;
  // The order and the membership come from m_memberUids, so rows kept for former members are not
  // shown.
  for (const QString& uid : m_memberUids) out.append(m_memberRows.value(uid));
  return out;
}

QCoro::Task<> VenueGroupInfoLogic::leave() {
  const auto member = m_deps.signedInUid ? m_deps.signedInUid() : std::nullopt;
  // m_leaving blocks a second leave while the first waits for the server.
  if (!member || member->isEmpty() || m_leaving || m_roomId.isEmpty() || !m_deps.leaveRoom)
    co_return;
  // The page can be closed while the server works; QPointer turns null then, and the code after
  // the wait stops.
  const QPointer<VenueGroupInfoLogic> self(this);
  m_leaving = true;
  emit leavingChanged();
  bool failed = false;
  {
    // The inner block ends the loading scope before the toast is shown or a page is popped. The
    // outcome is carried out of it in `failed`.
    LoadingScope loading;
    try {
      co_await m_deps.leaveRoom(m_presenceId);
    } catch (const std::exception& error) {
      qWarning().noquote() << "venue group leave: " << error.what();
      failed = true;
    }
  }
  if (!self) co_return;
  m_leaving = false;
  emit leavingChanged();
  if (failed) {
    OverlayService::instance().showToast(mrv::tr(QStringLiteral("storeGroupInfoLeaveFailed")),
                                         OverlayService::ToastKind::Error);
    co_return;
  }
  auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>();
  if (!router) {
    emit closeRequested();
    co_return;
  }
  // This page, then the room it was opened from.
  if (router->canPop()) router->pop();
  if (router->canPop()) router->pop();
}

QCoro::Task<> VenueGroupInfoLogic::confirmAndLeave() {
  const QPointer<VenueGroupInfoLogic> self(this);
  auto asking = OverlayService::instance().confirm(
      QString(), mrv::tr(QStringLiteral("storeGroupInfoLeaveConfirm")),
      mrv::tr(QStringLiteral("cancel")), mrv::tr(QStringLiteral("confirm")));
  const bool yes = co_await std::move(asking);
  // The dialog can outlast the page, so `self` is tested before leave() uses the object.
  if (!yes || !self) co_return;
  co_await leave();
}

void VenueGroupInfoLogic::requestLeave() {
  spawn(confirmAndLeave(), QStringLiteral("venue group leave"));
}

void VenueGroupInfoLogic::openMember(const QString& uid) {
  const QVariantMap row = m_memberRows.value(uid);
  // A uid without a row gives an empty map here, whose missing "known" reads as false, so it opens
  // nothing either.
  if (!row.value(QStringLiteral("known")).toBool()) return;
  if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>())
    router->push(UserInfoRoute(uid));
}

void VenueGroupInfoLogic::openMedia(int index) {
  // The index counts in m_media, the filtered list the page shows, not in the room's messages.
  ActivityMediaViewerLogic::open(m_media, index);
}

}  // namespace mrv
