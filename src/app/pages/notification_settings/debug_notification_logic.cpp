/*
 * Runs the diagnostics of push notifications and writes their findings as a growing text report.
 * The public check, repair and test methods each spawn run(), which lets one action through at a
 * time, clears the report and awaits the matching step coroutine. The steps read the member's own
 * inbox and token document, store a fresh token, or fetch the member's photo as a notification
 * icon. What they need from outside comes through m_deps. Because the object can be destroyed
 * during a wait, they hold a weak pointer to m_alive and test it before using members again.
 */
#include "debug_notification_logic.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "app/services/notifications/avatar_notification_service.h"
#include "app/services/user_service.h"
#include "app/utils/diagnostic_clipboard.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/messaging/push_messaging.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DateTime;
using platform::store::DocumentSnapshot;
using platform::store::FieldValue;
using platform::store::MapValue;
using platform::store::Value;

namespace {

const QString kSeparator = QString(39, QChar(0x2550));

QString textOr(const MapValue& data, const char* key, const QString& none) {
  // A missing, empty or non-string field all give `none`, so an inbox item whose sender is \"\" is
  // reported like one without a sender.
  const Value value = data.value(QString::fromLatin1(key));
  return value.isString() && !value.toString().isEmpty() ? value.toString() : none;
}

QString shown(const Value& value) {
  // Unlike textOr(), this keeps null and an empty string apart in the report. Kinds not handled
  // below, such as a timestamp, come out as a question mark.
  if (value.isNull()) return QStringLiteral("null");
  if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (value.isString()) return value.toString();
  if (value.isInteger()) return QString::number(value.toInt());
  return QStringLiteral("?");
}

}  // namespace

DebugNotificationLogic::Dependencies DebugNotificationLogic::Dependencies::fromApp() {
  auto& plugins = PluginRegistry::instance();
  Dependencies deps;
  deps.store = plugins.tryGet<platform::store::DocumentStore>();
  // The user service is looked up at each call, not here, so a sign-in or sign-out after this
  // object was made is noticed. The store and the push plugin, in contrast, are looked up once.
  deps.uid = []() -> std::optional<QString> {
    auto* users = ServiceRegistry::instance().tryFind<UserService>();
    return users ? users->uid() : std::nullopt;
  };
  auto push = plugins.tryGet<platform::messaging::PushMessaging>();
  // A coroutine lambda reads its captures from the function object, not from its own frame. `push`
  // is therefore used only before the first suspension, while the caller still holds deps; the
  // awaited task is a local and lives in the frame.
  deps.pushToken = [push]() -> QCoro::Task<std::optional<QString>> {
    if (!push) co_return std::nullopt;
    auto asking = push->token();
    co_return co_await std::move(asking);
  };
  deps.icons = AvatarNotificationService::forApp();
  deps.ownPhotoUrl = [] {
    auto* users = ServiceRegistry::instance().tryFind<UserService>();
    return users ? users->photoUrl() : QString();
  };
  // The text is taken by value and moved on because the spawned copy can outlast this call.
  deps.copy = [](QString text) {
    spawn(writeDiagnosticToClipboardReliable(std::move(text)), QStringLiteral("copy diagnostics"));
  };
  return deps;
}

