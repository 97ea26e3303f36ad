/*
 * Feeds the notification and chat settings page from the member's live record, this device's
 * preferences and the link preview service. Starting the logic reads the chat switches, launches
 * two one-off queries and opens a live view that replaces m_member with each readable snapshot. A
 * notification switch travels in a loop: setSwitch writes a changed copy of the record, and the
 * page shows the new value when the live view brings it back. The two chat switches instead change
 * their own field at once and store the value afterwards.
 */
#include "notification_chat_settings_logic.h"

#include <QDebug>
#include <QSet>

#include "app/models/person.h"
#include "app/navigation/routes.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/chat_link_preview_service.h"
#include "app/services/last_online_visibility.h"
#include "app/services/user_service.h"
#include "app/utils/crash_reports.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DateTime;
using platform::store::DocumentSnapshot;
using platform::store::MapValue;

namespace {
// One day: 24 * 60 * 60 = 86,400 seconds, times 1,000,000 microseconds.
constexpr qint64 kDayMicros = 86'400'000'000;
}  // namespace

// The list both fills switches() and decides which keys setSwitch accepts, so a key added here
// becomes readable and writable together.
const QStringList& NotificationChatSettingsLogic::switchKeys() {
  static const QStringList keys{
      QStringLiteral("requestToJoinReceived"),
      QStringLiteral("requestToJoinAccepted"),
      QStringLiteral("newActivitiesPostedByOthers"),
      QStringLiteral("changesInJoinedActivities"),
      QStringLiteral("activitiesCancelledOrBeingOusted"),
      QStringLiteral("requestToConnectAcceptedOrRejected"),
      QStringLiteral("allMessages"),
  };
  return keys;
}

// Whatever tryGet or tryFind does not find stays empty, and the methods check for that before use.
// The uid is read once here, so a later change of member does not reach an existing logic.
NotificationChatSettingsLogic::Dependencies NotificationChatSettingsLogic::Dependencies::fromApp() {
  auto& plugins = PluginRegistry::instance();
  Dependencies deps;
  deps.store = plugins.tryGet<platform::store::DocumentStore>();
  deps.preferences = plugins.tryGet<platform::Preferences>();
  deps.linkPreviews = &ChatLinkPreviewService::instance();
  if (auto* users = ServiceRegistry::instance().tryFind<UserService>()) deps.uid = users->uid();
  deps.updateUser = [](models::Person person) -> QCoro::Task<> {
    auto updating = ServiceRegistry::instance().find<UserService>().updateUser(std::move(person));
    co_await std::move(updating);
  };
  // The router is looked up at each call, so no pointer to it is kept; without a router the call
  // does nothing.
  deps.openStore = [] {
    if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>())
      router->push(StoreRoute());
  };
  deps.openDiagnostics = [] {
    if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>())
      router->push(DebugNotificationRoute());
  };
  deps.recordError = [](QString description) { recordNonFatalError(description, QString()); };
  return deps;
}

// The end starts one day in the past, so until a stored end is read latestHideOnlineTimeEnd()
// gives a time that is already over.
NotificationChatSettingsLogic::NotificationChatSettingsLogic(Dependencies dependencies,
                                                             QObject* parent)
    : QObject(parent),
      m_deps(std::move(dependencies)),
      m_latestHideEnd(DateTime::fromMicros(clock().nowMicros() - kDayMicros, true)) {}

NotificationChatSettingsLogic::~NotificationChatSettingsLogic() {
  *m_alive = false;
}

