// What the chat tab's start looks after besides the chats: the update prompt and the activity
// reminders.
#include <QDebug>
#include <QPointer>
#include <utility>

#include "activity_schedule.h"
#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/services/notifications/scheduled_notifications.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/module_url.h"
#include "chat_logic.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "platform/config/remote_config.h"
#include "platform/store/document_store.h"

namespace mrv {

// Compared as texts, code by code, as the published value has always been read: "1.10.0" is
// older than "1.9.0" here. What follows a "_" is not part of the version.
std::optional<bool> ChatLogic::updateNeeded(const QString& published, const QString& running) {
  if (published.isEmpty()) return std::nullopt;
  const QString latest = published.section(QLatin1Char('_'), 0, 0);
  if (!(latest > running)) return std::nullopt;
  return published.contains(QLatin1String("force"));
}

QCoro::Task<> ChatLogic::fetchLatestVersion() {
  const auto config = m_deps.remoteConfig;
  if (!config || m_deps.latestVersionKey.isEmpty()) co_return;
  // The value active now is the one read; what the fetch brings counts at the next start.
  const std::optional<bool> needed =
      updateNeeded(config->getString(m_deps.latestVersionKey), m_deps.runningVersion);
  auto fetch = [](std::shared_ptr<platform::config::RemoteConfig> config) -> QCoro::Task<> {
    try {
      auto fetching = config->fetchAndActivate();
      co_await std::move(fetching);
    } catch (...) {
      // The check went by the values already active.
    }
  };
  spawn(fetch(config), QStringLiteral("remote configuration fetch"));
  if (!needed) co_return;
  const QPointer<ChatLogic> alive(this);
  if (*needed) {
    auto pause = clock().sleep(kForcedUpdatePause);
    co_await std::move(pause);
    if (!alive) co_return;
    m_forcedUpdate = true;
    showForcedUpdateSheet();
  } else {
    m_hasNewVersion = true;
  }
  emit updateChanged();
}

namespace {

// The one forced-update sheet on screen, whichever chat tab opened it: a chat tab made again
// (after signing in once more) takes it over instead of stacking a second.
struct ForcedUpdateSheet {
  QPointer<OverlayService> overlay;
  int id = -1;
  const ChatLogic* owner = nullptr;
};
ForcedUpdateSheet& forcedSheet() {
  static ForcedUpdateSheet sheet;
  return sheet;
}

}  // namespace

void ChatLogic::closeForcedUpdateSheet() {
  ForcedUpdateSheet& sheet = forcedSheet();
  if (sheet.owner != this) return;
  const int id = std::exchange(sheet.id, -1);
  sheet.owner = nullptr;
  if (sheet.overlay && id >= 0) sheet.overlay->close(id);
}

void ChatLogic::showForcedUpdateSheet() {
  ForcedUpdateSheet& sheet = forcedSheet();
  if (sheet.overlay && sheet.id >= 0) sheet.overlay->close(sheet.id);
  // Over the whole window, the root's dock included, so that nothing but its button is reached;
  // neither a tap beside it, a drag nor the back key closes it.
  SheetRequest request;
  request.source =
      appModuleUrl(QStringLiteral("pages/root/children/chats/ui/ForcedUpdateSheet.qml"));
  request.properties = {{QStringLiteral("logic"), QVariant::fromValue<QObject*>(this)}};
  request.maxHeightRatio = 1.0;
  request.dragHandle = false;
  request.dismissible = false;
  OverlayService& overlay = OverlayService::instance();
  auto showing = [](QCoro::Task<QVariant> shown, int id) -> QCoro::Task<> {
    co_await std::move(shown);
    ForcedUpdateSheet& open = forcedSheet();
    if (open.id == id) open = {};
  };
  QCoro::Task<QVariant> shown = overlay.showSheet(std::move(request));
  const int id = overlay.topLayer(OverlayService::LayerKind::Sheet);
  sheet = {&overlay, id, this};
  spawn(showing(std::move(shown), id), QStringLiteral("forced update sheet"));
}

void ChatLogic::downloadApp() {
  if (m_deps.openStoreListing) spawn(m_deps.openStoreListing(), QStringLiteral("open the store"));
}

QCoro::Task<> ChatLogic::getMyActivities() {
  if (!m_deps.uid) {
    qDebug().noquote() << "⚠️ getMyActivities: User not logged in, returning.";
    co_return;
  }
  const auto reminders = m_deps.reminders;
  if (!reminders || !m_deps.store) co_return;
  const auto store = m_deps.store;
  const QString uid = *m_deps.uid;
  try {
    // Found again after every wait: the service goes with the app.
    ScheduledNotifications* scheduler = reminders();
    if (!scheduler) co_return;
    auto cancelling = scheduler->cancelAll();
    co_await std::move(cancelling);
    auto reading = store->collection(QStringLiteral("activities"))
                       .whereArrayContains(QStringLiteral("participants"), uid)
                       .whereEqualTo(QStringLiteral("state"), QStringLiteral("scheduled"))
                       .get();
    const auto found = co_await std::move(reading);
    int next = kReminderIdBase;
    for (const auto& document : found.docs()) {
      const std::optional<models::Activity> activity = ActivitySchedule::activityOf(document);
      if (!activity || !activity->startedAt) continue;
      const qint64 lead = activity->startedAt->microsSinceEpoch() - clock().nowMicros();
      if (lead / 60'000'000 <= 60) continue;
      platform::notifications::LocalNotification reminder;
      reminder.id = next++;
      reminder.title = mrv::tr(QStringLiteral("activityOneHourLater"), {activity->name});
      reminder.body = mrv::tr(QStringLiteral("pleaseBeOnTime"));
      scheduler = reminders();
      if (!scheduler) co_return;
      auto scheduling =
          scheduler->schedule(reminder, activity->startedAt->addMicros(-kReminderLeadMicros));
      co_await std::move(scheduling);
    }
  } catch (...) {
    // Whatever was scheduled stays; the next start of the tab schedules them all again.
  }
}

}  // namespace mrv
