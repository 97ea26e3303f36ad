/*
 * Checks the activity a profile was opened for and decides whether the viewer may see it.
 * getJoined takes one of two paths: a guest goes through the web fetch and needs an activity open
 * to strangers, while a signed-in viewer reads the document and, if it is closed to strangers,
 * must pass canViewerSeeNonStrangerActivity. The outcome lands in m_sharedActivity,
 * m_sharedActivityHidden and the selected id of m_state.
 */
#include "user_info_logic.h"

#include <QDebug>

#include "app/i18n/translator.h"
#include "app/models/friend.h"
#include "app/models/record/global_references.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/web_deeplink_service.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

using models::Activity;
using platform::store::DocumentSnapshot;
using platform::store::MapValue;
using platform::store::Value;

}  // namespace

// ---- Opened-for activity ----

QCoro::Task<bool> UserInfoLogic::canViewerSeeNonStrangerActivity(QString viewer) {
  if (viewer == m_uid) co_return true;
  // One document stands for the pair. It has to exist, be readable and be of a kind other than
  // follow, since following someone does not make a friendship.
  auto reading = models::friendsRef().doc(models::Friend::mutualFriendDocId(viewer, m_uid)).get();
  const auto snapshot = co_await std::move(reading);
  co_return snapshot.exists() && snapshot.data() &&
      snapshot.data()->friendshipKind != models::FriendshipKind::follow;
}

QCoro::Task<> UserInfoLogic::getJoined(QString activityId) {
  const QString id = activityId.trimmed();
  if (id.isEmpty()) co_return;
  const auto alive = m_alive;
  auto& overlay = OverlayService::instance();
  try {
    if (m_viewer.isEmpty()) {
      m_sharedActivityHidden = false;
      auto fetching = fetchActivityByIdForWeb(id, m_deps.store);
      const std::optional<Activity> found = co_await std::move(fetching);
      // An activity that was not found changes nothing: selection and earlier result stay as they
      // are.
      if (!*alive || !found) co_return;
      if (found->deletedAt) {
        overlay.showToast(mrv::tr(QStringLiteral("activityNotExists")));
        m_state->setSelectedActivityId({});
        m_sharedActivity.reset();
      } else if (!found->allowStrangersToSee) {
        m_sharedActivity.reset();
        m_sharedActivityHidden = true;
        m_state->setSelectedActivityId({});
      } else {
        m_sharedActivity = found;
      }
      emit guestShareActivityChanged();
      co_return;
    }
    DocumentSnapshot snapshot;
    try {
      auto reading = m_deps.store->collection(QStringLiteral("activities")).doc(id).get();
      snapshot = co_await std::move(reading);
    } catch (const Error& error) {
      // An activity the viewer may not read is refused by the backend: as the page sees it, it is
      // one for friends only.
      if (error.code() != QLatin1String(errc::kPermissionDenied)) throw;
      if (!*alive) co_return;
      m_sharedActivity.reset();
      m_sharedActivityHidden = true;
      // The viewer may have selected another activity during the read; that newer selection is
      // kept.
      if (m_state->selectedActivityId() == id) m_state->setSelectedActivityId({});
      overlay.showToast(mrv::tr(QStringLiteral("activityShareFriendsOnlyHint")));
      emit guestShareActivityChanged();
      co_return;
    }
    if (!*alive || !snapshot.exists()) co_return;
    MapValue data = normalizeActivityFirestoreData(snapshot.data());
    // The id is the document's name, so it is put into the data before fromJson reads it.
    data.insert(QStringLiteral("id"), snapshot.id());
    m_sharedActivity = Activity::fromJson(data);
    m_sharedActivityHidden = false;
    const Value* deleted = data.find(QStringLiteral("deleted_at"));
    // A deleted_at field that is present but null counts as not deleted.
    if (deleted && !deleted->isNull()) {
      overlay.showToast(mrv::tr(QStringLiteral("activityNotExists")));
      m_state->setSelectedActivityId({});
      co_return;
    }
    if (!m_sharedActivity->allowStrangersToSee) {
      // The friendship costs a second read, so it is made just for activities closed to strangers.
      auto judging = canViewerSeeNonStrangerActivity(m_viewer);
      const bool may = co_await std::move(judging);
      if (!*alive) co_return;
      if (!may) {
        m_sharedActivity.reset();
        m_sharedActivityHidden = true;
        m_state->setSelectedActivityId({});
        overlay.showToast(mrv::tr(QStringLiteral("activityShareFriendsOnlyHint")));
        emit guestShareActivityChanged();
        co_return;
      }
    }
    emit guestShareActivityChanged();
  } catch (const std::exception& error) {
    qWarning().noquote() << (m_viewer.isEmpty() ? "getJoined guest: "
                                                : "Error retrieving document: ")
                         << error.what();
  }
}

}  // namespace mrv