void NotificationChatSettingsLogic::onInit() {
  getPressEnterToSendMessage();
  getLinkPreviewsEnabled();
  spawn(getHowManyRefuseToGetNewActivitiesNotification(), QStringLiteral("refused friend count"));
  spawn(chechLatestHideOnlineTime(), QStringLiteral("hidden last-active time"));
  if (!m_deps.store || !m_deps.uid) return;
  // The callback uses a bare this, which is why onClose has to cancel the subscription.
  m_memberSub = m_deps.store->doc(QStringLiteral("users/") + *m_deps.uid)
                    .snapshots(
                        [this](const DocumentSnapshot& document) {
                          // A missing document leaves m_member as it was, so loaded() does not go
                          // back to false.
                          if (!document.exists()) return;
                          try {
                            m_member = std::make_unique<models::Person>(
                                models::fromFirestore<models::Person>(document));
                          } catch (const Error&) {
                            return;  // a record that cannot be read shows what came before
                          }
                          emit memberChanged();
                        },
                        [](const Error&) {});
}

void NotificationChatSettingsLogic::onClose() {
  m_memberSub.cancel();
}

// Empty until the record has come; after that it holds every listed key, and one absent from the
// settings map reads as false.
QVariantMap NotificationChatSettingsLogic::switches() const {
  QVariantMap out;
  if (!m_member) return out;
  const MapValue settings = m_member->settings.toJson();
  for (const QString& key : switchKeys()) out.insert(key, settings.value(key).toBool());
  return out;
}

// An unlisted key is dropped without a write. Enter to send is not in the list and therefore calls
// writeSetting directly.
void NotificationChatSettingsLogic::setSwitch(const QString& key, bool on) {
  if (switchKeys().contains(key)) writeSetting(key, on);
}

// Does nothing before the record has come, since the write needs the record's other fields.
// m_member itself is left alone: the live view changes it once the write is stored.
void NotificationChatSettingsLogic::writeSetting(const QString& key, bool on) {
  if (!m_member || !m_deps.updateUser) return;
  // The record as the live view has it, with only this switch turned; the other keys go back as
  // they are.
  MapValue record = m_member->toJson();
  MapValue settings = m_member->settings.toJson();
  // With allMessages and requestToJoinReceived both true, turning allMessages off replaces that
  // one entry and leaves the other true.
  settings.insert(key, on);
  record.insert(QStringLiteral("settings"), settings);
  models::Person changed;
  try {
    changed = models::Person::fromJson(record);
  } catch (const Error&) {
    return;
  }
  // The lambda captures nothing and takes both values as parameters, because a coroutine keeps its
  // parameters in its frame while the lambda object ends with this function. The write can thus
  // outlast the page.
  auto write = [](std::function<QCoro::Task<>(models::Person)> update,
                  models::Person person) -> QCoro::Task<> {
    try {
      auto updating = update(std::move(person));
      co_await std::move(updating);
    } catch (...) {
      // The switch keeps showing what is stored.
      qDebug().noquote() << "notification switch not written:"
                         << describeException(std::current_exception());
    }
  };
  spawn(write(m_deps.updateUser, std::move(changed)), QStringLiteral("notification switch"));
}

// A missing preference store and a missing value both give false. std::exchange returns the old
// value, so false to true emits the signal and true to true does not.
void NotificationChatSettingsLogic::getPressEnterToSendMessage() {
  const bool on = m_deps.preferences &&
                  m_deps.preferences->getBool(QString::fromLatin1(kEnterToSendKey)).value_or(false);
  if (std::exchange(m_enterToSend, on) != on) emit enterToSendChanged();
}

void NotificationChatSettingsLogic::setEnterToSend(bool on) {
  if (std::exchange(m_enterToSend, on) != on) emit enterToSendChanged();
  if (m_deps.preferences) m_deps.preferences->setBool(QString::fromLatin1(kEnterToSendKey), on);
  // The room reads the member's record, not this device's preference: without the record the
  // switch changed nothing where it is used.
  writeSetting(QString::fromLatin1(kEnterToSendKey), on);
}

void NotificationChatSettingsLogic::getLinkPreviewsEnabled() {
  if (!m_deps.linkPreviews) return;
  // The coroutine may resume after the logic is gone, so self must not be touched until the weak
  // pointer has been checked.
  auto show = [](ChatLinkPreviewService* previews, std::weak_ptr<bool> alive,
                 NotificationChatSettingsLogic* self) -> QCoro::Task<> {
    auto reading = previews->previewsEnabled();
    const bool on = co_await std::move(reading);
    if (alive.expired()) co_return;
    if (std::exchange(self->m_linkPreviewsOn, on) != on) emit self->linkPreviewsOnChanged();
  };
  spawn(show(m_deps.linkPreviews, m_alive, this), QStringLiteral("link previews switch"));
}

