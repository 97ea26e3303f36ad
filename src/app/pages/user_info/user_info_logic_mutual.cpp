/*
 * Finds the friends a viewer shares with the shown member. getMutualFriends keeps the loading and
 * loaded flags and puts a time limit around loadMutualFriendsImpl, which asks the backend for the
 * uids and then reads the persons' photos one after another. The uids are announced before the
 * photos are read, so a listener has them while the photos are on their way.
 */
#include "user_info_logic.h"

#include <QDebug>

#include "app/models/record/global_references.h"
#include "app/utils/crash_reports.h"
#include "engine/async.h"
#include "engine/error.h"
#include "platform/functions/callable_functions.h"

namespace mrv {
namespace {

QStringList textsOf(const QVariant& value) {
  QStringList out;
  for (const QVariant& item : value.toList()) {
    const QString text = item.toString().trimmed();
    if (!text.isEmpty()) out.append(text);
  }
  return out;
}

}  // namespace

// ---- Mutual friends ----

QCoro::Task<> UserInfoLogic::getMutualFriends() {
  if (m_viewer.isEmpty() || !m_deps.functions) {
    m_mutualLoading = false;
    m_mutualLoaded = true;
    m_mutualFriendPhotos.clear();
    emit mutualFriendsChanged();
    co_return;
  }
  // One load at a time: the running one owns the flags and announces the result itself.
  if (m_mutualLoading) co_return;
  const auto alive = m_alive;
  m_mutualLoaded = false;
  m_mutualLoading = true;
  m_mutualFriendPhotos.clear();
  emit mutualFriendsChanged();
  try {
    co_await withTimeout(loadMutualFriendsImpl(), kMutualTimeout);
  } catch (const TimeoutError&) {
    qWarning().noquote() << "getMultureFriends: timeout after"
                         << std::chrono::duration_cast<std::chrono::seconds>(kMutualTimeout).count()
                         << "s";
    // A load cut short may have set the uids already, so both lists are emptied together.
    if (*alive) {
      m_mutualFriendUids.clear();
      m_mutualFriendPhotos.clear();
    }
  } catch (const std::exception& error) {
    recordNonFatalError(QStringLiteral("getMultureFriends: ") + QString::fromUtf8(error.what()),
                        {});
    qWarning().noquote() << "getMultureFriends: " << error.what();
    if (*alive) {
      m_mutualFriendUids.clear();
      m_mutualFriendPhotos.clear();
    }
  }
  // The object may have gone during the wait; the local copy of the flag can still be read then.
  if (!*alive) co_return;
  m_mutualLoaded = true;
  m_mutualLoading = false;
  emit mutualFriendsChanged();
  rebuildInvitations();
}

QCoro::Task<> UserInfoLogic::loadMutualFriendsImpl() {
  const auto alive = m_alive;
  // The member's friend edges are the member's alone to read: the backend step intersects the
  // two friend lists, as the profile asks them (friends see what they share too).
  auto asking = m_deps.functions->call(
      QStringLiteral("exploreMutualFriends"),
      QVariantMap{{QStringLiteral("uid"), m_uid}, {QStringLiteral("profile"), true}});
  const QVariant answer = co_await std::move(asking);
  if (!*alive) co_return;
  m_mutualFriendUids = textsOf(answer.toMap().value(QStringLiteral("uids")));
  m_mutualFriendUids.removeAll(m_viewer);
  emit mutualFriendsChanged();
  QStringList photos;
  for (const QString& friendUid : std::as_const(m_mutualFriendUids)) {
    auto reading = models::personsRef().doc(friendUid).get();
    const auto snapshot = co_await std::move(reading);
    if (!*alive) co_return;
    // A person without a document adds an empty string, so a photo keeps the same index as its
    // uid.
    photos.append(snapshot.exists() && snapshot.data() ? snapshot.data()->photoUrl() : QString());
  }
  m_mutualFriendPhotos = photos;
}

}  // namespace mrv
