/*
 * Decides whether a member's profile can be previewed and gives the answer either as one yes or no
 * or as a dialog listing the three requirements. Both paths run the same check afresh, so no
 * result is kept between them. The check reads the photos from the member passed in, then asks the
 * store for a live activity of the signed-in user.
 */
#include "app/pages/edit_profile/preview_guard.h"

#include <QDebug>

#include "app/models/activity.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/user_service.h"
#include "app/utils/module_url.h"
#include "engine/error.h"
#include "engine/service_registry.h"

namespace mrv {

using models::ActivityState;
using models::Person;

namespace {

// Answers false without a query when the user service or its uid is missing.
QCoro::Task<bool> hasLiveActivity() {
  auto* users = ServiceRegistry::instance().tryFind<UserService>();
  const std::optional<QString> uid = users ? users->uid() : std::nullopt;
  if (!uid) co_return false;
  try {
    // One match is enough to answer, so the query stops at a single activity that is not deleted
    // and is in one of the five listed states.
    auto reading = models::activitiesRef()
                       .whereUid({.isEqualTo = *uid})
                       .whereDeletedAt({.isNull = true})
                       .whereState({.whereIn = QList<ActivityState>{ActivityState::incomplete,
                                                                    ActivityState::notScheduled,
                                                                    ActivityState::scheduled,
                                                                    ActivityState::rescheduled,
                                                                    ActivityState::ongoing}})
                       .limit(1)
                       .get();
    const auto found = co_await std::move(reading);
    co_return !found.docs().isEmpty();
  } catch (...) {
    // The member record keeps no count of this month's invitations: a failed query counts as
    // none, so the dialog points at the invitation rather than opening an empty preview.
    qWarning().noquote() << QStringLiteral("preview check: ") +
                                describeException(std::current_exception());
    co_return false;
  }
}

}  // namespace

QCoro::Task<PreviewCheckResult> checkPreviewConditions(Person member) {
  const QStringList urls = member.resolvedProfilePhotoUrls();
  PreviewCheckResult result;
  result.hasAvatar = !urls.isEmpty();
  // Entry 0 is the avatar, so the lifestyle photos are entries 1 to 5: three urls check 1 and 2,
  // and eight stop at 5. An empty entry does not count.
  for (qsizetype i = 1; i < std::min<qsizetype>(urls.size(), 6); ++i) {
    if (!urls[i].isEmpty()) result.hasLifestylePhoto = true;
  }
  auto querying = hasLiveActivity();
  result.hasActivityCard = co_await std::move(querying);
  co_return result;
}

QCoro::Task<bool> canPreviewProfile(Person member) {
  auto checking = checkPreviewConditions(std::move(member));
  const PreviewCheckResult result = co_await std::move(checking);
  co_return result.hasAvatar&& result.hasLifestylePhoto&& result.hasActivityCard;
}

QCoro::Task<> showPreviewWarningDialog(Person member, QPointer<QObject> context) {
  auto checking = checkPreviewConditions(std::move(member));
  const PreviewCheckResult result = co_await std::move(checking);
  // The asking screen can go during the query; its QPointer is then null and no dialog opens.
  if (!context) co_return;
  auto dialog = OverlayService::instance().showDialog(
      {.source = appModuleUrl(QStringLiteral("pages/edit_profile/ui/PreviewWarningDialog.qml")),
       .properties = {{QStringLiteral("hasAvatar"), result.hasAvatar},
                      {QStringLiteral("hasLifestylePhoto"), result.hasLifestylePhoto},
                      {QStringLiteral("hasActivityCard"), result.hasActivityCard}}});
  co_await std::move(dialog);
}

}  // namespace mrv