void NotificationChatSettingsLogic::setLinkPreviews(bool on) {
  if (std::exchange(m_linkPreviewsOn, on) != on) emit linkPreviewsOnChanged();
  if (m_deps.linkPreviews)
    spawn(m_deps.linkPreviews->setPreviewsEnabled(on), QStringLiteral("link previews switch"));
}

void NotificationChatSettingsLogic::openLastActiveStore() {
  if (m_deps.openStore) m_deps.openStore();
}

void NotificationChatSettingsLogic::openDiagnostics() {
  if (m_deps.openDiagnostics) m_deps.openDiagnostics();
}

// Of the members whose new activities this member asked not to hear about, the ones who are
// friends now: a follow edge, whose id is no pair, never counts.
QCoro::Task<> NotificationChatSettingsLogic::getHowManyRefuseToGetNewActivitiesNotification() {
  if (!m_deps.store || !m_deps.uid) co_return;
  const std::weak_ptr<bool> alive = m_alive;
  const QString uid = *m_deps.uid;
  try {
    auto readingMember = m_deps.store->doc(QStringLiteral("users/") + uid).get();
    const DocumentSnapshot member = co_await std::move(readingMember);
    auto readingFriends = m_deps.store->collection(QStringLiteral("friends"))
                              .whereArrayContains(QStringLiteral("users"), uid)
                              .get();
    const auto friends = co_await std::move(readingFriends);
    if (alive.expired() || !member.exists()) co_return;
    QSet<QString> others;
    // In a pair id the first part that is not this member is the friend: for uid "b", the id "a-b"
    // adds "a".
    for (const DocumentSnapshot& edge : friends.docs()) {
      for (const QString& part : edge.id().split(QLatin1Char('-'))) {
        if (part != uid) {
          others.insert(part);
          break;
        }
      }
    }
    const models::Person person = models::fromFirestore<models::Person>(member);
    int count = 0;
    for (const QString& refused : person.refuseToGetNewActivitiesNotification) {
      if (others.contains(refused)) ++count;
    }
    if (std::exchange(m_refusedFriendCount, count) != count) emit refusedFriendCountChanged();
  } catch (...) {
    // The count stays at 0.
  }
}

// Both a missing end and a failed read count as not hidden; a failure is also passed to
// recordError.
QCoro::Task<> NotificationChatSettingsLogic::chechLatestHideOnlineTime() {
  if (!m_deps.store || !m_deps.uid) co_return;
  const std::weak_ptr<bool> alive = m_alive;
  bool hidden = false;
  try {
    auto reading = latestHideOnlineEnd(*m_deps.store, *m_deps.uid);
    const std::optional<DateTime> end = co_await std::move(reading);
    if (alive.expired()) co_return;
    if (end) {
      m_latestHideEnd = *end;
      // The comparison is strict: with the clock at 1,000, an end of 1,001 is hidden and an end of
      // 1,000 is over.
      hidden = end->microsSinceEpoch() > clock().nowMicros();
    }
  } catch (...) {
    // A read can also fail after the logic is gone, so this check comes before m_deps is used.
    if (alive.expired()) co_return;
    if (m_deps.recordError)
      m_deps.recordError(QStringLiteral("hideOnlineTime: ") +
                         describeException(std::current_exception()));
  }
  if (std::exchange(m_lastActiveHidden, hidden) != hidden) emit lastActiveHiddenChanged();
}

std::shared_ptr<NotificationChatSettingsLogic> NotificationChatSettingsRegistration::makeLogic() {
  return std::make_shared<NotificationChatSettingsLogic>(
      NotificationChatSettingsLogic::Dependencies::fromApp());
}

}  // namespace mrv
