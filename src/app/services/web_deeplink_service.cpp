/*
 * Resolves the text of a web link to an activity, and a public id to a user's document id. The
 * text is tried first as a document id in each activity collection, then as a share slug through
 * queries that depend on who is signed in. Documents found on the way have older key spellings
 * mapped to the stored ones and deleted activities dropped before they become records. Failures
 * are logged and come back as nothing, so callers cannot tell them from a missing document.
 */
#include "app/services/web_deeplink_service.h"

#include <QDebug>

#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/store/document_store.h"
#include "platform/store/query_shape.h"

namespace mrv {
namespace {

using platform::store::DocumentSnapshot;
using platform::store::DocumentStore;
using platform::store::FieldPath;
using platform::store::MapValue;
using platform::store::Query;
using platform::store::Value;

// Stored key ← the spelling older writers used.
constexpr std::pair<const char*, const char*> kKeyPairs[] = {
    {"started_at", "startedAt"},
    {"max_participants", "maxParticipants"},
    {"created_at", "createdAt"},
    {"deleted_at", "deletedAt"},
    {"finished_at", "finishedAt"},
    {"allow_groups_friend_to_see", "allowGroupsFriendToSee"},
    {"allow_strangers_to_see", "allowStrangersToSee"},
    {"weekly_repeat", "weeklyRepeat"},
    {"repeat_on_weekdays", "repeatOnWeekdays"},
    {"recurrence_republished_at", "recurrenceRepublishedAt"},
};

// The order matters: the first usable document wins, so the public copy is preferred to the
// activity itself.
const QStringList kActivityCollections = {QStringLiteral("activities_web"),
                                          QStringLiteral("activities")};

// A key holding null counts as absent here, unlike with contains().
bool holdsValue(const MapValue& data, const char* key) {
  const Value* value = data.find(QString::fromLatin1(key));
  return value && !value->isNull();
}

// None for a missing, empty or deleted document. Deletion is tested on the normalized data, so an
// old "deletedAt" counts too, and once more on the parsed record.
std::optional<models::Activity> convert(const DocumentSnapshot& document) {
  if (!document.exists() || document.data().isEmpty()) return std::nullopt;
  const MapValue data = normalizeActivityFirestoreData(document.data());
  if (holdsValue(data, "deleted_at")) return std::nullopt;
  // A stored "id" field replaces the document id, as the record reads the last one.
  MapValue json{{QStringLiteral("id"), document.id()}};
  for (const auto& [key, value] : data) json.insert(key, value);
  models::Activity activity = models::Activity::fromJson(json);
  if (activity.deletedAt) return std::nullopt;
  return activity;
}

// The documents that may carry a share slug, in the order they are looked in: the public copies,
// then the activities the member hosts or takes part in. The backend judges a query by its
// filters, so one across every activity would be refused; an activity shared with others has its
// public copy.
QList<Query> slugQueries(const DocumentStore& store, const QString& slug) {
  const FieldPath slugField(QStringLiteral("share_slug"));
  QList<Query> queries{
      store.collection(QStringLiteral("activities_web")).whereEqualTo(slugField, slug)};
  const auto auth = PluginRegistry::instance().tryGet<platform::auth::Auth>();
  // Without a signed-in user the public copies are the sole place to look, as the other two
  // queries need a uid to filter by.
  if (!auth || !auth->currentUser()) return queries;
  const QString me = auth->currentUser()->uid;
  const Query activities =
      store.collection(QStringLiteral("activities")).whereEqualTo(slugField, slug);
  // Both queries extend the same slug filter, one for the host and one for a participant; they
  // stay separate because the filters of a single query must all hold at once.
  queries.append(activities.whereEqualTo(FieldPath(QStringLiteral("uid")), me));
  queries.append(activities.whereArrayContains(FieldPath(QStringLiteral("participants")), me));
  return queries;
}

}  // namespace

// Works on a copy and leaves the older spellings in it beside the stored keys. With {"startedAt":
// t} the result gains "started_at" = t, and then "created_at" = t as well.
MapValue normalizeActivityFirestoreData(const MapValue& data) {
  MapValue result = data;
  for (const auto& [stored, alternative] : kKeyPairs) {
    // A stored key wins whenever it is present, even as null: "started_at": null is not replaced
    // by a filled "startedAt". An alternative that is null is not copied.
    if (result.contains(QString::fromLatin1(stored)) || !holdsValue(result, alternative)) continue;
    result.insert(QString::fromLatin1(stored), result.value(QString::fromLatin1(alternative)));
  }
  // Runs after the key pairs, so an older "createdAt" or "startedAt" has already been taken over.
  // With neither time known, the current time stands in, and it differs from one read to the next.
  if (!holdsValue(result, "created_at")) {
    result.insert(QStringLiteral("created_at"),
                  holdsValue(result, "started_at")
                      ? result.value(QStringLiteral("started_at"))
                      : Value(platform::store::Timestamp::fromMicros(clock().nowMicros())));
  }
  return result;
}

// The arguments are taken by value because the coroutine outlives the call: its frame keeps the
// text and the store alive across every wait.
QCoro::Task<std::optional<models::Activity>> fetchActivityByIdForWeb(
    QString idOrSlug, std::shared_ptr<DocumentStore> store) {
  const QString id = idOrSlug.trimmed();
  // A link's text reaches the store only when it is a well-formed document id.
  if (!platform::store::isValidDocumentId(id)) co_return std::nullopt;
  // One block covers all lookups, so the first read that fails or times out ends the search. The
  // time limit applies to each read separately, and the whole search may take several times as
  // long.
  try {
    for (const QString& collection : kActivityCollections) {
      auto read = withTimeout(store->collection(collection).doc(id).get(), kWebActivityLookupLimit);
      const DocumentSnapshot document = co_await std::move(read);
      // A missing or deleted document converts to none, and the search moves on to the next
      // collection.
      if (auto activity = convert(document)) co_return activity;
    }
    for (const Query& bySlug : slugQueries(*store, id)) {
      auto query = withTimeout(bySlug.limit(1).get(), kWebActivityLookupLimit);
      const auto found = co_await std::move(query);
      if (found.isEmpty()) continue;
      // Each query yields one document at most; if that one is deleted, the next query still gets
      // its turn.
      if (auto activity = convert(found.docs().first())) co_return activity;
    }
  } catch (...) {
    qDebug().noquote() << "fetchActivityByIdForWeb error: " +
                              describeException(std::current_exception());
  }
  co_return std::nullopt;
}

// Finds the user whose "public_id" field equals the text and gives that document's own id. The
// text is not trimmed here, so surrounding spaces are part of what is checked and compared.
QCoro::Task<std::optional<QString>> uidForPublicId(QString publicId,
                                                   std::shared_ptr<DocumentStore> store) {
  if (!platform::store::isValidDocumentId(publicId)) co_return std::nullopt;
  try {
    auto query = withTimeout(store->collection(QStringLiteral("users"))
                                 .whereEqualTo(QStringLiteral("public_id"), publicId)
                                 .limit(1)
                                 .get(),
                             kPublicIdLookupLimit);
    const auto found = co_await std::move(query);
    if (!found.isEmpty()) co_return found.docs().first().id();
  } catch (...) {
    qDebug().noquote() << "uidForPublicId: " + describeException(std::current_exception());
  }
  co_return std::nullopt;
}

}  // namespace mrv
