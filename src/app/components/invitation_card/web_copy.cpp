/*
 * Builds the publicly readable copy of an activity and stores it under the activity's id in
 * "activities_web". Control runs through one coroutine that reads in a fixed order: the signed-in
 * member, the activity, each participant, then the copy already in place. The values it gathers go
 * through a plain function that picks the allowed fields and adds the host's, after which the copy
 * is written and read back following a delay. A missing member document is thrown as an error,
 * while a missing activity is an ordinary result.
 */
#include "web_copy.h"

#include <QDebug>

#include "app/models/person.h"
#include "app/models/record/global_references.h"
#include "app/services/overlay/overlay_service.h"
#include "card_changes.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "engine/service_registry.h"
#include "platform/store/document_store.h"

namespace mrv::card {

using platform::store::ArrayValue;
using platform::store::MapValue;
using platform::store::Value;

// This is the allow-list that webCopyOf filters by: a field newly added to activities stays out of
// the copy until its key is added here, and adding one makes that field public.
const QStringList& publicActivityKeys() {
  static const QStringList keys{QStringLiteral("uid"),
                                QStringLiteral("name"),
                                QStringLiteral("icons"),
                                QStringLiteral("started_at"),
                                QStringLiteral("duration"),
                                QStringLiteral("description"),
                                QStringLiteral("address"),
                                QStringLiteral("geo"),
                                QStringLiteral("max_participants"),
                                QStringLiteral("created_at"),
                                QStringLiteral("state"),
                                QStringLiteral("country"),
                                QStringLiteral("province"),
                                QStringLiteral("city"),
                                QStringLiteral("weekly_repeat"),
                                QStringLiteral("repeat_on_weekdays"),
                                QStringLiteral("presence_ids"),
                                QStringLiteral("advanced_cover_url"),
                                QStringLiteral("skip_join_approval"),
                                QStringLiteral("share_slug"),
                                QStringLiteral("card_color"),
                                QStringLiteral("listing_kind"),
                                QStringLiteral("listing_details")};
  return keys;
}

// These keys are filled one by one in webCopyOf, not by looping over this list, so a key added
// here also needs its own insert there.
const QStringList& publicHostKeys() {
  static const QStringList keys{QStringLiteral("username"),      QStringLiteral("userage"),
                                QStringLiteral("userphoto"),     QStringLiteral("usergender"),
                                QStringLiteral("constellation"), QStringLiteral("avatars")};
  return keys;
}

// Allowed activity fields go in first, then the host's values under the keys of publicHostKeys.
// Nothing is read from the store here, so the caller must already have resolved the avatars.
MapValue webCopyOf(const MapValue& stored, const models::Person& host, const QStringList& avatars) {
  MapValue copy;
  for (const QString& key : publicActivityKeys()) {
    // A key the activity lacks is left out of the copy, not written as an empty value.
    if (const Value* value = stored.find(key)) copy.insert(key, *value);
  }
  ArrayValue photos;
  for (const QString& avatar : avatars) photos.append(avatar);
  copy.insert(QStringLiteral("username"), host.username);
  copy.insert(QStringLiteral("userage"), QString::number(host.age()));
  // The key is written even for a host without photos, with an empty text; the test also keeps
  // first() from being called on an empty list.
  copy.insert(QStringLiteral("userphoto"), host.photos.isEmpty() ? QString() : host.photos.first());
  // Gender is written as a name, picked from the descriptor's list by the enum's integer value.
  copy.insert(QStringLiteral("usergender"),
              enumDescriptor(host.gender).names().value(static_cast<int>(host.gender)));
  copy.insert(QStringLiteral("constellation"), host.constellation());
  copy.insert(QStringLiteral("avatars"), Value(photos));
  return copy;
}

// The id is taken by value because the coroutine still needs it after suspending, when a caller's
// own string may be gone.
QCoro::Task<WebCopyResult> writeWebCopy(QString activityId) {
  const auto me = card::signedInUid();
  if (!me) throw Error(errc::kUnauthenticated, QStringLiteral("no member is signed in"));
  auto readingHost = models::personsRef().doc(*me).get();
  const auto hostDoc = co_await std::move(readingHost);
  if (!hostDoc.exists() || !hostDoc.data())
    throw Error(errc::kNotFound, QStringLiteral("the host has no member document"));
  const models::Person host = *hostDoc.data();
  const auto store = models::globalDocumentStore();
  auto reading = store->doc(QStringLiteral("activities/") + activityId).get();
  const auto activity = co_await std::move(reading);
  // Returns before the participants are read, so no overlay is shown and nothing is written for an
  // activity that is gone.
  if (!activity.exists()) co_return WebCopyResult::ActivityGone;
  QStringList avatars;
  // Members are read one after another, which keeps the avatars in the participants' order at the
  // cost of one wait per participant.
  for (const Value& uid : activity.data().value(QStringLiteral("participants")).toArray()) {
    auto readingMember = models::personsRef().doc(uid.toString()).get();
    const auto member = co_await std::move(readingMember);
    if (!member.exists() || !member.data())
      throw Error(errc::kNotFound, QStringLiteral("a participant has no member document"));
    const QStringList urls = member.data()->resolvedProfilePhotoUrls();
    // An empty text holds the place of a member without a photo: for participants A, B and C where
    // B has none, the list is A's address, "", C's address, so positions still match.
    avatars.append(urls.isEmpty() ? QString() : urls.first());
  }
  // The scope lasts until the coroutine ends, so the overlay also covers the write, the delay and
  // the read back.
  LoadingScope loading;
  const auto copyRef = store->doc(QStringLiteral("activities_web/") + activityId);
  // The readable name is the backend's to give the copy: a copy carries the one it has (or none),
  // whatever the activity holds by now.
  auto readingEarlier = copyRef.get();
  const auto earlier = co_await std::move(readingEarlier);
  MapValue copy = webCopyOf(activity.data(), host, avatars);
  // The activity's own slug came in through the allow-list, so it is dropped before the earlier
  // copy's is put back. With "b" in the activity and "a" in the earlier copy the result is "a";
  // with none in the earlier copy the key is absent.
  copy.remove(QStringLiteral("share_slug"));
  if (const Value* slug = earlier.data().find(QStringLiteral("share_slug")))
    copy.insert(QStringLiteral("share_slug"), *slug);
  try {
    auto writing = copyRef.set(copy);
    co_await std::move(writing);
  } catch (const std::exception& e) {
    // Told by the read below.
    qDebug().noquote() << "InvitationCard share: the web copy was not written: " << e.what();
  }
  auto waiting = clock().sleep(kWebCopyReadBackDelay);
  co_await std::move(waiting);
  auto checking = copyRef.get();
  const auto written = co_await std::move(checking);
  co_return written.exists() ? WebCopyResult::Written : WebCopyResult::NotReadBack;
}

}  // namespace mrv::card
