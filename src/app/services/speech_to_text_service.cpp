/*
 * Turns an uploaded voice message into text by sending its address and ids to a backend step.
 * transcribeAudioFile checks the address, awaits the step under a time limit and then checks the
 * answer. A failure the function recognises at these stages leaves as a
 * SpeechTranscriptionException whose text can be shown, while the technical cause of a failed call
 * goes to the log. The step itself is a replaceable function held by the service.
 */
#include "speech_to_text_service.h"

#include <QtDebug>

#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/functions/callable_functions.h"

namespace mrv {

namespace {

QString fixed(const char* text) {
  return QString::fromUtf8(text);
}

}  // namespace

SpeechToTextService::SpeechToTextService(Call call) : m_call(std::move(call)) {
  if (!m_call) {
    // The plug-in is looked up at each call, not here, so the service can be constructed before
    // the plug-in is registered.
    m_call = [](QString step, QVariantMap payload) -> QCoro::Task<QVariant> {
      const auto functions =
          PluginRegistry::instance().get<platform::functions::CallableFunctions>();
      co_return co_await functions->call(step, payload);
    };
  }
}

QCoro::Task<SpeechTranscript> SpeechToTextService::transcribeAudioFile(QString url, QString roomId,
                                                                       QString messageId) {
  const QString trimmed = url.trimmed();
  if (trimmed.isEmpty()) throw SpeechTranscriptionException(fixed("音频地址为空"));
  // The check is case-sensitive and works on the trimmed address, which is also the one sent; a
  // local path ends here without a call.
  if (!trimmed.startsWith(QLatin1String("http://")) &&
      !trimmed.startsWith(QLatin1String("https://")))
    throw SpeechTranscriptionException(fixed("仅支持已上传的语音消息转写"));
  QVariant answer;
  try {
    auto calling =
        withTimeout(m_call(QString::fromLatin1(kStep), {{QStringLiteral("audio_url"), trimmed},
                                                        {QStringLiteral("room_id"), roomId},
                                                        {QStringLiteral("message_id"), messageId}}),
                    kCallLimit);
    answer = co_await std::move(calling);
  } catch (const TimeoutError& e) {
    qWarning() << "Speech to text error:" << e.what();
    throw SpeechTranscriptionException(fixed("语音转写失败，请稍后重试"));
  } catch (const Error& e) {
    qWarning().noquote() << "transcribeChatAudio CF error:" << e.code() << e.message();
    // The backend's own message wins over its code: a resource-exhausted error that carries a text
    // shows that text, and the fixed sentences serve only blank messages.
    if (!e.message().trimmed().isEmpty()) throw SpeechTranscriptionException(e.message().trimmed());
    if (e.code() == QLatin1String(errc::kResourceExhausted))
      throw SpeechTranscriptionException(fixed("语音转写请求过于频繁，请稍后再试"));
    throw SpeechTranscriptionException(fixed("语音转写失败，请稍后重试"));
  } catch (const std::exception& e) {
    qWarning() << "Speech to text error:" << e.what();
    throw SpeechTranscriptionException(fixed("语音转写失败，请稍后重试"));
  }
  // Without this test toMap() would turn a malformed answer into an empty map, and the member
  // would read that no speech was recognised.
  if (answer.typeId() != QMetaType::QVariantMap)
    throw SpeechTranscriptionException(fixed("语音转写返回异常"));
  const QVariantMap map = answer.toMap();
  // A missing key yields an empty string, so absent and blank text end in the same error.
  const QString text = map.value(QStringLiteral("text")).toString().trimmed();
  if (text.isEmpty()) throw SpeechTranscriptionException(fixed("未能识别出语音内容"));
  const QString language = map.value(QStringLiteral("language")).toString().trimmed();
  co_return SpeechTranscript{text,
                             language.isEmpty() ? std::nullopt : std::optional<QString>(language)};
}

}  // namespace mrv
