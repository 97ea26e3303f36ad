/*
 * Holds the signed-in member's followed, muted and viewed lists and serves the catalogue of
 * published venues. Loading reads the member's document once and then listens to it, and both
 * paths fill the lists through the same method, which signals real changes. Changes made here are
 * written to the store first and reach the local lists only after the write succeeds. Search and
 * recommendations both start from the catalogue, which comes from memory, the device's cache or
 * one server read shared by concurrent callers.
 */
#include "app/services/followed_venues_service.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "app/models/record/global_references.h"
#include "app/services/user_service.h"
#include "app/services/venue_cache.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/plugin_registry.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

using models::Venue;
using platform::store::ArrayValue;
using platform::store::FieldPath;
using platform::store::FieldValue;
using platform::store::MapValue;
using platform::store::Value;

// These names are used for reading, for writing and in the follower queries alike, so changing one
// cuts the service off from data already stored under it.
const QString kUsers = QStringLiteral("users");
const QString kFollowed = QStringLiteral("followed_commercial_presence_ids");
const QString kSaved = QStringLiteral("saved_activity_commercial_presence_ids");
const QString kSavedActive = QStringLiteral("saved_activity_commercial_presence_active_ids");
const QString kMuted = QStringLiteral("refuse_commercial_presence_activity_ids");
const QString kViewed = QStringLiteral("viewed_commercial_presence_activity_ids");
// What a follow adds the venue to, and what an unfollow takes it out of.
const QStringList kFollowKeys{kFollowed, kSaved};
// An unfollow also takes the venue off the muted list, so following it again later starts unmuted.
const QStringList kUnfollowKeys{kFollowed, kMuted, kSaved, kSavedActive};
const QStringList kMuteKeys{kMuted};
constexpr int kFetchAttempts = 3;
constexpr int kRetryStepMillis = 350;

// The server-side union (or removal) of one id under each of `keys`.
MapValue arrayChange(bool add, const QString& id, const QStringList& keys) {
  MapValue fields;
  // One field per key lets a single write change the lists together. A union leaves an id that is
  // already there alone, and a removal ignores one that is not.
  for (const QString& key : keys) {
    fields.insert(key, add ? FieldValue::arrayUnion(ArrayValue{Value(id)})
                           : FieldValue::arrayRemove(ArrayValue{Value(id)}));
  }
  return fields;
}

// Replaces the list's contents only when they differ, so its observers hear of real changes only.
bool assignIfChanged(QStringList& list, const QStringList& values) {
  if (list == values) return false;
  list = values;
  return true;
}

// Names that differ only in case count as equal and keep the order they came in.
void sortByName(QList<Venue>& venues) {
  std::stable_sort(venues.begin(), venues.end(), [](const Venue& a, const Venue& b) {
    return a.displayName.toLower() < b.displayName.toLower();
  });
}

QVariantMap countsRequest(const QStringList& venueIds) {
  return {{QStringLiteral("presence_ids"), QVariant(venueIds)}};
}

// A missing code and a blank one give the same key, so both share one entry among the remembered
// recommendations.
QString countryKey(const std::optional<QString>& code) {
  return code ? code->trimmed() : QString();
}

}  // namespace

FollowedStoresService::FollowedStoresService(Dependencies dependencies)
    : m_deps(std::move(dependencies)) {
  if (!m_deps.session) return;
  // Another member signed in, or nobody is: the lists shown must not stay the last member's.
  connect(m_deps.session, &UserService::currentChanged, this, [this] {
    // The signal may also come for the member already loaded; comparing the uids avoids reading
    // everything again.
    if (uid() != m_loadedUid) spawn(load(), QStringLiteral("followed venues"));
  });
}

FollowedStoresService::Dependencies FollowedStoresService::Dependencies::fromApp() {
  // The store stays null here and is looked up at each use instead, through store().
  return {.store = nullptr,
          .signedInUid = []() -> std::optional<QString> {
            auto* users = ServiceRegistry::instance().tryFind<UserService>();
            return users ? std::optional<QString>(users->currentUid()) : std::nullopt;
          },
          .session = ServiceRegistry::instance().tryFind<UserService>()};
}

