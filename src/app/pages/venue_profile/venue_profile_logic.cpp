/*
 * Runs a venue's profile page. The constructor shows the cached venue, then starts the live
 * watches, the follower count, the invitation refresh, the carousel and the position read.
 * Invitations reach m_activities from the member's own query and from one watch per id the backend
 * names; relist turns what the viewer may see into rows. An unpublished venue is held until the
 * follow list is known, since followers may still see it. Work started by the page's actions goes
 * through track, which logs failures and counts what is pending.
 */
#include "venue_profile_logic.h"

#include <QDebug>
#include <QGuiApplication>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/components/maps_search.h"
#include "app/components/profile_share_sheet/profile_share_sheet.h"
#include "app/components/venue_map/map_sheet_logic.h"
#include "app/components/venue_search/venue_search_logic.h"
#include "app/i18n/translator.h"
#include "app/models/friend.h"
#include "app/models/record/global_references.h"
#include "app/navigation/routes.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/followed_venues_service.h"
#include "app/services/location_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/presence_chat_service.h"
#include "app/services/venue_cache.h"
#include "app/services/web_deeplink_service.h"
#include "app/utils/module_url.h"
#include "app/utils/open_link.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/service_registry.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"
#include "platform/store/query_shape.h"

namespace mrv {
namespace {

using models::Activity;
using models::Venue;
using platform::store::FieldPath;
using platform::store::MapValue;

// The whole activity travels in the row beside its plain fields, so a row's user need not read it
// again.
QVariantMap rowOf(const Activity& activity) {
  return {{QStringLiteral("id"), activity.id.value_or(QString())},
          {QStringLiteral("name"), activity.name},
          {QStringLiteral("address"), activity.address.value_or(QString())},
          {QStringLiteral("hostUid"), activity.uid},
          {QStringLiteral("activity"), QVariant::fromValue(activity)}};
}

// The states in which an invitation is listed at its venue.
bool listedState(models::ActivityState state) {
  return state == models::ActivityState::scheduled || state == models::ActivityState::rescheduled ||
         state == models::ActivityState::ongoing;
}

// The invitation stored under `doc`, when it still belongs on the page of `venue`.
std::optional<Activity> listedAt(const platform::store::DocumentSnapshot& doc,
                                 const QString& venue) try {
  // The try covers the whole function: a document that fromJson cannot read is logged and left
  // out, and the other invitations of the snapshot are still listed.
  if (!doc.exists()) return std::nullopt;
  MapValue data = normalizeActivityFirestoreData(doc.data());
  const platform::store::Value* deleted = data.find(QStringLiteral("deleted_at"));
  // A deleted_at field that is present but null does not count as deleted.
  if (deleted && !deleted->isNull()) return std::nullopt;
  data.insert(QStringLiteral("id"), doc.id());
  Activity activity = Activity::fromJson(data);
  // Checked on each snapshot, so an invitation that ends, turns invisible or moves to another
  // venue drops out of the list live.
  if (!listedState(activity.state) || activity.invisible || !activity.presenceIds.contains(venue))
    return std::nullopt;
  return activity;
} catch (const std::exception& error) {
  qWarning().noquote() << "venue profile: unreadable invitation " << doc.id() << ": "
                       << error.what();
  return std::nullopt;
}

// The latest start first; invitations without a start after all that have one.
bool startsLater(const Activity& a, const Activity& b) {
  // Starts at 18:00 and 20:00 put the 20:00 one first. When neither has a start, the answer is
  // false both ways, which a sort reads as equal.
  if (a.startedAt && b.startedAt)
    return a.startedAt->microsSinceEpoch() > b.startedAt->microsSinceEpoch();
  return a.startedAt.has_value() && !b.startedAt.has_value();
}

}  // namespace

QString VenueProfileLogic::tagFor(const QString& presenceId) {
  // Trimmed as in the constructor, so " abc " and "abc" share one tag:
  // "CommercialPresenceProfileLogic|abc|false".
  return QStringLiteral("CommercialPresenceProfileLogic|") + presenceId.trimmed() +
         QStringLiteral("|false");
}

VenueProfileLogic::VenueProfileLogic(QString presenceId, Dependencies dependencies, QObject* parent)
    : QObject(parent), m_presenceId(presenceId.trimmed()), m_deps(std::move(dependencies)) {
  // The id may come from a link or a message: one that names no document leaves the page
  // "invalid" rather than failing while the view builds it.
  if (!platform::store::isValidDocumentId(m_presenceId)) {
    m_status = QStringLiteral("invalid");
    // Returning here leaves an invalid page without watches, timer or store.
    return;
  }
  if (const auto cached = VenueCache::get(m_presenceId)) {
    m_venue = *cached;
    m_heroUrls = VenueCache::heroUrls(m_venue);
    m_status = QStringLiteral("ready");
  }
  // Settled before the first watch, as the methods below use m_deps.store without testing it.
  if (!m_deps.store) m_deps.store = models::globalDocumentStore();
  m_venueWatch = m_deps.store->collection(QLatin1String(Venue::kCollectionPath))
                     .doc(m_presenceId)
                     .snapshots(
                         [this](const platform::store::DocumentSnapshot& snapshot) {
                           onVenue(snapshot.exists(), snapshot.data(), snapshot.id());
                         },
                         [this](const Error& error) {
                           qWarning().noquote() << "venue profile: " << error.what();
                           m_status = QStringLiteral("error");
                           m_errorText = error.message();
                           emit changed();
                         });
  if (m_deps.followed) {
    // The member's own follow moves the shown count at once.
    connect(m_deps.followed, &FollowedStoresService::followedIdsChanged, this,
            &VenueProfileLogic::followersChanged);
  }
  if (const auto uid = member()) {
    m_ownWatch = m_deps.store->collection(QStringLiteral("activities"))
                     .whereEqualTo(FieldPath(QStringLiteral("uid")), *uid)
                     .whereArrayContains(FieldPath(QStringLiteral("presence_ids")), m_presenceId)
                     .snapshots(
                         [this](const platform::store::QuerySnapshot& snapshot) {
                           // Just the changes are applied to m_activities, which also holds what
                           // the other watches found. A removed document, or one listedAt turns
                           // down, takes its entry out.
                           for (const auto& change : snapshot.docChanges()) {
                             const bool removed =
                                 change.type == platform::store::DocumentChange::Type::Removed;
                             keepInvitation(
                                 change.document.id(),
                                 removed ? std::nullopt : listedAt(change.document, m_presenceId));
                           }
                           // Once per snapshot, after the last change, so ten changes rebuild the
                           // rows one time.
                           relist();
                         },
                         [](const Error& error) {
                           qWarning().noquote()
                               << "venue profile own invitations: " << error.what();
                         });
    // A new friend's invitations for friends were refused to the member until now: the venue's
    // list is asked for again when a friendship begins while the page is open.
    m_friendsWatch =
        m_deps.store->collection(QStringLiteral("friends"))
            .whereArrayContains(FieldPath(QStringLiteral("users")), *uid)
            .snapshots(
                [this, uid = *uid, first = std::make_shared<bool>(true)](
                    const platform::store::QuerySnapshot& snapshot) {
                  // The friendships there already when the page opened begin nothing.
                  if (std::exchange(*first, false)) return;
                  bool began = false;
                  for (const auto& change : snapshot.docChanges()) {
                    const MapValue& data = change.document.data();
                    // An added follow is no friendship, and a changed or removed document begins
                    // none.
                    if (change.type != platform::store::DocumentChange::Type::Added ||
                        data.value(QStringLiteral("friendship_kind")).toString() ==
                            QLatin1String("follow"))
                      continue;
                    for (const auto& user : data.value(QStringLiteral("users")).toArray()) {
                      // The list names both friends. The one who is not the member is marked at
                      // once, so canViewerSeeActivity lets that host's invitations through on the
                      // next relist.
                      if (user.toString() != uid) m_hostIsFriend.insert(user.toString(), true);
                    }
                    began = true;
                  }
                  // Asked once per snapshot, however many friendships began. With true, watches
                  // that were refused before are started again.
                  if (began) refreshInvitations(true);
                },
                [](const Error& error) {
                  qWarning().noquote() << "venue profile friendships: " << error.what();
                });
  }
  PresenceChatService* chat =
      m_deps.chat ? m_deps.chat : ServiceRegistry::instance().tryFind<PresenceChatService>();
  // Without a chat service the page works as usual; the room is just not fetched ahead.
  if (chat) spawn(chat->prefetch(m_presenceId), QStringLiteral("venue room prefetch"));
  track(refreshFollowerCount());
  refreshInvitations(false);
  // Others' new invitations at the venue: no query the access rules can judge finds them, so the
  // venue's list is asked for again on this beat; the ones known are followed live meanwhile.
  m_invitationsBeat = clock().periodic(kInvitationsRefresh, [this] { refreshInvitations(false); });
  restartCarousel();
  // Not tracked: a desktop without a position source may take long to say so.
  spawn(readViewerPosition(), QStringLiteral("venue profile position"));
}

// Tasks still waiting hold a copy of this flag and test it before they touch the object.
VenueProfileLogic::~VenueProfileLogic() {
  *m_alive = false;
}

void VenueProfileLogic::track(QCoro::Task<> work) {
  // Raised before the task is spawned and lowered when it ends. The catch sees to it that a failed
  // task is counted out too.
  ++m_pending;
  spawn(
      [](QCoro::Task<> task, VenueProfileLogic* self,
         std::shared_ptr<bool> alive) -> QCoro::Task<> {
        try {
          co_await std::move(task);
        } catch (const std::exception& error) {
          qWarning().noquote() << "venue profile: " << error.what();
        }
        if (*alive) --self->m_pending;
      }(std::move(work), this, m_alive),
      QStringLiteral("venue profile"));
}

void VenueProfileLogic::onVenue(bool exists, const platform::store::MapValue& data,
                                const QString& id) {
  // A newer snapshot replaces one that was held back, so followedListRead cannot bring old data
  // back later.
  m_heldVenue.reset();
  if (!exists || data.isEmpty()) {
    m_status = QStringLiteral("notFound");
  } else if (!Venue::isPublishedMap(data) && !following()) {
    // Whether the member follows this venue is not known yet. The snapshot waits for
    // followedListRead and the status is left alone, so a follower does not see "unpublished"
    // flash by.
    if (m_deps.followed && !m_followedRead) {
      m_heldVenue.emplace(data, id);
      return;
    }
    m_status = QStringLiteral("unpublished");
  } else {
    try {
      m_venue = VenueCache::putFromMap(id, data);
      const QStringList slides = VenueCache::heroUrls(m_venue);
      // Only a new list of slides starts the carousel again: an edit of anything else keeps its
      // beat.
      const bool newSlides = slides != m_heroUrls;
      m_heroUrls = slides;
      // The chat count as stored when it is a number (a real one cut to its whole part), else the
      // record's reading of it.
      const platform::store::Value* chatting = data.find(QStringLiteral("chatting_count"));
      if (chatting && chatting->isInteger()) {
        m_chattingCount = chatting->toInt();
      } else if (chatting && chatting->isDouble()) {
        // The cast cuts toward zero, so a stored 12.9 shows as 12.
        m_chattingCount = static_cast<qint64>(chatting->toDouble());
      } else {
        m_chattingCount = m_venue.chattingCount;
      }
      m_status = QStringLiteral("ready");
      // A shorter list can leave the index past its end: index 3 with 2 slides goes back to 0.
      if (m_heroIndex >= m_heroUrls.size()) {
        m_heroIndex = 0;
        emit heroIndexChanged();
      }
      if (newSlides) restartCarousel();
    } catch (const std::exception& error) {
      qWarning().noquote() << "venue profile: " << error.what();
      // A venue that cannot be read puts the page in error, but the exception stops here and the
      // watch's callback returns normally.
      m_status = QStringLiteral("error");
      m_errorText = QString::fromUtf8(error.what());
    }
  }
  emit changed();
}

void VenueProfileLogic::followedListRead() {
  // Set before onVenue runs again, or the same snapshot would be held a second time.
  m_followedRead = true;
  if (!m_heldVenue) return;
  // The pair is moved out into locals first: onVenue takes references and begins by resetting
  // m_heldVenue, which would destroy the data it was given.
  const auto [data, id] = *std::exchange(m_heldVenue, std::nullopt);
  onVenue(true, data, id);
}

void VenueProfileLogic::restartCarousel() {
  // The old timer is dropped first, so a list of fewer than two slides ends with none, and a new
  // list gets a full interval for its first slide.
  m_carousel = Timer();
  if (m_heroUrls.size() < 2) return;
  m_carousel = clock().periodic(kHeroInterval, [this] {
    if (m_heroUrls.size() < 2) return;
    // Wraps around: with 3 slides the index goes 0, 1, 2 and back to 0.
    m_heroIndex = (m_heroIndex + 1) % m_heroUrls.size();
    emit heroIndexChanged();
  });
}

QString VenueProfileLogic::title() const {
  // The legal name wins over the display name, and the id stands in when both are blank, so a
  // venue not yet read still has a title.
  if (!m_venue.legalEntityName.trimmed().isEmpty()) return m_venue.legalEntityName.trimmed();
  if (!m_venue.displayName.trimmed().isEmpty()) return m_venue.displayName.trimmed();
  return m_presenceId;
}

QString VenueProfileLogic::foundedText() const {
  if (!m_venue.foundedYear) return {};
  return mrv::tr(QStringLiteral("commercialProfileEstablishedTemplate"),
                 {QString::number(*m_venue.foundedYear)});
}

QString VenueProfileLogic::headquartersText() const {
  const QString hq = m_venue.headquarters.trimmed();
  if (hq.isEmpty()) return {};
  return mrv::tr(QStringLiteral("commercialProfileHeadquarteredInTemplate"), {hq});
}

void VenueProfileLogic::setHeroIndex(int index) {
  // An index outside the slides is ignored, and setting the current one emits nothing.
  if (index < 0 || index >= m_heroUrls.size() || index == m_heroIndex) return;
  m_heroIndex = index;
  emit heroIndexChanged();
}

void VenueProfileLogic::setCollapseT(double t) {
  t = std::clamp(t, 0.0, 1.0);
  // Small moves are dropped to spare the bindings, but the two ends are let through. If the step
  // were 0.01, going from 0.500 to 0.505 would be ignored, while 0.995 to 1.0 would be kept, so
  // the header can close fully.
  if (std::abs(t - m_collapseT) <= kCollapseStep && t != 0.0 && t != 1.0) return;
  if (t == m_collapseT) return;
  m_collapseT = t;
  emit collapseTChanged();
}

std::optional<QString> VenueProfileLogic::member() const {
  auto uid = m_deps.signedInUid ? m_deps.signedInUid() : std::nullopt;
  // An empty uid becomes nullopt, so callers need one test for a signed-out viewer.
  if (uid && uid->isEmpty()) return std::nullopt;
  return uid;
}

bool VenueProfileLogic::following() const {
  return m_deps.followed && m_deps.followed->isFollowing(m_presenceId);
}

qint64 VenueProfileLogic::followerCount() const {
  // -1 means that no count is known yet, as opposed to a venue with 0 followers.
  if (!m_liveCount) return -1;
  // The count is corrected by the viewer's own change since it was made. Counted as 10 while not
  // following, it shows 11 after a follow and 10 again after an unfollow; counted as 10 while
  // following, an unfollow shows 9.
  if (m_viewerFollowedAtCount && *m_viewerFollowedAtCount != following())
    return following() ? *m_liveCount + 1 : std::max<qint64>(0, *m_liveCount - 1);
  return *m_liveCount;
}

QCoro::Task<> VenueProfileLogic::refreshFollowerCount() {
  if (!m_deps.followed) co_return;
  const QPointer<VenueProfileLogic> self(this);
  FollowedStoresService* followed = m_deps.followed;
  const QString venue = m_presenceId;
  QString failure;
  QStringList uids;
  try {
    // The member's own lists first, so the follow button opens in the right state.
    co_await followed->load();
    if (!self) co_return;
    // Released before the follower list is read, so a held venue does not wait for that second
    // call as well.
    followedListRead();
    uids = co_await followed->loadFollowerUids(venue);
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  if (!self) co_return;
  if (!failure.isEmpty()) {
    qWarning().noquote() << "PresenceFollowerStats live count: " << failure;
    // The stored count fills in when there is no live one yet; a live count from an earlier
    // refresh is kept.
    if (!m_liveCount) {
      m_liveCount = m_venue.followerCount;
      emit followersChanged();
    }
    co_return;
  }
  const auto uid = member();
  m_liveCount = uids.size();
  // Remembers whether the counted list had the viewer in it, which is what followerCount compares
  // with the present state. For a signed-out viewer there is nothing to correct.
  m_viewerFollowedAtCount = uid ? std::optional<bool>(uids.contains(*uid)) : std::nullopt;
  emit followersChanged();
  qDebug().noquote() << "PresenceFollowerStats live count: " << uids.size();
  if (m_venue.followerCount == uids.size() || m_healed || !uid || !m_deps.functions) co_return;
  // The stored count is the server's to keep: it is asked to count again, once.
  m_healed = true;
  QVariantMap payload;
  payload.insert(QStringLiteral("presenceId"), venue);
  auto recount = m_deps.functions->call(QString::fromLatin1(kRecountStep), payload);
  try {
    co_await std::move(recount);
    qDebug().noquote() << "PresenceFollowerStats heal count: " << uids.size();
  } catch (const std::exception& error) {
    qWarning().noquote() << "PresenceFollowerStats heal count: " << error.what();
  }
}

void VenueProfileLogic::followToggled(bool following) {
  Q_UNUSED(following);  // the follow list itself moves the shown count; the count is made again
  track(refreshFollowerCount());
}

QCoro::Task<> VenueProfileLogic::openChat() {
  PresenceChatService* chat =
      m_deps.chat ? m_deps.chat : ServiceRegistry::instance().tryFind<PresenceChatService>();
  // Without a chat service the request ends quietly.
  if (!chat) co_return;
  co_await chat->openFromStoreProfile(m_presenceId, m_venue.createdByUid);
}

void VenueProfileLogic::requestOpenChat() {
  track(openChat());
}

void VenueProfileLogic::openFollowers() {
  if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>())
    // The record the page holds, so that the followers page shows its title at once.
    router->push(PresenceFollowersRoute(
        m_presenceId, m_venue.id.isEmpty() ? std::nullopt : std::optional<models::Venue>(m_venue)));
}

// ---- Invitations ----

QCoro::Task<> VenueProfileLogic::loadInvitations() {
  const auto uid = member();
  if (!uid || !m_deps.functions) {
    // A guest has no list to wait for: the page counts as loaded, and an empty answer is final.
    m_invitationsLoaded = true;
    emit invitationsChanged();
    co_return;
  }
  const QPointer<VenueProfileLogic> self(this);
  QStringList ids;
  QString failure;
  QVariantMap payload;
  payload.insert(QStringLiteral("presence_id"), m_presenceId);
  try {
    auto asking = m_deps.functions->call(QStringLiteral("venueInvitations"), payload);
    const QVariant answer = co_await std::move(asking);
    for (const QVariant& id : answer.toMap().value(QStringLiteral("ids")).toList())
      ids.append(id.toString());
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  // The page may have closed during the call; past this point the members are used again.
  if (!self) co_return;
  if (!failure.isEmpty()) {
    qWarning().noquote() << "venue profile invitations: " << failure;
    // What is listed already stays, followed live; only a page with nothing yet says why.
    if (!m_invitationsLoaded) m_invitationsError = failure;
    m_invitationsLoaded = true;
    // Needed even though the list may be the same: relist emits the signal that also tells the
    // page about the loaded flag and the error.
    relist();
    co_return;
  }
  m_invitationsError.clear();
  // Another's invitation no longer named: it left the venue's list (too many newer ones).
  for (auto it = m_otherWatches.begin(); it != m_otherWatches.end();) {
    // An id still named keeps its running watch and its entry.
    if (ids.contains(it->first)) {
      ++it;
      continue;
    }
    // The member's own invitations stay listed, because the own watch feeds them as well; just
    // this second watch ends.
    if (m_activities.value(it->first).uid != *uid) m_activities.remove(it->first);
    it = m_otherWatches.erase(it);
  }
  // Each is read as the member, live: the access rules decide what the member sees of it.
  for (const QString& id : std::as_const(ids)) watchOther(id);
  m_invitationsLoaded = true;
  relist();
}

void VenueProfileLogic::refreshInvitations(bool retryRefused) {
  if (retryRefused) {
    // What was refused may be the member's to read now: those watches start again.
    for (auto it = m_otherWatches.begin(); it != m_otherWatches.end();)
      it = m_activities.contains(it->first) ? std::next(it) : m_otherWatches.erase(it);
  }
  track(loadInvitations());
}

void VenueProfileLogic::keepInvitation(const QString& id, std::optional<Activity> activity) {
  // This changes the store of invitations without rebuilding the rows; callers run relist when
  // they have applied their changes.
  if (id.isEmpty()) return;
  if (activity) {
    m_activities.insert(id, std::move(*activity));
  } else {
    m_activities.remove(id);
  }
}

void VenueProfileLogic::watchOther(const QString& id) {
  // The id is the key, so a repeated id in the answer does not open a second watch.
  if (id.isEmpty() || m_otherWatches.contains(id)) return;
  m_otherWatches.emplace(id, m_deps.store->collection(QStringLiteral("activities"))
                                 .doc(id)
                                 .snapshots(
                                     [this, id](const platform::store::DocumentSnapshot& snapshot) {
                                       auto activity = listedAt(snapshot, m_presenceId);
                                       // The host's friendship watch is started while the activity
                                       // is still here; the next line moves it away. Until that
                                       // watch answers, an invitation for friends stays hidden.
                                       if (activity) watchActivityHosts({*activity});
                                       keepInvitation(id, std::move(activity));
                                       relist();
                                     },
                                     [this, id](const Error& error) {
                                       // Not the member's to read (a friends-only invitation of a
                                       // stranger, a friendship ended).
                                       qDebug().noquote() << "venue profile invitation " << id
                                                          << ": " << error.what();
                                       // A refusal takes the entry out but leaves the watch in the
                                       // map, which is how refreshInvitations(true) recognises it.
                                       keepInvitation(id, std::nullopt);
                                       relist();
                                     }));
}

void VenueProfileLogic::watchActivityHosts(const QList<Activity>& activities) {
  const auto uid = member();
  if (!uid) return;
  for (const Activity& activity : activities) {
    const QString host = activity.uid.trimmed();
    // The friendship matters just for another's invitation closed to strangers. One watch per host
    // serves however many invitations that host has here.
    if (activity.allowStrangersToSee || host.isEmpty() || host == *uid ||
        m_hostFriendSubs.contains(host))
      continue;
    const auto become = [this, host](bool friends) {
      // A host not heard of counts as no friend, so a first answer of false changes nothing and
      // the rows are not rebuilt.
      const bool was = m_hostIsFriend.value(host, false);
      m_hostIsFriend.insert(host, friends);
      if (friends != was) relist();
    };
    m_hostFriendSubs.emplace(host,
                             m_deps.store->collection(QStringLiteral("friends"))
                                 .doc(models::Friend::mutualFriendDocId(*uid, host))
                                 .snapshots(
                                     [become](const platform::store::DocumentSnapshot& snapshot) {
                                       become(snapshot.exists());
                                     },
                                     [become](const Error&) { become(false); }));
  }
}

bool VenueProfileLogic::canViewerSeeActivity(const Activity& activity) const {
  if (activity.allowStrangersToSee) return true;
  const auto uid = member();
  if (!uid) return false;
  if (activity.uid == *uid) return true;
  // False until the friendship watch has answered, so an invitation may appear a moment late but
  // is not shown too early.
  return m_hostIsFriend.value(activity.uid, false);
}

void VenueProfileLogic::relist() {
  // Pointers spare copies while sorting. They hold because m_activities is not changed before
  // rowOf has copied what the rows need.
  QList<const Activity*> shown;
  for (const Activity& activity : std::as_const(m_activities)) {
    if (canViewerSeeActivity(activity)) shown.append(&activity);
  }
  // Both directions are tried before the ids decide. Two invitations at 20:00 with ids "a" and "b"
  // come out as a, b on each rebuild, whatever order the container gives them in.
  std::stable_sort(shown.begin(), shown.end(), [](const Activity* a, const Activity* b) {
    if (startsLater(*a, *b)) return true;
    if (startsLater(*b, *a)) return false;
    return a->id < b->id;  // the same start: a steady order
  });
  QVariantList rows;
  rows.reserve(shown.size());
  for (const Activity* activity : shown) rows.append(rowOf(*activity));
  m_invitations = rows;
  emit invitationsChanged();
}

void VenueProfileLogic::toggleSelected(const QString& activityId) {
  // Choosing the selected invitation again clears the selection; another id replaces it.
  m_selectedActivityId = m_selectedActivityId == activityId ? QString() : activityId;
  emit selectionChanged();
  // The selection shows at once and is checked afterwards; getJoined takes it back if the viewer
  // may not see the invitation.
  if (!m_selectedActivityId.isEmpty()) track(getJoined(m_selectedActivityId));
}

QCoro::Task<> VenueProfileLogic::getJoined(QString activityId) {
  const QPointer<VenueProfileLogic> self(this);
  const auto uid = member();
  const auto clear = [&] {
    // Tested here so that callers can clear after a wait without a check of their own.
    if (!self) return;
    self->m_selectedActivityId.clear();
    emit self->selectionChanged();
  };
  const auto toast = [](const char* key) {
    OverlayService::instance().showToast(mrv::tr(QString::fromLatin1(key)));
  };
  if (!uid) {
    std::optional<Activity> found;
    try {
      found = co_await fetchActivityByIdForWeb(activityId, m_deps.store);
    } catch (const std::exception& error) {
      qWarning().noquote() << "CommercialPresenceProfileLogic.getJoined guest: " << error.what();
      // A failed read proves nothing about the invitation, so the selection stays.
      co_return;
    }
    if (!self || !found) co_return;
    if (found->deletedAt) {
      toast("activityNotExists");
      clear();
    } else if (!found->allowStrangersToSee) {
      // A guest's selection is dropped without a toast when the invitation is closed to strangers.
      clear();
    }
    co_return;
  }
  try {
    const auto doc =
        co_await m_deps.store->collection(QStringLiteral("activities")).doc(activityId).get();
    if (!self || !doc.exists()) co_return;
    MapValue data = normalizeActivityFirestoreData(doc.data());
    data.insert(QStringLiteral("id"), doc.id());
    const Activity activity = Activity::fromJson(data);
    const platform::store::Value* deleted = data.find(QStringLiteral("deleted_at"));
    if (deleted && !deleted->isNull()) {
      toast("activityNotExists");
      clear();
      co_return;
    }
    // An invitation open to strangers, or the member's own, needs no friendship, and the second
    // read is spared.
    if (activity.allowStrangersToSee || activity.uid == *uid) co_return;
    const auto friendship = co_await m_deps.store->collection(QStringLiteral("friends"))
                                .doc(models::Friend::mutualFriendDocId(*uid, activity.uid))
                                .get();
    // A friendship found means the selection stands as it is.
    if (!self || friendship.exists()) co_return;
    clear();
    toast("activityShareFriendsOnlyHint");
  } catch (const Error& error) {
    // The backend refuses an invitation to a member it is not meant for (a friendship ended).
    if (error.code() == QLatin1String(errc::kPermissionDenied)) {
      clear();
      toast("activityShareFriendsOnlyHint");
    } else {
      qWarning().noquote() << "CommercialPresenceProfileLogic.getJoined: " << error.what();
    }
  } catch (const std::exception& error) {
    qWarning().noquote() << "CommercialPresenceProfileLogic.getJoined: " << error.what();
  }
}

QCoro::Task<> VenueProfileLogic::readViewerPosition() {
  LocationService* location =
      m_deps.location ? m_deps.location : ServiceRegistry::instance().tryFind<LocationService>();
  if (!location) co_return;
  const auto alive = m_alive;
  const auto fix = co_await location->maybeGetPosition();
  // Without a fix the position stays unset and no signal is sent.
  if (!*alive || !fix) co_return;
  m_viewerPosition = QVariantMap{{QStringLiteral("latitude"), fix->latitude},
                                 {QStringLiteral("longitude"), fix->longitude}};
  emit viewerPositionChanged();
}

// ---- About tab ----

QVariantList VenueProfileLogic::facts() const {
  QVariantList out;
  // An empty key means the value is the text as it stands; otherwise the key names the template
  // the value goes into. Blank fields add no row, so an empty venue gives an empty list.
  const auto add = [&](int icon, const QString& key, const QString& value) {
    out.append(QVariantMap{{QStringLiteral("icon"), icon},
                           {QStringLiteral("key"), key},
                           {QStringLiteral("value"), value}});
  };
  if (!m_venue.displayName.trimmed().isEmpty()) add(0xea12, {}, m_venue.displayName.trimmed());
  if (!m_venue.legalEntityName.trimmed().isEmpty())
    add(0xe7ee, {}, m_venue.legalEntityName.trimmed());
  if (m_venue.foundedYear) {
    add(0xe916, QStringLiteral("commercialProfileEstablishedTemplate"),
        QString::number(*m_venue.foundedYear));
  }
  if (!m_venue.headquarters.trimmed().isEmpty()) {
    add(0xe0af, QStringLiteral("commercialProfileHeadquarteredInTemplate"),
        m_venue.headquarters.trimmed());
  }
  return out;
}

QString VenueProfileLogic::normalizeWebsiteUrl(const QString& url) {
  const QString trimmed = url.trimmed();
  if (trimmed.isEmpty()) return trimmed;
  const QString lower = trimmed.toLower();
  if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")))
    return trimmed;
  return QStringLiteral("https://") + trimmed;
}

std::optional<QUrl> VenueProfileLogic::websiteLaunchUri(const QString& url) {
  const QString normalized = normalizeWebsiteUrl(url);
  if (normalized.isEmpty()) return std::nullopt;
  // Strict parsing turns a malformed address down where the tolerant mode would try to repair it.
  const QUrl parsed(normalized, QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  // A host is required as well, since a scheme alone can parse but leads nowhere.
  if (!parsed.isValid() || parsed.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return std::nullopt;
  return parsed;
}

QCoro::Task<> VenueProfileLogic::openOutside(std::optional<QUrl> target, QString failureKey) {
  const QPointer<VenueProfileLogic> self(this);
  bool opened = false;
  // A missing target skips the launch and ends in the same failure toast as a launch that did not
  // succeed.
  if (target) opened = co_await openExternalUri(*target);
  if (!opened && self)
    OverlayService::instance().showToast(mrv::tr(failureKey), OverlayService::ToastKind::Error);
}

QCoro::Task<> VenueProfileLogic::openWebsite() {
  // This is no coroutine: it hands on openOutside's task. The arguments are temporaries, and
  // openOutside takes them by value so that they live on in its frame.
  return openOutside(websiteLaunchUri(m_venue.websiteUrl),
                     QStringLiteral("commercialProfileWebsiteInvalid"));
}

void VenueProfileLogic::requestOpenWebsite() {
  track(openWebsite());
}

QCoro::Task<> VenueProfileLogic::openAddressInMaps() {
  const QString address = m_venue.address.trimmed();
  // A blank address becomes a missing target, so the member gets the failure toast instead of an
  // empty maps search.
  return openOutside(address.isEmpty() ? std::nullopt : std::optional(mapsSearchUri(address)),
                     QStringLiteral("commercialProfileMapsOpenFailed"));
}

void VenueProfileLogic::requestOpenAddressInMaps() {
  track(openAddressInMaps());
}

QCoro::Task<> VenueProfileLogic::share() {
  if (m_presenceId.isEmpty()) co_return;
  models::Venue venue = m_venue;
  // A venue not yet read has no id of its own, so the copy gets the page's id before it is shared.
  venue.id = m_presenceId;
  co_await ProfileShareSheet::openForCommercialPresence(std::move(venue), this);
}

void VenueProfileLogic::requestShare() {
  track(share());
}

QCoro::Task<std::optional<QString>> VenueProfileLogic::openMap() {
  // The sheet's controller doubles as the guard: while it exists, a second request opens nothing.
  if (m_mapSheet) co_return std::nullopt;
  const QPointer<VenueProfileLogic> self(this);
  m_mapSheet = std::make_unique<MapSheetLogic>();
  m_mapSheet->setContext(QString::fromLatin1(kMapContext));
  m_mapVenues = std::make_unique<VenueSearchLogic>(m_deps.store);
  // The sheet gets plain pointers to both controllers, so the page has to keep them until
  // showSheet has answered.
  SheetRequest request{
      .source = appModuleUrl(QStringLiteral("components/venue_map/MapSheet.qml")),
      .properties = {{QStringLiteral("logic"), QVariant::fromValue(m_mapSheet.get())},
                     {QStringLiteral("venues"), QVariant::fromValue(m_mapVenues.get())}},
      .maxHeightRatio = kMapSheetHeightRatio};
  auto showing = OverlayService::instance().showSheet(std::move(request));
  const QVariant answer = co_await std::move(showing);
  if (!self) co_return std::nullopt;
  // The sheet is gone: its controllers go with it, and a geocoding still on its way finds its
  // controller gone.
  m_mapSheet.reset();
  m_mapVenues.reset();
  const QString chosen = answer.toString().trimmed();
  // An answer without text, as from a sheet closed with no choice, opens nothing.
  if (chosen.isEmpty()) co_return std::nullopt;
  // Choosing the venue already shown returns its id but pushes no second copy of this page.
  if (chosen != m_presenceId) {
    if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>())
      router->push(CommercialPresenceProfileRoute(chosen));
  }
  co_return chosen;
}

void VenueProfileLogic::requestOpenMap() {
  // The wrapper drops openMap's result, since track takes a task without one. The object is passed
  // as a parameter so that it is kept in the coroutine's frame.
  track([](VenueProfileLogic* self) -> QCoro::Task<> { co_await self->openMap(); }(this));
}

}  // namespace mrv
