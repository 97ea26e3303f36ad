/*
 * Holds the assistant conversation and carries each question to the backend. sendMessage() appends
 * the question, sends it with the history, then appends the answer or the fallback text and
 * updates the loading and availability flags, whose setters signal only real changes. The service
 * may be destroyed while a backend call is pending, so the coroutines that wait for one keep a
 * QPointer and check it before they touch members again.
 */
#include "app/services/marovine_ai_service.h"

#include <QDebug>
#include <QPointer>

#include "app/i18n/translator.h"
#include "app/services/overlay/overlay_service.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/functions/callable_functions.h"

namespace mrv {
namespace {

QDateTime assistantNow() {
  // The engine clock counts microseconds and QDateTime takes milliseconds; the division drops the
  // rest, so 1,500,999 becomes 1,500.
  return QDateTime::fromMSecsSinceEpoch(clock().nowMicros() / 1000);
}

}  // namespace

const QString MarovineAIService::kWelcome = QStringLiteral(
    "你好！我是 MarovineAI，你的智能客服助手。\n\n我可以帮助你：\n• 了解应用功能\n• 解决使用问题\n"
    "• 提供操作指导\n\n有什么问题尽管问我吧！");
const QString MarovineAIService::kFallback =
    QStringLiteral("抱歉，我暂时无法回答您的问题。请稍后再试或联系人工客服。");

MarovineAIService::Dependencies MarovineAIService::Dependencies::fromApp() {
  auto& plugins = PluginRegistry::instance();
  auto auth = plugins.tryGet<platform::auth::Auth>();
  // Without the plug-in, functions stays null, which sendMessage() and checkAvailable() both treat
  // as unavailable.
  return {.functions = plugins.tryGet<platform::functions::CallableFunctions>(),
          .uid = [auth]() -> std::optional<QString> {
            // Looked up at each question, not once at construction, so a later sign-in or sign-out
            // is taken into account.
            if (auth && auth->currentUser()) return auth->currentUser()->uid;
            return std::nullopt;
          }};
}

MarovineAIService::MarovineAIService(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {}

MarovineAIService::~MarovineAIService() = default;

void MarovineAIService::onInit() {
  // The conversation is empty until this runs; the constructor adds nothing.
  append({kWelcome, false, assistantNow(), false});
}

void MarovineAIService::append(ChatMessage message) {
  m_messages.append(std::move(message));
  // Announced before appended(), so the page has been told of the new list by the time it is asked
  // to scroll.
  emit messagesChanged();
  emit appended();
}

void MarovineAIService::setLoading(bool loading) {
  if (m_loading == loading) return;
  m_loading = loading;
  emit loadingChanged();
}

QCoro::Task<QString> MarovineAIService::sendMessage(QString message) {
  if (message.trimmed().isEmpty()) co_return QString();
  append({message, true, assistantNow(), false});
  setLoading(true);
  // The history leaves out the member's entries of this very text (the new one among them).
  QVariantList history;
  for (const ChatMessage& entry : m_messages) {
    // If "Hi" is asked twice, both "Hi" entries are left out but the reply to the first stays. The
    // welcome message and earlier fallbacks go along as assistant entries.
    if (entry.isUser && entry.text == message) continue;
    history.append(QVariantMap{{QStringLiteral("role"), entry.isUser ? QStringLiteral("user")
                                                                     : QStringLiteral("assistant")},
                               {QStringLiteral("content"), entry.text}});
  }
  const std::optional<QString> uid = m_deps.uid ? m_deps.uid() : std::nullopt;
  const QVariantMap request{{QStringLiteral("message"), message},
                            {QStringLiteral("userId"), uid ? QVariant(*uid) : QVariant()},
                            {QStringLiteral("conversationHistory"), history}};
  QPointer<MarovineAIService> alive(this);
  // This copy keeps the backend client alive through the call even if the service is destroyed
  // meanwhile.
  const auto functions = m_deps.functions;
  std::optional<QString> reply;
  bool unavailable = false;
  try {
    if (!functions) {
      // Thrown inside the try so that a missing client takes the same path as a backend that
      // reports itself unavailable.
      throw Error(QString::fromLatin1(errc::kUnavailable),
                  QStringLiteral("The backend's steps are not available"));
    }
    auto call = functions->call(QLatin1String(kStep), request);
    const QVariant answer = co_await std::move(call);
    if (answer.typeId() != QMetaType::QVariantMap)
      throw Error(QString::fromLatin1(errc::kInternal), QStringLiteral("the answer is no map"));
    const QVariant response = answer.toMap().value(QStringLiteral("response"));
    // An answer without a response counts as a reply: the fallback is shown, but not marked as an
    // error. A response of another type throws below and leaves reply empty, which does mark it.
    if (!response.isValid() || response.isNull()) {
      reply = kFallback;
    } else if (response.typeId() == QMetaType::QString) {
      reply = response.toString();
    } else {
      throw Error(QString::fromLatin1(errc::kInternal), QStringLiteral("\"response\" is no text"));
    }
  } catch (const Error& error) {
    qDebug().noquote() << QStringLiteral("MarovineAI error: ") + error.code() +
                              QStringLiteral(" ") + error.message();
    unavailable = error.code() == QLatin1String(errc::kUnavailable);
  }
  // The caller still gets its text, but no member may be touched once the service is gone.
  if (!alive) co_return reply.value_or(kFallback);
  setLoading(false);
  // Any other error, such as a malformed answer, leaves the flag as it was, because it does not
  // tell whether an assistant is set up.
  if (unavailable) {
    setAvailable(false);
  } else if (reply) {
    setAvailable(true);
  }
  append({reply.value_or(kFallback), false, assistantNow(), !reply.has_value()});
  co_return reply.value_or(kFallback);
}

void MarovineAIService::setAvailable(bool available) {
  if (m_available == available) return;
  m_available = available;
  emit availableChanged();
}

QCoro::Task<> MarovineAIService::checkAvailable() {
  const auto functions = m_deps.functions;
  QPointer<MarovineAIService> alive(this);
  bool available = true;
  try {
    if (!functions) {
      available = false;
    } else {
      auto call =
          functions->call(QLatin1String(kStep), QVariantMap{{QStringLiteral("probe"), true}});
      const QVariant answer = co_await std::move(call);
      // An answer without the flag reads as false.
      available = answer.toMap().value(QStringLiteral("available")).toBool();
    }
  } catch (const Error& error) {
    if (error.code() != QLatin1String(errc::kUnavailable)) co_return;
    available = false;
  }
  if (alive) setAvailable(available);
}

void MarovineAIService::send(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return;
  // The service and the text are passed as parameters because a coroutine copies those into its
  // frame; captures would vanish with the temporary lambda at the first suspension.
  spawn(
      [](MarovineAIService* service, QString message) -> QCoro::Task<> {
        co_await service->sendMessage(std::move(message));
      }(this, trimmed),
      QStringLiteral("MarovineAIService.send"));
}

void MarovineAIService::clearHistory() {
  // No signal is sent for the emptied list; append() announces the change once the welcome message
  // is back in it.
  m_messages.clear();
  append({kWelcome, false, assistantNow(), false});
}

void MarovineAIService::confirmClear() {
  // The dialog can stay open for any length of time, so the service is held by QPointer and
  // checked again after the answer.
  spawn(
      [](QPointer<MarovineAIService> service) -> QCoro::Task<> {
        const bool confirmed = co_await OverlayService::instance().confirm(
            mrv::tr(QStringLiteral("marovineAIClear")),
            mrv::tr(QStringLiteral("marovineAIClearConfirm")), mrv::tr(QStringLiteral("cancel")),
            mrv::tr(QStringLiteral("confirm")));
        if (confirmed && service) service->clearHistory();
      }(this),
      QStringLiteral("MarovineAIService.confirmClear"));
}

QString MarovineAIService::formatTime(const QDateTime& time, const QDateTime& now) {
  // Whole units are rounded down: 59 seconds gives "刚刚", 90 gives "1分钟前" and 7,200 gives "2小时前". A
  // time later than `now` is negative and also reads "刚刚". From 86,400 seconds on, the local date
  // is shown without a year and with only the minutes padded, as in "3/7 9:05".
  const qint64 seconds = time.secsTo(now);
  if (seconds < 60) return QStringLiteral("刚刚");
  if (seconds < 3600) return QString::number(seconds / 60) + QStringLiteral("分钟前");
  if (seconds < 86400) return QString::number(seconds / 3600) + QStringLiteral("小时前");
  const QDateTime local = time.toLocalTime();
  return QStringLiteral("%1/%2 %3:%4")
      .arg(local.date().month())
      .arg(local.date().day())
      .arg(local.time().hour())
      .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
}

QVariantList MarovineAIService::messageEntries() const {
  // One reading of the clock serves the whole list, so its labels agree with each other. They are
  // worked out at each read and do not advance by themselves.
  const QDateTime seen = assistantNow();
  QVariantList entries;
  for (const ChatMessage& entry : m_messages) {
    entries.append(QVariantMap{{QStringLiteral("text"), entry.text},
                               {QStringLiteral("isUser"), entry.isUser},
                               {QStringLiteral("isError"), entry.isError},
                               {QStringLiteral("timeLabel"), formatTime(entry.time, seen)}});
  }
  return entries;
}

}  // namespace mrv
