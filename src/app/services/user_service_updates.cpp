// The member service's updates of the signed-in member: the record merged as a whole, its photos,
// the activities it has viewed or hidden, and whose new activities it is told about.

#include "app/models/activity.h"
#include "app/models/blacklist.h"
#include "app/services/user_service.h"
#include "engine/error.h"
#include "platform/auth/auth.h"
#include "platform/store/document_store.h"

namespace mrv {

using models::Person;
using platform::store::FieldPath;
using platform::store::FieldValue;
using platform::store::MapValue;
using platform::store::SetOptions;
using platform::store::Value;

namespace {
// How many viewed activities a member document keeps, the latest.
constexpr qsizetype kViewedActivitiesKept = 100;
}  // namespace

QCoro::Task<> UserService::updateUser(Person person) {
  const auto document = models::personsRef().doc(person.uid).reference();
  if (m_current && m_current->uid == person.uid) {
    // Only what this record changes: writing its unchanged fields back from a held copy would
    // undo changes made meanwhile on another device or by another write of this one.
    const QList<FieldPath> changed = m_current->changedKeys(person);
    if (!changed.isEmpty()) {
      auto write = document.set(person.toJson(), SetOptions::mergeOnly(changed));
      co_await std::move(write);
    }
  } else {
    auto write = document.set(person.toJson(), SetOptions::merged());
    co_await std::move(write);
  }
  setCurrent(std::move(person));
}

QCoro::Task<> UserService::updateUser(Person::Changes changes) {
  if (!m_current) throw notLoggedIn();
  const Person after = m_current->copyWith(changes);
  const QList<FieldPath> changed = m_current->changedKeys(after);
  if (!changed.isEmpty()) {
    auto write = models::personsRef().doc(after.uid).reference().set(
        after.toJson(), SetOptions::mergeOnly(changed));
    co_await std::move(write);
  }
  // The document may have moved on while the write ran; apply the change to what is held now.
  if (m_current && m_current->uid == after.uid) setCurrent(m_current->copyWith(changes));
}

QCoro::Task<> UserService::updatePhotos(QStringList photos) {
  const auto target = reference();
  if (!target) throw notLoggedIn();
  // The backend's rules refuse the mark for a cover that is not one of its verified images.
  const bool verified = m_current && m_current->verifiedImages.contains(photos.value(0, QString()));
  auto write = target->update({.photos = photos, .isVerified = verified});
  co_await std::move(write);
  auto read = target->get();
  const auto fresh = co_await std::move(read);
  if (fresh.data()) setCurrent(*fresh.data());
  if (m_auth && m_current) {
    m_background.track(m_auth->updateProfile({.photoUrl = m_current->photoUrl()}),
                       QStringLiteral("profile photo URL:"));
  }
}

QCoro::Task<> UserService::addViewedActivities(QStringList activityIds) {
  const auto target = reference();
  if (!target) throw notLoggedIn();
  auto read = target->get();
  const auto snapshot = co_await std::move(read);
  if (!snapshot.data())
    throw Error(errc::kNotFound, QStringLiteral("the member document has no data"));
  QStringList viewed = snapshot.data()->viewedActivities;
  for (const QString& id : activityIds) {
    if (!viewed.contains(id)) viewed.append(id);
  }
  // However far over the list has grown, only the latest ones stay.
  if (viewed.size() > kViewedActivitiesKept)
    viewed = viewed.mid(viewed.size() - kViewedActivitiesKept);
  auto write = target->update({.viewedActivities = viewed});
  co_await std::move(write);
}

QCoro::Task<> UserService::addBlacklistedActivity(models::Activity activity) {
  const auto me = uid();
  if (!me) throw notLoggedIn();
  const QString id = activity.id.value_or(QString());
  auto find = models::blacklistsRef()
                  .whereKind({.isEqualTo = models::BlacklistKind::activity})
                  .whereUid({.isEqualTo = *me})
                  .whereTid({.isEqualTo = id})
                  .limit(1)
                  .get();
  if (!(co_await std::move(find)).docs().isEmpty()) co_return;
  auto add = models::blacklistsRef().add(
      models::Blacklist{.uid = *me, .kind = models::BlacklistKind::activity, .tid = id});
  co_await std::move(add);
}

QCoro::Task<> UserService::updatActivitiesNotificationSettings(QString friendUid) {
  const auto target = reference();
  if (!m_current || !target) throw notLoggedIn();
  // The member's choice is taken from what it sees now and held at once, and the write only adds
  // or removes that one uid: two quick toggles end where the member left them, whatever order
  // their saves and the document's snapshots arrive in.
  QStringList refused = m_current->refuseToGetNewActivitiesNotification;
  const bool refuse = !refused.contains(friendUid);
  if (refuse) {
    refused.append(friendUid);
  } else {
    refused.removeAll(friendUid);
  }
  setCurrent(m_current->copyWith({.refuseToGetNewActivitiesNotification = refused}));
  const Value change = refuse ? Value(FieldValue::arrayUnion({friendUid}))
                              : Value(FieldValue::arrayRemove({friendUid}));
  auto write = target->reference().update(
      MapValue{{QStringLiteral("refuse_to_get_new_activities_notification"), change}});
  co_await std::move(write);
}

}  // namespace mrv