DebugNotificationLogic::DebugNotificationLogic(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {}

DebugNotificationLogic::~DebugNotificationLogic() {
  *m_alive = false;
}

void DebugNotificationLogic::log(const QString& line) {
  // The buffer holds just the logged lines, while m_outputText is what the page shows. After
  // clear() the text is the prompt and the buffer is empty, so the first logged line replaces the
  // prompt.
  m_outputBuffer += line + QLatin1Char('\n');
  m_outputText = m_outputBuffer;
  qDebug().noquote() << line;
  emit outputChanged();
}

void DebugNotificationLogic::header(const QString& title) {
  log(kSeparator);
  log(title);
  // log() adds a line break of its own, so the extra one leaves a blank line under the title.
  // Messages ending in a line break use the same effect.
  log(kSeparator + QLatin1Char('\n'));
}

void DebugNotificationLogic::clear() {
  m_outputBuffer.clear();
  m_outputText = QString::fromUtf8(kPrompt);
  emit outputChanged();
}

void DebugNotificationLogic::copyAll() {
  // Copies what is on show, which is the prompt when nothing has been logged since clear().
  if (m_deps.copy) m_deps.copy(m_outputText);
}

void DebugNotificationLogic::setRunning(bool running) {
  // std::exchange hands back the old value, so the signal goes out only on a real change.
  if (std::exchange(m_running, running) != running) emit runningChanged();
}

void DebugNotificationLogic::checkNotifications() {
  spawn(run(Action::Notifications), QStringLiteral("diagnostics: notifications"));
}
void DebugNotificationLogic::checkMyToken() {
  spawn(run(Action::MyToken), QStringLiteral("diagnostics: my token"));
}
void DebugNotificationLogic::refreshMyToken() {
  spawn(run(Action::RefreshToken), QStringLiteral("diagnostics: repair my token"));
}
void DebugNotificationLogic::testAvatarDownload() {
  spawn(run(Action::Avatar), QStringLiteral("diagnostics: avatar"));
}

// One action at a time; each writes its own failures, and the page is free again after it.
QCoro::Task<> DebugNotificationLogic::run(Action action) {
  // A press during a running action is dropped, not queued. This comes before clear(), so it
  // cannot wipe the report being written.
  if (m_running) co_return;
  // Expiry, not the pointed-to value, tells that the object is gone: the pointer expires when the
  // object's own m_alive is released. A strong copy kept elsewhere would make the tests here miss
  // that.
  const std::weak_ptr<bool> alive = m_alive;
  clear();
  setRunning(true);
  // The conditional evaluates one branch, so just the chosen step is started. A step must keep its
  // exceptions to itself: one thrown out of it would skip setRunning(false), and every later press
  // would be dropped.
  QCoro::Task<> steps = action == Action::Notifications  ? doCheckNotifications()
                        : action == Action::MyToken      ? doCheckMyToken()
                        : action == Action::RefreshToken ? doRefreshMyToken()
                                                         : doTestAvatarDownload();
  co_await std::move(steps);
  if (!alive.expired()) setRunning(false);
}

QCoro::Task<> DebugNotificationLogic::doCheckNotifications() {
  const std::weak_ptr<bool> alive = m_alive;
  try {
    header(QStringLiteral("📋 步骤1: 检查最近的Notifications"));
    const std::optional<QString> uid = m_deps.uid ? m_deps.uid() : std::nullopt;
    // A missing store is reported with the same message as a missing sign-in.
    if (!uid || !m_deps.store) {
      log(QStringLiteral("❌ 未登录\n"));
      co_return;
    }
    // The member's own inbox: nobody else's items are read here.
    auto reading = m_deps.store->collection(QStringLiteral("notifications"))
                       .whereEqualTo(QStringLiteral("receiver_uid"), *uid)
                       .orderBy(QStringLiteral("created_at"), true)
                       .limit(kNewest)
                       .get();
    // The limit counts items of all types, so a join request older than the newest kNewest items
    // is not found below.
    const auto found = co_await std::move(reading);
    if (alive.expired()) co_return;
    if (found.isEmpty()) {
      log(QStringLiteral("❌ 没有找到任何notification文档\n"));
      co_return;
    }
    log(QStringLiteral("✅ 找到 %1 条通知\n").arg(found.size()));
    QList<DocumentSnapshot> requests;
    int number = 0;
    for (const DocumentSnapshot& document : found.docs()) {
      const MapValue data = document.data();
      log(QStringLiteral("📄 通知 %1:").arg(++number));
      log(QStringLiteral("   ID: ") + document.id());
      log(QStringLiteral("   类型: ") + shown(data.value(QStringLiteral("type"))));
      log(QStringLiteral("   发送者: ") + textOr(data, "sender_uid", QStringLiteral("无")));
      log(QStringLiteral("   接收者: ") + shown(data.value(QStringLiteral("receiver_uid"))));
      log(QStringLiteral("   活动ID: ") + textOr(data, "activity_id", QStringLiteral("无")));
      log(QStringLiteral("   消息: \"%1\"").arg(textOr(data, "message", QString())));
      // Only a real timestamp is formatted; anything else under this key is reported as not set.
      const Value created = data.value(QStringLiteral("created_at"));
      log(created.isTimestamp() ? QStringLiteral("   创建时间: ") +
                                      DateTime::fromTimestamp(created.toTimestamp(), false)
                                          .toQDateTime()
                                          .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                : QStringLiteral("   创建时间: 未设置"));
      log(QStringLiteral("   已接受: ") + shown(data.value(QStringLiteral("accepted"))));
      log(QString());
      if (data.value(QStringLiteral("type")).toString() == QLatin1String("joinRequest"))
        requests.append(document);
    }
    // Without a join request the check ends here and the token document is not read.
    if (requests.isEmpty()) {
      log(QStringLiteral("⚠️  没有找到joinRequest类型的通知"));
      log(QStringLiteral("💡 请从网页端申请一个活动\n"));
      co_return;
    }
    header(QStringLiteral("🎯 找到 %1 条申请通知!").arg(requests.size()));
    // The query sorts by creation time and the loop keeps that order, so the first request
    // collected is the newest.
    const MapValue newest = requests.front().data();
    log(QStringLiteral("📋 最新申请通知详情:"));
    log(QStringLiteral("   通知ID: ") + requests.front().id());
    log(QStringLiteral("   接收者: ") + shown(newest.value(QStringLiteral("receiver_uid"))));
    log(QStringLiteral("   发送者: ") + shown(newest.value(QStringLiteral("sender_uid"))));
    log(QStringLiteral("   活动ID: ") + shown(newest.value(QStringLiteral("activity_id"))));
    log(QStringLiteral("   消息: \"%1\"").arg(textOr(newest, "message", QString())));
    log(QString());
    // checkSecret() reports its own failures, so a failed token read does not add a second error
    // from the catch below.
    auto checking = checkSecret(*uid);
    co_await std::move(checking);
  } catch (...) {
    // `alive` is declared outside the try block so that it can be tested here too: a failed read
    // may resume after the page has closed, when log() would touch a destroyed object.
    if (alive.expired()) co_return;
    log(QStringLiteral("❌ 错误: ") + describeException(std::current_exception()));
    log(QStringLiteral("Stack: "));
  }
}

// The uid is a by-value parameter, so the coroutine's frame owns it across the wait. The caller
// must have checked m_deps.store, which is used here without a test.
QCoro::Task<> DebugNotificationLogic::checkSecret(QString uid) {
  const std::weak_ptr<bool> alive = m_alive;
  header(QStringLiteral("🔐 步骤2: 检查Secret配置"));
  log(QStringLiteral("检查用户: %1\n").arg(uid));
  try {
    auto reading = m_deps.store->doc(QStringLiteral("secrets/") + uid).get();
    const DocumentSnapshot secret = co_await std::move(reading);
    if (alive.expired()) co_return;
    if (!secret.exists()) {
      log(QStringLiteral("❌ Secret文档不存在!"));
      log(QStringLiteral("💡 该用户从未保存过FCM token"));
      log(QStringLiteral("💡 解决方案: 用户需要登录移动端应用\n"));
      co_return;
    }
    log(QStringLiteral("✅ Secret文档存在\n"));
    bool any = false;
    // A missing web token is marked as a warning, a missing mobile one as an error; the labels do
    // not affect the result.
    const struct {
      const char* key;
      const char* label;
      const char* missing;
    } tokens[] = {{"android_notification_token", "📱 Android Token: ", "❌ 不存在"},
                  {"ios_notification_token", "🍎 iOS Token: ", "❌ 不存在"},
                  {"web_notification_token", "🌐 Web Token: ", "⚠️  不存在"}};
    for (const auto& token : tokens) {
      const QString value = textOr(secret.data(), token.key, QString());
      // One token of any platform is enough: with just a web token the two mobile rows say
      // missing, yet the check still ends as configured. Only a token's length is written, never
      // its text, because the report can be copied.
      any = any || !value.isEmpty();
      log(QString::fromUtf8(token.label) +
          (value.isEmpty() ? QString::fromUtf8(token.missing) : QStringLiteral("✅ 存在")));
      if (!value.isEmpty()) log(QStringLiteral("   长度: %1 字符").arg(value.size()));
      log(QString());
    }
    if (!any) {
      log(QStringLiteral("❌ 该用户没有任何FCM token!"));
      log(QStringLiteral("💡 无法发送推送通知"));
      log(QStringLiteral("💡 解决方案: 用户重新登录应用\n"));
      co_return;
    }
    // This conclusion rests on the stored tokens alone; no message is sent to try them.
    log(QStringLiteral("✅ Token配置正常"));
    log(QStringLiteral("📤 Cloud Function应该可以发送推送\n"));
    log(QStringLiteral("💡 如果仍未收到推送,请检查:"));
    log(QStringLiteral("   1. Firebase Functions日志"));
    log(QStringLiteral("   2. 移动端通知权限"));
    log(QStringLiteral("   3. 设备网络连接\n"));
  } catch (...) {
    if (alive.expired()) co_return;
    log(QStringLiteral("❌ 检查Secret失败: %1\n").arg(describeException(std::current_exception())));
  }
}

QCoro::Task<> DebugNotificationLogic::doCheckMyToken() {
  const std::weak_ptr<bool> alive = m_alive;
  // Read before the first wait, so the rest of the check stays with this account even if the
  // member signs out meanwhile.
  const std::optional<QString> uid = m_deps.uid ? m_deps.uid() : std::nullopt;
  if (!uid || !m_deps.store) {
    log(QStringLiteral("❌ 未登录\n"));
    co_return;
  }
  const QString repairHint = QStringLiteral("💡 请点击\"🔧 修复我的Token\"按钮\n");
  try {
    header(QStringLiteral("🔑 我的Token信息"));
    log(QStringLiteral("✅ 当前用户: %1\n").arg(*uid));
    auto reading = m_deps.store->doc(QStringLiteral("secrets/") + *uid).get();
    const DocumentSnapshot secret = co_await std::move(reading);
    if (alive.expired()) co_return;
    if (!secret.exists()) {
      log(QStringLiteral("❌ 您的Secret文档不存在"));
      log(QStringLiteral("💡 可能原因: 登录异常或初始化失败"));
      log(repairHint);
      co_return;
    }
    bool any = false;
    // Both pairs deduce to two `const char*`, which gives the braced list the single element type
    // a range-for needs. The iOS field is not among the keys looked at here.
    for (const auto& [key, label] : {std::pair{"android_notification_token", "📱 Android Token: "},
                                     std::pair{"web_notification_token", "🌐 Web Token: "}}) {
      const QString value = textOr(secret.data(), key, QString());
      any = any || !value.isEmpty();
      log(QString::fromUtf8(label) +
          (value.isEmpty() ? QStringLiteral("❌ 不存在") : QStringLiteral("✅ 存在")));
      if (!value.isEmpty()) log(QStringLiteral("   长度: %1 字符").arg(value.size()));
      log(QString());
    }
    if (!any) {
      log(QStringLiteral("❌ 您没有任何FCM token!"));
      log(repairHint);
      co_return;
    }
    log(QStringLiteral("✅ Token配置正常\n"));
  } catch (...) {
    if (alive.expired()) co_return;
    log(QStringLiteral("❌ 错误: %1\n").arg(describeException(std::current_exception())));
  }
}

QCoro::Task<> DebugNotificationLogic::doRefreshMyToken() {
  const std::weak_ptr<bool> alive = m_alive;
  const std::optional<QString> uid = m_deps.uid ? m_deps.uid() : std::nullopt;
  if (!uid || !m_deps.store) {
    log(QStringLiteral("❌ 未登录\n"));
    co_return;
  }
  try {
    header(QStringLiteral("🔧 修复FCM Token"));
    log(QStringLiteral("✅ 当前用户: %1\n").arg(*uid));
    log(QStringLiteral("📱 正在获取FCM Token...\n"));
    // Stays empty when no token source is set, and then ends in the same message as a source that
    // returned nothing. Nothing is written to the store in either case.
    std::optional<QString> token;
    if (m_deps.pushToken) {
      auto asking = m_deps.pushToken();
      token = co_await std::move(asking);
    }
    if (alive.expired()) co_return;
    if (!token || token->isEmpty()) {
      log(QStringLiteral("❌ 无法获取FCM Token"));
      log(QStringLiteral("💡 可能原因:"));
      log(QStringLiteral("   - Google Play Services未安装"));
      log(QStringLiteral("   - 网络问题"));
      log(QStringLiteral("   - 权限问题\n"));
      co_return;
    }
    log(QStringLiteral("✅ FCM Token获取成功!"));
    log(QStringLiteral("   Token长度: %1 字符").arg(token->size()));
    log(QStringLiteral("💾 正在保存到Firestore...\n"));
    // From here to the next test of `alive` the code uses just locals of the coroutine, so the
    // token is still written if the page closes in between. Code added to this stretch must not
    // touch members.
    const auto document = m_deps.store->doc(QStringLiteral("secrets/") + *uid);
    const MapValue fields{{QStringLiteral("android_notification_token"), *token},
                          {QStringLiteral("updated_at"), FieldValue::serverTimestamp()}};
    auto reading = document.get();
    const bool existed = (co_await std::move(reading)).exists();
    // In Firestore an update changes only the named fields, so tokens of other platforms stay, but
    // it fails on a document that does not exist. That is why existence is read first and a new
    // document goes through set().
    if (existed) {
      auto updating = document.update(fields);
      co_await std::move(updating);
    } else {
      auto creating = document.set(fields);
      co_await std::move(creating);
    }
    if (alive.expired()) co_return;
    log(existed ? QStringLiteral("✅ FCM Token已更新到Firestore (android_notification_token)\n")
                : QStringLiteral("✅ FCM Token已创建到Firestore (android_notification_token)\n"));
    auto checking = document.get();
    const DocumentSnapshot stored = co_await std::move(checking);
    // A document that is gone again by now ends the action without a word on the verification.
    if (alive.expired() || !stored.exists()) co_return;
    // The stored value is read back rather than assumed. Another write between the save and this
    // read also leads to the warning.
    if (stored.data().value(QStringLiteral("android_notification_token")).toString() == *token) {
      log(QStringLiteral("✅ 验证成功: Token已正确保存\n"));
      log(QStringLiteral("🎉 现在应该可以收到申请通知了!"));
      log(QStringLiteral("💡 请让其他用户申请您的活动进行测试\n"));
    } else {
      log(QStringLiteral("⚠️  警告: 保存的Token与获取的不一致\n"));
    }
  } catch (...) {
    if (alive.expired()) co_return;
    log(QStringLiteral("❌ 错误: %1\n").arg(describeException(std::current_exception())));
  }
}

// The member's own photo through the icon pipeline of the notifications.
QCoro::Task<> DebugNotificationLogic::doTestAvatarDownload() {
  const std::weak_ptr<bool> alive = m_alive;
  // Being signed out does not stop this test: the uid and photo address become empty strings and
  // still go to the icon service.
  const QString uid = (m_deps.uid ? m_deps.uid() : std::nullopt).value_or(QString());
  const QString url = m_deps.ownPhotoUrl ? m_deps.ownPhotoUrl() : QString();
  try {
    header(QStringLiteral("🧪 测试头像下载功能"));
    log(QStringLiteral("🔗 测试URL:"));
    log(QStringLiteral("   %1\n").arg(url));
    log(QStringLiteral("👤 用户ID: %1\n").arg(uid));
    log(QStringLiteral("📥 开始下载头像...\n"));
    // Thrown inside the try block, so a missing icon service is reported by the catch below like
    // any other failure.
    if (!m_deps.icons)
      throw Error(QStringLiteral("unavailable"), QStringLiteral("no icon service"));
    // Cleared before the request so that an icon cached by an earlier run cannot stand in for a
    // new download.
    m_deps.icons->clearCache();
    log(QStringLiteral("🗑️  已清除头像缓存\n"));
    auto fetching = m_deps.icons->notificationIcon(url, uid);
    const QString result = co_await std::move(fetching);
    if (alive.expired()) co_return;
    log(QStringLiteral("✅ getNotificationIcon返回: %1\n").arg(result));
    // Only an absolute path counts as a file: a result like /tmp/a.png goes on to the file checks,
    // while any text without the leading slash is printed and ends the test.
    if (!result.startsWith(QLatin1Char('/'))) {
      log(QStringLiteral("⚠️  返回的不是文件路径，而是: ") + result);
      log(QStringLiteral("   这可能是问题所在!\n"));
      co_return;
    }
    const QFileInfo file(result);
    if (!file.exists()) {
      log(QStringLiteral("❌ 文件不存在: %1\n").arg(result));
      co_return;
    }
    log(QStringLiteral("✅ 文件存在!"));
    log(QStringLiteral("   路径: ") + result);
    log(QStringLiteral("   大小: %1 bytes").arg(file.size()));
    QFile reader(result);
    if (!reader.open(QIODevice::ReadOnly)) {
      log(QStringLiteral("❌ 文件无法读取: %1\n").arg(reader.errorString()));
      co_return;
    }
    // The size logged above comes from the file's metadata; this counts the bytes really read, and
    // the same bytes are then decoded.
    const QByteArray bytes = reader.readAll();
    log(QStringLiteral("✅ 文件可读取: %1 bytes").arg(bytes.size()));
    // The desktop's notifications take the icon as a path to a PNG file.
    if (QImage::fromData(bytes, "PNG").isNull()) {
      log(QStringLiteral("❌ FilePathAndroidBitmap 创建失败: not a PNG\n"));
      co_return;
    }
    log(QStringLiteral("✅ FilePathAndroidBitmap 创建成功"));
    if (bytes.isEmpty()) {
      log(QStringLiteral("❌ 文件大小为0，无效!\n"));
      co_return;
    }
    log(QStringLiteral("🎉 头像完全正常! 应该可以在通知中显示!\n"));
    log(QStringLiteral("💡 如果通知中仍不显示，问题可能在于:"));
    log(QStringLiteral("   - Android系统版本限制"));
    log(QStringLiteral("   - MessagingStyle的特殊要求"));
    log(QStringLiteral("   - 通知插件版本问题\n"));
  } catch (...) {
    if (alive.expired()) co_return;
    log(QStringLiteral("❌ 测试失败: %1\n").arg(describeException(std::current_exception())));
    log(QStringLiteral("Stack: \n"));
  }
}

std::shared_ptr<DebugNotificationLogic> DebugNotificationRegistration::makeLogic() {
  // No parent is passed, so the shared pointer is the sole owner. A QObject parent would delete
  // the object as well.
  return std::make_shared<DebugNotificationLogic>(DebugNotificationLogic::Dependencies::fromApp());
}

}  // namespace mrv