FollowedStoresService& FollowedStoresService::to() {
  auto& registry = ServiceRegistry::instance();
  if (auto* found = registry.tryFind<FollowedStoresService>()) return *found;
  return registry.put(std::make_shared<FollowedStoresService>(Dependencies::fromApp()),
                      {.permanent = true});
}

std::shared_ptr<platform::store::DocumentStore> FollowedStoresService::store() const {
  return m_deps.store ? m_deps.store : models::globalDocumentStore();
}

// An empty uid counts as signed out, so callers need to test only for the missing value.
std::optional<QString> FollowedStoresService::uid() const {
  const auto found = m_deps.signedInUid ? m_deps.signedInUid() : std::nullopt;
  if (!found || found->isEmpty()) return std::nullopt;
  return found;
}

// Reads a stored list leniently: numbers and booleans become text, blanks, nulls and other types
// are dropped, and a repeated value keeps its first place. For example [" a ", 7, null, "a"] gives
// ["a", "7"]. A missing field or one that is not an array gives an empty list.
QStringList FollowedStoresService::stringList(const Value* stored) {
  QStringList out;
  if (!stored || !stored->isArray()) return out;
  for (const Value& element : stored->toArray()) {
    if (element.isNull()) continue;
    QString text;
    if (element.isString()) {
      text = element.toString();
    } else if (element.isInteger()) {
      text = QString::number(element.toInt());
    } else if (element.isDouble()) {
      text = QString::number(element.toDouble());
    } else if (element.isBool()) {
      text = element.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    text = text.trimmed();
    if (!text.isEmpty() && !out.contains(text)) out.append(text);
  }
  return out;
}

bool FollowedStoresService::isFollowing(const QString& venueId) const {
  return m_followed.contains(venueId.trimmed());
}

bool FollowedStoresService::isMuted(const QString& venueId) const {
  return m_muted.contains(venueId.trimmed());
}

// A field missing from the data empties its list, which is how clearLists resets all three with an
// empty map while still signalling the lists that change.
void FollowedStoresService::applyMember(const MapValue& data) {
  if (assignIfChanged(m_followed, stringList(data.find(kFollowed)))) emit followedIdsChanged();
  if (assignIfChanged(m_muted, stringList(data.find(kMuted)))) emit mutedIdsChanged();
  if (assignIfChanged(m_viewed, stringList(data.find(kViewed)))) emit viewedActivityIdsChanged();
}

// The listener is cancelled first so that it cannot fill the lists again after they are emptied.
void FollowedStoresService::clearLists() {
  m_live.cancel();
  applyMember({});
  m_loaded = false;
  m_loadedUid.reset();
}

// Returns at once when this member's lists are loaded and listened to. For another member the old
// lists are emptied before the read, so they are not shown while it runs. After the listener has
// failed for the same member, the lists stay visible during the new read.
QCoro::Task<> FollowedStoresService::load() {
  const auto member = uid();
  if (!member) {
    clearLists();
    co_return;
  }
  if (m_loaded && m_loadedUid == member) co_return;
  if (m_loadedUid != member) clearLists();
  const QPointer<FollowedStoresService> self(this);
  try {
    const auto document = store()->collection(kUsers).doc(*member);
    const auto snapshot = co_await document.get();
    // Signed out or another member meanwhile: this read is not theirs.
    if (!self || uid() != member) co_return;
    applyMember(snapshot.data());
    m_loaded = true;
    m_loadedUid = member;
    m_live = document.snapshots(
        [this, member](const platform::store::DocumentSnapshot& next) {
          // A late snapshot for an earlier member is ignored, and so is a missing document, which
          // would otherwise empty the lists.
          if (uid() == member && next.exists()) applyMember(next.data());
        },
        [this](const Error& error) {
          qWarning().noquote() << "FollowedStoresService live lists failed: " << error.message();
          // The lists keep their last contents, and the next load reads the document and listens
          // again.
          m_loaded = false;
        });
  } catch (const std::exception& error) {
    // A failed read is not passed on. The lists count as not loaded, so a later call tries again.
    qWarning().noquote() << "FollowedStoresService.load failed: " << error.what();
  }
}

QCoro::Task<> FollowedStoresService::mergeIntoMember(QString member, MapValue fields) {
  // Merging changes only the given fields; a plain set would replace the whole member document.
  co_await store()->collection(kUsers).doc(member).set(fields,
                                                       platform::store::SetOptions::merged());
}

// A failed write throws before the list or the callback is touched, so nothing here shows a follow
// the store did not take.
QCoro::Task<> FollowedStoresService::follow(QString venueId) {
  const QString id = venueId.trimmed();
  const auto member = uid();
  if (id.isEmpty() || !member) co_return;
  co_await mergeIntoMember(*member, arrayChange(true, id, kFollowKeys));
  // Checked after the write because the listener may have added the id in the meantime.
  if (!m_followed.contains(id)) {
    m_followed.append(id);
    emit followedIdsChanged();
  }
  if (onPresenceLinkChanged) onPresenceLinkChanged(id, true);
}

QCoro::Task<> FollowedStoresService::unfollow(QString venueId) {
  const QString id = venueId.trimmed();
  const auto member = uid();
  if (id.isEmpty() || !member) co_return;
  co_await mergeIntoMember(*member, arrayChange(false, id, kUnfollowKeys));
  // Each signal is sent only if its list still held the id; the listener may have removed it
  // already.
  if (m_followed.removeAll(id) > 0) emit followedIdsChanged();
  if (m_muted.removeAll(id) > 0) emit mutedIdsChanged();
  if (onPresenceLinkChanged) onPresenceLinkChanged(id, false);
}

QCoro::Task<> FollowedStoresService::toggleMute(QString venueId) {
  const QString id = venueId.trimmed();
  const auto member = uid();
  if (id.isEmpty() || !member) co_return;
  // Read before the wait, so the write and the local change go the same way even if the listener
  // updates the list in between.
  const bool muted = m_muted.contains(id);
  co_await mergeIntoMember(*member, arrayChange(!muted, id, kMuteKeys));
  if (muted) {
    m_muted.removeAll(id);
  } else if (!m_muted.contains(id)) {
    m_muted.append(id);
  }
  emit mutedIdsChanged();
}

QCoro::Task<> FollowedStoresService::markActivitiesViewed(QStringList activityIds) {
  // Keeps only ids not yet recorded, each once. With "a" already viewed, [" b", "a", "b"] leaves
  // just "b". If nothing is left, no write is made.
  QStringList fresh;
  for (const QString& raw : activityIds) {
    const QString id = raw.trimmed();
    if (!id.isEmpty() && !m_viewed.contains(id) && !fresh.contains(id)) fresh.append(id);
  }
  const auto member = uid();
  if (!member || fresh.isEmpty()) co_return;
  MapValue viewed;
  viewed.insert(kViewed, FieldValue::arrayUnion(Value(fresh).toArray()));
  co_await mergeIntoMember(*member, viewed);
  m_viewed.append(fresh);
  emit viewedActivityIdsChanged();
}

QCoro::Task<QList<Venue>> FollowedStoresService::loadFollowedPresences() {
  co_await load();
  // The member is asked for again after the wait, since the session may have changed while
  // loading.
  const auto member = uid();
  if (!member) co_return QList<Venue>{};
  co_return co_await loadFollowedPresencesForUid(*member, m_followed);
}

// With known ids the member's document is not read; without them the followed list comes from that
// document, so this also works for another member.
QCoro::Task<QList<Venue>> FollowedStoresService::loadFollowedPresencesForUid(
    QString memberUid, std::optional<QStringList> knownIds) {
  QStringList ids;
  if (knownIds) {
    ids = *knownIds;
  } else {
    const auto snapshot = co_await store()->collection(kUsers).doc(memberUid).get();
    ids = stringList(snapshot.data().find(kFollowed));
  }
  QList<Venue> out;
  if (ids.isEmpty()) co_return out;
  const auto venues = store()->collection(QLatin1String(Venue::kCollectionPath));
  // All reads start before the first is awaited.
  std::vector<QCoro::Task<platform::store::DocumentSnapshot>> reads;
  for (const QString& id : ids) reads.push_back(venues.doc(id).get());
  // The answers are taken in the order of the ids, so the same index names the venue in the log
  // line. Only parsing is guarded: a malformed venue is skipped, while a failed read reaches the
  // caller.
  for (size_t at = 0; at < reads.size(); ++at) {
    const auto snapshot = co_await std::move(reads[at]);
    if (!snapshot.exists() || snapshot.data().isEmpty()) continue;
    try {
      const Venue venue = Venue::fromMap(snapshot.id(), snapshot.data());
      VenueCache::put(venue);
      VenueCache::warmImages(venue);
      out.append(venue);
    } catch (const std::exception& error) {
      qWarning().noquote() << "loadFollowedPresences skip " + ids.at(qsizetype(at)) + ": "
                           << error.what();
    }
  }
  sortByName(out);
  co_return out;
}

// Stops at the list limit, so it may return fewer members than countFollowers reports.
QCoro::Task<QStringList> FollowedStoresService::loadFollowerUids(QString venueId) {
  const QString id = venueId.trimmed();
  if (id.isEmpty()) co_return QStringList{};
  const auto found = co_await store()
                         ->collection(kUsers)
                         .whereArrayContains(FieldPath(kFollowed), id)
                         .limit(kFollowerListLimit)
                         .get();
  QStringList out;
  for (const auto& doc : found.docs()) out.append(doc.id());
  co_return out;
}

// The store does the counting, so no member documents are fetched and the list limit does not
// apply.
QCoro::Task<qint64> FollowedStoresService::countFollowers(QString venueId) {
  const QString id = venueId.trimmed();
  if (id.isEmpty()) co_return 0;
  co_return co_await store()
      ->collection(kUsers)
      .whereArrayContains(FieldPath(kFollowed), id)
      .count();
}

QCoro::Task<qint64> FollowedStoresService::countFollowedForUid(QString memberUid) {
  const auto snapshot = co_await store()->collection(kUsers).doc(memberUid).get();
  // Counted after the list is tidied, so blanks and repeated ids do not raise the number.
  co_return stringList(snapshot.data().find(kFollowed)).size();
}

// Collects the members to notify about these venues. Muting is checked per venue: someone who
// follows two and muted one is still reached through the other, and a follower of both is listed
// once.
QCoro::Task<QStringList> FollowedStoresService::receiverUidsForPresenceIds(QStringList venueIds) {
  QStringList out;
  for (const QString& raw : venueIds) {
    const QString id = raw.trimmed();
    if (id.isEmpty()) continue;
    const auto found = co_await store()
                           ->collection(kUsers)
                           .whereArrayContains(FieldPath(kFollowed), id)
                           .limit(kReceiverQueryLimit)
                           .get();
    for (const auto& doc : found.docs()) {
      if (stringList(doc.data().find(kMuted)).contains(id)) continue;
      const Value* settings = doc.data().find(QStringLiteral("settings"));
      if (settings && settings->isMap()) {
        const Value* wants = settings->toMap().find(QStringLiteral("newActivitiesPostedByOthers"));
        // Only an explicit false opts out; a missing setting or one of another type counts as
        // wanting the notice.
        if (wants && wants->isBool() && !wants->toBool()) continue;
      }
      if (!out.contains(doc.id())) out.append(doc.id());
    }
  }
  co_return out;
}

// ---- Catalogue ----

QCoro::Task<QList<Venue>> FollowedStoresService::readPublished(platform::store::Source source) {
  // Pages by document id, so a backend with more venues than one page still lists them all.
  QList<Venue> parsed;
  QString after;
  const auto venues = store()->collection(QLatin1String(Venue::kCollectionPath));
  for (;;) {
    // Ordering by document id and asking for ids strictly after the last one seen neither repeats
    // a venue nor skips one at a page border.
    auto query = venues.orderBy(FieldPath::documentId()).limit(kCataloguePageSize);
    if (!after.isEmpty()) query = query.whereGreaterThan(FieldPath::documentId(), after);
    const auto page = co_await query.get(source);
    for (const auto& doc : page.docs()) {
      if (!Venue::isPublishedMap(doc.data())) continue;
      try {
        const Venue venue = VenueCache::putFromMap(doc.id(), doc.data());
        // A venue without a name still goes into the venue cache but is not listed.
        if (!venue.displayName.trimmed().isEmpty()) parsed.append(venue);
      } catch (const std::exception& error) {
        qWarning().noquote() << "_loadPublishedPresences skip " + doc.id() + ": " << error.what();
      }
    }
    // The size is that of the raw page, before unpublished venues are left out; otherwise one
    // unpublished venue would end the listing early. If a page held 3, six venues would take three
    // reads, the last one empty.
    if (page.docs().size() < kCataloguePageSize) break;
    after = page.docs().last().id();
  }
  co_return parsed;
}

QCoro::Task<QList<Venue>> FollowedStoresService::fetchPublishedFromServer() {
  // The read may answer after the service is gone (a page that made its own closed meanwhile).
  const QPointer<FollowedStoresService> self(this);
  for (int attempt = 0;; ++attempt) {
    // The failure is kept for after the handler, because a coroutine cannot await inside a catch
    // block.
    std::exception_ptr failure;
    try {
      const QList<Venue> parsed = co_await readPublished(platform::store::Source::Server);
      if (!self) co_return parsed;
      m_published = parsed;
      m_publishedAtMicros = clock().nowMicros();
      co_return parsed;
    } catch (const std::exception& error) {
      qWarning().noquote() << "_loadPublishedPresences attempt " + QString::number(attempt) + ": "
                           << error.what();
      failure = std::current_exception();
    }
    // The wait grows with each attempt: 350, 700, then 1050 ms. After the third failed attempt, or
    // once the service is gone, the failure goes to the caller.
    co_await clock().sleep(Millis((attempt + 1) * kRetryStepMillis));
    if (!self || attempt + 1 >= kFetchAttempts) std::rethrow_exception(failure);
  }
}

// Callers that come while a read is running get the completer of that same read, so the catalogue
// is not fetched twice at once.
Completer<QList<Venue>> FollowedStoresService::serverRead() {
  if (!m_publishedInFlight) {
    Completer<QList<Venue>> inFlight;
    m_publishedInFlight = inFlight;
    spawn(
        [](QPointer<FollowedStoresService> self, Completer<QList<Venue>> done) -> QCoro::Task<> {
          try {
            auto result = co_await self->fetchPublishedFromServer();
            // The slot is freed before the waiters are told, so one that asks again at once starts
            // a new read instead of joining the finished one. A failed read frees it too, so
            // failures are not remembered.
            if (self) self->m_publishedInFlight.reset();
            done.complete(std::move(result));
          } catch (...) {
            if (self) self->m_publishedInFlight.reset();
            done.fail(std::current_exception());
          }
        }(QPointer<FollowedStoresService>(this), inFlight),
        QStringLiteral("venue catalogue"));
  }
  return *m_publishedInFlight;
}

// A fresh list in memory is returned directly. With none in memory the device's cache is tried,
// and an empty or failed answer there falls through to the server. A list that is no longer fresh
// is not returned: the caller waits for the server and gets its failure, if any.
QCoro::Task<QList<Venue>> FollowedStoresService::loadPublished() {
  if (m_published && m_publishedAtMicros &&
      clock().nowMicros() - *m_publishedAtMicros < kCatalogueFreshMicros) {
    // A copy: the task library moves from what it is given.
    co_return QList<Venue>(*m_published);
  }
  if (!m_published) {
    // The device's own copy answers the first search at once; the server's list follows.
    try {
      const QList<Venue> onDevice = co_await readPublished(platform::store::Source::Cache);
      if (!onDevice.isEmpty()) {
        m_published = onDevice;
        // Without a time the device's list never counts as fresh, so the next call goes to the
        // server or joins the refresh started here.
        m_publishedAtMicros.reset();
        spawn(
            [](Completer<QList<Venue>> refresh) -> QCoro::Task<> {
              try {
                // Awaited only to log a failure; the successful read has stored its list itself.
                co_await refresh;
              } catch (const std::exception& error) {
                qWarning().noquote() << "_loadPublishedPresences refresh: " << error.what();
              }
            }(serverRead()),
            QStringLiteral("venue catalogue refresh"));
        co_return onDevice;
      }
    } catch (const std::exception& error) {
      qWarning().noquote() << "_loadPublishedPresences cache: " << error.what();
    }
  }
  const Completer<QList<Venue>> waiting = serverRead();
  co_return co_await waiting;
}

// Expects a needle already in lower case, as only the fields are lowered here.
bool FollowedStoresService::matchesNeedle(const Venue& venue, const QString& needle) {
  for (const QString* field : {&venue.displayName, &venue.legalEntityName, &venue.address,
                               &venue.headquarters, &venue.id}) {
    if (field->toLower().contains(needle)) return true;
  }
  return false;
}

QCoro::Task<QList<Venue>> FollowedStoresService::searchPublished(
    QString query, std::optional<QString> countryCode) {
  const QString needle = query.trimmed().toLower();
  const QList<Venue> catalogue = co_await loadPublished();
  QList<Venue> kept;
  for (const Venue& venue : catalogue) {
    if (needle.isEmpty() || matchesNeedle(venue, needle)) kept.append(venue);
  }
  const QString code = countryKey(countryCode);
  if (!code.isEmpty()) {
    QList<Venue> inCountry;
    for (const Venue& venue : kept) {
      if (venue.matchesCountry(code)) inCountry.append(venue);
    }
    // The country narrows the result only when something remains. If three venues match the text
    // but none is in the country, all three are kept.
    if (!inCountry.isEmpty()) kept = inCountry;
  }
  sortByName(kept);
  // Cut after sorting, so the limit keeps the first names, and images are warmed only for venues
  // that are returned.
  kept = kept.mid(0, kSearchLimit);
  for (const Venue& venue : kept) VenueCache::warmImages(venue);
  co_return kept;
}

// Scheduled activities and current chats weigh far more than ratings. With 2 scheduled, 3
// chatting, a rating of 4.5 and 1200 ratings the score is 100000 + 5500 + 2400 + 450 + 120 + 200 =
// 108670. The clamps bound the chat and rating counts and turn negative ones into 0; a chat count
// at its cap of 200 outweighs the bonus for having scheduled activities.
int FollowedStoresService::recommendScore(const Venue& venue, int scheduledCount) {
  const qint64 chat = std::clamp<qint64>(venue.chattingCount, 0, 200);
  const qint64 ratings = std::clamp<qint64>(venue.googleUserRatingCount, 0, 5000);
  const double rating = venue.googleRating.value_or(0);
  // A rating that is not finite counts as 0, because converting it to an integer is undefined.
  const qint64 ratingTerm = std::isfinite(rating) ? static_cast<qint64>(100 * rating) : 0;
  return static_cast<int>((scheduledCount >= 1 ? 100000 : 0) + (chat >= 1 ? 5500 : 0) + 800 * chat +
                          ratingTerm + ratings / 10 + 100LL * scheduledCount);
}

// The backend counts: a member may not read every invitation that names a venue. The chunks are
// asked at once; one that fails adds nothing, and the others still count. The caller's limit on
// the whole count is also each chunk's: a late chunk ends the count without any counts.
QCoro::Task<QHash<QString, int>> FollowedStoresService::activityCountsFor(QStringList venueIds) {
  auto functions = m_deps.functions
                       ? m_deps.functions
                       : PluginRegistry::instance().get<platform::functions::CallableFunctions>();
  QStringList ids;
  for (const QString& raw : venueIds) {
    const QString id = raw.trimmed();
    if (!id.isEmpty() && !ids.contains(id)) ids.append(id);
  }
  std::vector<QCoro::Task<QVariant>> asked;
  // The last chunk may be shorter: in chunks of 10, 25 ids would go out as 10, 10 and 5.
  for (qsizetype at = 0; at < ids.size(); at += kCountChunk) {
    asked.push_back(functions->call(QStringLiteral("venueScheduledCounts"),
                                    countsRequest(ids.mid(at, kCountChunk))));
  }
  QHash<QString, int> counts;
  for (QCoro::Task<QVariant>& chunk : asked) {
    try {
      const QVariant answer = co_await std::move(chunk);
      // An answer of another shape converts to an empty map and so adds no counts.
      const QVariantMap byId = answer.toMap().value(QStringLiteral("counts")).toMap();
      for (auto it = byId.cbegin(); it != byId.cend(); ++it)
        counts.insert(it.key(), it.value().toInt());
    } catch (const std::exception& error) {
      qWarning().noquote() << "_activityCountsFor failed: " << error.what();
    }
  }
  co_return counts;
}

QCoro::Task<QList<Venue>> FollowedStoresService::recommendInCountry(
    std::optional<QString> countryCode) {
  const QList<Venue> catalogue = co_await loadPublished();
  const QString key = countryKey(countryCode);
  QList<Venue> candidates;
  for (const Venue& venue : catalogue) {
    if (venue.matchesCountry(key)) candidates.append(venue);
  }
  // With no venue in the country the whole catalogue is ranked, so the result is empty only when
  // the catalogue is.
  if (candidates.isEmpty()) candidates = catalogue;
  QStringList counted;
  // Only the first candidates, in catalogue order, are counted. The others are still ranked, with
  // 0 scheduled activities.
  for (const Venue& venue : candidates.mid(0, kCountedCandidates)) counted.append(venue.id);
  QHash<QString, int> counts;
  try {
    auto counting = withTimeout(activityCountsFor(counted), kCountTimeLimit);
    counts = co_await std::move(counting);
  } catch (const std::exception& error) {
    qWarning().noquote() << "recommendInCountry counts: " << error.what();
    // Without counts the ranking still works from chats and ratings alone.
    counts.clear();
  }
  std::stable_sort(candidates.begin(), candidates.end(), [&](const Venue& a, const Venue& b) {
    const int sa = recommendScore(a, counts.value(a.id));
    const int sb = recommendScore(b, counts.value(b.id));
    // Equal scores fall back to the name, so the order does not depend on the catalogue's.
    if (sa != sb) return sa > sb;
    return a.displayName.toLower() < b.displayName.toLower();
  });
  candidates = candidates.mid(0, kRecommendLimit);
  for (const Venue& venue : candidates) VenueCache::warmImages(venue);
  // An empty result is not stored, so it does not replace an earlier useful one for the same
  // country.
  if (!candidates.isEmpty()) m_recommendations.insert(key, candidates);
  co_return candidates;
}

// Gives the last stored recommendations whatever their age and starts no read; no value means that
// none were stored for this country.
std::optional<QList<Venue>> FollowedStoresService::cachedRecommendations(
    const std::optional<QString>& countryCode) const {
  const auto found = m_recommendations.constFind(countryKey(countryCode));
  if (found == m_recommendations.cend()) return std::nullopt;
  return *found;
}

}  // namespace mrv
