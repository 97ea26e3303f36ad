// The root controller: the chat room a notification leads to, once the member may open it.
#include "app/pages/root/root_logic.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "app/models/room.h"
#include "app/pages/root/root_logic_support.h"
#include "engine/async.h"
#include "engine/error.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"
#include "platform/store/query_shape.h"

namespace mrv {
namespace {

using platform::store::MapValue;
using root_detail::describeCurrent;
using root_detail::log;

// One flag for the whole process, so a second controller does not repeat the launch check. The
// reference lets callers test and set it in one step.
bool& notificationLaunchChecked() {
  static bool checked = false;
  return checked;
}

// A document's id is not one of its fields, so it is added for fromJson.
models::Room roomFrom(const platform::store::DocumentSnapshot& document) {
  MapValue json{{QStringLiteral("id"), document.id()}};
  for (const auto& [key, value] : document.data()) json.insert(key, value);
  return models::Room::fromJson(json);
}

}  // namespace

// The empty uid is refused first; otherwise it would match a room whose ownerId is empty.
bool RootLogic::mayOpenRoom(const models::Room& room, const QString& uid) {
  return !uid.isEmpty() && (room.participants.contains(uid) || room.ownerId == uid);
}

// The room a notification names, when it exists and the member may open it; nothing otherwise.
QCoro::Task<std::optional<models::Room>> RootLogic::readAccessibleRoom(QString roomId,
                                                                       QString uid) {
  if (!m_deps.opening.store) co_return std::nullopt;
  // Checked before the id, which comes from a notification, becomes part of a document path.
  if (!platform::store::isValidDocumentId(roomId)) {
    log(QStringLiteral("❌ 房间不存在: ") + roomId);
    co_return std::nullopt;
  }
  auto read = m_deps.opening.store->collection(QStringLiteral("rooms")).doc(roomId).get();
  platform::store::DocumentSnapshot document;
  // Only a refusal turns into an empty result. Any other failure is thrown on, and the callers
  // catch and log it.
  try {
    document = co_await std::move(read);
  } catch (const Error& error) {
    // A room is read by its members only: the backend refuses it to anyone else.
    if (error.code() != QLatin1String(errc::kPermissionDenied)) throw;
    log(QStringLiteral("❌ 用户无权限访问此房间"));
    co_return std::nullopt;
  }
  if (!document.exists()) {
    log(QStringLiteral("❌ 房间不存在: ") + roomId);
    co_return std::nullopt;
  }
  if (document.data().isEmpty()) {
    log(QStringLiteral("❌ 房间数据为空"));
    co_return std::nullopt;
  }
  models::Room room = roomFrom(document);
  log(QStringLiteral("✅ 房间数据获取成功"));
  // Checked on the data itself as well: a room that could be read but lists the member neither as
  // participant nor as owner stays closed.
  if (!mayOpenRoom(room, uid)) {
    log(QStringLiteral("❌ 用户无权限访问此房间"));
    co_return std::nullopt;
  }
  co_return room;
}

// Takes the room and message ids left in the preferences, removes them, and opens the room after a
// pause if the member may see it.
QCoro::Task<> RootLogic::checkPendingNotificationNavigation() {
  QPointer<RootLogic> alive(this);
  if (!m_deps.preferences || !m_deps.opening.store) co_return;
  try {
    auto& prefs = *m_deps.preferences;
    const QString roomKey = QString::fromLatin1(kPendingRoomKey);
    const QString messageKey = QString::fromLatin1(kPendingMessageKey);
    // A missing key and an empty value both mean that nothing is pending.
    const QString roomId = prefs.getString(roomKey).value_or(QString());
    const std::optional<QString> messageId = prefs.getString(messageKey);
    if (roomId.isEmpty()) {
      log(QStringLiteral("📭 没有待处理的通知导航"));
      co_return;
    }
    log(QStringLiteral("🔔 发现待处理的通知导航: ") + roomId);
    const std::optional<QString> uid = m_deps.authUid();
    // Removed before the first read, so a pending navigation is tried once and an overlapping
    // second run finds nothing.
    prefs.remove(roomKey);
    prefs.remove(messageKey);
    // The keys are already gone here, so a navigation found while signed out is not tried again
    // after a later sign-in.
    if (!uid) {
      log(QStringLiteral("❌ 用户未登录，无法导航"));
      co_return;
    }
    log(QStringLiteral("✅ 用户已登录: ") + *uid);
    auto read = readAccessibleRoom(roomId, *uid);
    const std::optional<models::Room> room = co_await std::move(read);
    if (!room || !alive) co_return;
    log(QStringLiteral("🚀 开始执行导航..."));
    // The controller can go during this pause too, so it is tested once more before m_deps is
    // read.
    auto pause = clock().sleep(kPendingNavigationPause);
    co_await std::move(pause);
    if (alive && m_deps.openChatRoom) {
      auto open = m_deps.openChatRoom(*room, messageId);
      co_await std::move(open);
    }
  } catch (...) {
    log(QStringLiteral("❌ 检查通知导航失败: ") + describeCurrent());
  }
}

void RootLogic::resetNotificationLaunchCheckForTest() {
  notificationLaunchChecked() = false;
}

QCoro::Task<> RootLogic::checkNotificationLaunch() {
  // The flag is set before anything else, so overlapping calls cannot both go on. A run that ends
  // early, signed out or on an error, uses up the check as well.
  if (std::exchange(notificationLaunchChecked(), true)) co_return;
  QPointer<RootLogic> alive(this);
  if (!m_deps.authUid()) {
    log(QStringLiteral("❌ 用户已登出，跳过通知启动检查"));
    co_return;
  }
  log(QStringLiteral("🔍 检查应用启动详情..."));
  std::optional<QString> payload;
  try {
    // Without this dependency the payload stays empty, which is handled like a start without a
    // notification.
    if (m_deps.launchNotificationPayload) {
      auto details = m_deps.launchNotificationPayload();
      payload = co_await std::move(details);
    }
  } catch (...) {
    log(QStringLiteral("❌ 检查通知启动失败: ") + describeCurrent());
    co_return;
  }
  if (!payload) {
    log(QStringLiteral("📭 应用不是从通知启动的"));
    co_return;
  }
  log(QStringLiteral("✅ 应用是从通知启动的！"));
  log(QStringLiteral("📱 通知payload: ") + *payload);
  // Read again because the member may have signed out while the payload was awaited.
  const std::optional<QString> uid = m_deps.authUid();
  if (!uid) {
    log(QStringLiteral("❌ 用户已登出，跳过通知导航"));
    co_return;
  }
  try {
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(payload->toUtf8(), &error);
    // Broken text and valid JSON that is no object, such as an array, both end in the catch below.
    if (!json.isObject()) throw Error(QStringLiteral("invalid-argument"), error.errorString());
    // A room_id that is missing or no string reads as empty, and the check ends without opening
    // anything.
    const QString roomId = json.object().value(QLatin1String("room_id")).toString();
    if (roomId.isEmpty()) co_return;
    log(QStringLiteral("🎯 从通知启动，准备导航到房间: ") + roomId);
    auto read = readAccessibleRoom(roomId, *uid);
    const std::optional<models::Room> room = co_await std::move(read);
    if (!room || !alive) co_return;
    log(QStringLiteral("🚀 执行通知启动导航..."));
    auto pause = clock().sleep(kLaunchNavigationPause);
    co_await std::move(pause);
    // A message_id that is missing or no string, such as a number, gives nullopt: the room still
    // opens, with no message named.
    const QJsonValue messageId = json.object().value(QLatin1String("message_id"));
    const std::optional<QString> focus =
        messageId.isString() ? std::optional<QString>(messageId.toString()) : std::nullopt;
    if (alive && m_deps.openChatRoom) {
      auto open = m_deps.openChatRoom(*room, focus);
      co_await std::move(open);
    }
  } catch (...) {
    log(QStringLiteral("❌ 解析通知数据失败: ") + describeCurrent());
  }
}

}  // namespace mrv
