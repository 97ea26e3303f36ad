/*
 * Keeps a live preview of a member's Explore card and lets the album shown on it be switched.
 * start subscribes to the member's activities, onSnapshot keeps the published ones, and
 * rebuildCard has the Explore controller build the card from them. The member must be set before
 * start, because the query takes its uid at that moment. Choosing an album writes the index to the
 * profile first and then updates the local member and the card.
 */
#include "activity_preview_logic.h"

#include <QDebug>
#include <optional>

#include "app/components/photo/photo_schemes_sheet.h"
#include "app/pages/root/children/explore/explore_logic.h"
#include "app/services/user_service.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/service_registry.h"

namespace mrv {

using models::Activity;
using models::ActivityState;

ActivityPreviewLogic::ActivityPreviewLogic(QObject* parent) : QObject(parent) {}

ActivityPreviewLogic::~ActivityPreviewLogic() = default;

QObject* ActivityPreviewLogic::exploreObject() const {
  return m_explore;
}

// The query also returns incomplete and notScheduled activities; this test drops them.
bool ActivityPreviewLogic::isPublishedForPreview(const Activity& activity) {
  return activity.state == ActivityState::scheduled ||
         activity.state == ActivityState::rescheduled || activity.state == ActivityState::ongoing;
}

// A value that is no Person is ignored and the former member stays. After start, a new member
// changes the card but not the uid the running query follows.
void ActivityPreviewLogic::setMemberValue(const QVariant& value) {
  if (!value.canConvert<models::Person>()) return;
  m_member = value.value<models::Person>();
  emit memberChanged();
  rebuildCard();
}

void ActivityPreviewLogic::start() {
  // A second call would otherwise subscribe again.
  if (m_started) return;
  m_started = true;
  // The card is the Explore card, which works through the Explore controller: one is made here
  // when the member has not opened the Explore tab in this run, and kept for that tab.
  m_explore = &ExploreLogic::ensure();
  m_live = models::activitiesRef()
               .whereUid({.isEqualTo = m_member.uid})
               .whereDeletedAt({.isNull = true})
               .whereState(
                   {.whereIn =
                        QList<ActivityState>{ActivityState::incomplete, ActivityState::notScheduled,
                                             ActivityState::scheduled, ActivityState::rescheduled,
                                             ActivityState::ongoing}})
               .orderByCreatedAt(true)
               .snapshots(
                   [this](const models::ActivityQuerySnapshot& snapshot) {
                     QList<Activity> listed;
                     for (const auto& doc : snapshot.docs()) listed.append(doc.data());
                     onSnapshot(listed);
                   },
                   [this](const Error& error) {
                     // The last published activities and the card are left as they were; the next
                     // good snapshot clears the error.
                     m_status = QStringLiteral("error");
                     m_errorText = error.message();
                     emit changed();
                   });
}

// The list is rebuilt from nothing each time, so an activity that left the published states drops
// out. One incomplete and one ongoing activity give "ready" with one entry; the incomplete one
// alone gives "empty".
void ActivityPreviewLogic::onSnapshot(const QList<Activity>& listed) {
  m_published.clear();
  for (const Activity& activity : listed) {
    if (isPublishedForPreview(activity)) m_published.append(activity);
  }
  m_status = m_published.isEmpty() ? QStringLiteral("empty") : QStringLiteral("ready");
  m_errorText.clear();
  rebuildCard();
}

// The card is an empty map before start has set the controller or while nothing is published. The
// changed signal here also announces the status that onSnapshot has just set.
void ActivityPreviewLogic::rebuildCard() {
  m_card = m_explore && !m_published.isEmpty() ? m_explore->hostCard(m_published, m_member)
                                               : QVariantMap();
  emit changed();
}

void ActivityPreviewLogic::openAlbumChooser() {
  spawn(chooseAlbum(), QStringLiteral("preview album chooser"));
}

QCoro::Task<> ActivityPreviewLogic::chooseAlbum() {
  const QPointer<ActivityPreviewLogic> alive(this);
  // Optional, because index 0 is a real choice and must differ from a sheet closed without one.
  std::optional<int> chosen;
  // The sheet closes itself on a choice, before the write starts.
  auto choosing = showPhotoSchemesBottomSheet(m_member, [&chosen](int index) { chosen = index; });
  co_await std::move(choosing);
  if (!chosen || !alive) co_return;
  auto switching = switchAlbum(*chosen);
  co_await std::move(switching);
}

QCoro::Task<> ActivityPreviewLogic::switchAlbum(int index) {
  const QPointer<ActivityPreviewLogic> alive(this);
  try {
    auto* users = ServiceRegistry::instance().tryFind<UserService>();
    // Thrown so that a missing service ends in the same log line as a failed write.
    if (!users) throw Error(QString::fromLatin1(errc::kUnavailable), "no member service");
    // A change of the one field, applied to the member's current record: writing back the whole
    // copy this page was opened with could undo what changed in the profile meanwhile.
    auto writing = users->updateUser(models::Person::Changes{.activePhotoSchemeIndex = index});
    co_await std::move(writing);
    if (!alive) co_return;
    // The local copy changes only after the write succeeded, so on a failure the preview keeps the
    // album that is still stored.
    m_member = m_member.copyWith({.activePhotoSchemeIndex = index});
    emit memberChanged();
    rebuildCard();
  } catch (const Error& error) {
    qWarning().noquote() << QStringLiteral("❌ 更新照片方案失败: ") + error.message();
  }
}

}  // namespace mrv
