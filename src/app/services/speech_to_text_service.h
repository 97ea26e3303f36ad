#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <stdexcept>

#include "engine/clock.h"
#include "engine/service_registry.h"

namespace mrv {

// What a voice message said, and the language the recogniser reported (none when it reported
// none).
struct SpeechTranscript {
  QString text;
  std::optional<QString> language;
};

// A transcription that failed; the message is ready to show to the member.
class SpeechTranscriptionException : public std::runtime_error {
 public:
  explicit SpeechTranscriptionException(const QString& message)
      : std::runtime_error(message.toStdString()), m_message(message) {}
  QString message() const { return m_message; }

 private:
  QString m_message;
};

// Voice messages to text through the backend's step `transcribeChatAudio`, which finds the voice
// file by the message, never by a text the app sends.
class SpeechToTextService : public Service {
 public:
  static constexpr auto kStep = "transcribeChatAudio";
  static constexpr Millis kCallLimit{120'000};

  // A server-side step. Default: the registered callable functions.
  using Call = std::function<QCoro::Task<QVariant>(QString, QVariantMap)>;
  explicit SpeechToTextService(Call call = {});

  // The voice message `messageId` of room `roomId`, whose uploaded file is at `url`.
  QCoro::Task<SpeechTranscript> transcribeAudioFile(QString url, QString roomId, QString messageId);

 private:
  Call m_call;
};

}  // namespace mrv
