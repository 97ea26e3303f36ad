#include "web_copy.h"

#include <QDebug>

#include "app/models/person.h"
#include "app/models/record/global_references.h"
#include "app/utils/share_link_attribution.h"
#include "card_changes.h"
#include "engine/error.h"
#include "engine/service_registry.h"
#include "platform/store/document_store.h"

namespace mrv::card {

using platform::store::ArrayValue;
using platform::store::MapValue;
using platform::store::Value;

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

const QStringList& publicHostKeys() {
  static const QStringList keys{QStringLiteral("username"),      QStringLiteral("userage"),
                                QStringLiteral("userphoto"),     QStringLiteral("usergender"),
                                QStringLiteral("constellation"), QStringLiteral("avatars")};
  return keys;
}

MapValue webCopyOf(const MapValue& stored, const models::Person& host, const QStringList& avatars) {
  MapValue copy;
  for (const QString& key : publicActivityKeys()) {
    if (const Value* value = stored.find(key)) copy.insert(key, *value);
  }
  ArrayValue photos;
  for (const QString& avatar : avatars) photos.append(avatar);
  copy.insert(QStringLiteral("username"), host.username);
  copy.insert(QStringLiteral("userage"), QString::number(host.age()));
  copy.insert(QStringLiteral("userphoto"), host.photos.isEmpty() ? QString() : host.photos.first());
  copy.insert(QStringLiteral("usergender"),
              enumDescriptor(host.gender).names().value(static_cast<int>(host.gender)));
  copy.insert(QStringLiteral("constellation"), host.constellation());
  copy.insert(QStringLiteral("avatars"), Value(photos));
  return copy;
}

QCoro::Task<QString> shareToWeb(QString activityId) {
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
  if (!activity.exists()) co_return QString();
  QStringList avatars;
  for (const Value& uid : activity.data().value(QStringLiteral("participants")).toArray()) {
    auto readingMember = models::personsRef().doc(uid.toString()).get();
    const auto member = co_await std::move(readingMember);
    if (!member.exists() || !member.data())
      throw Error(errc::kNotFound, QStringLiteral("a participant has no member document"));
    const QStringList urls = member.data()->resolvedProfilePhotoUrls();
    avatars.append(urls.isEmpty() ? QString() : urls.first());
  }
  const auto copyRef = store->doc(QStringLiteral("activities_web/") + activityId);
  auto writing = copyRef.set(webCopyOf(activity.data(), host, avatars));
  co_await std::move(writing);
  auto checking = copyRef.get();
  const auto copy = co_await std::move(checking);
  if (!copy.exists()) co_return QString();
  const QString slug = copy.data().value(QStringLiteral("share_slug")).toString();
  co_return ShareLinkAttribution::activityShareHref(activityId, slug);
}

}  // namespace mrv::card
