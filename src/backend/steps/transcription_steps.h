#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <QVector>
#include <chrono>
#include <optional>

namespace mrv::backend {

class FunctionHost;

// How the backend turns voice messages into text: by default an offline recogniser on the
// backend's own machine (pocketsphinx with its English model); a hosted speech service instead
// when one is set up. The service's key is the backend's own setting: it never reaches a client
// and is never written to a log or an error.
struct SpeechSettings {
  // The hosted service's transcription address (a POST of the audio file); empty: offline.
  QUrl serviceUrl;
  QString apiKey;
  QString serviceModel = QStringLiteral("whisper-1");
  // The offline recogniser's English model.
  QString modelFolder = QStringLiteral("/usr/share/pocketsphinx/model/en-us");
  std::chrono::milliseconds timeLimit{60'000};

  bool hosted() const { return serviceUrl.isValid() && !serviceUrl.host().isEmpty(); }

  // From the backend's environment: MAROVINE_SPEECH_URL, MAROVINE_SPEECH_KEY and
  // MAROVINE_SPEECH_MODEL (the hosted service), MAROVINE_SPEECH_MODEL_DIR (the offline model).
  static SpeechSettings fromEnvironment();
};

// The samples of a PCM WAV file as 16 kHz mono 16-bit, which the recogniser takes; nothing for
// any other file.
std::optional<QVector<qint16>> wavAs16kMono(const QByteArray& bytes);

// The samples of any audio file the backend's decoder reads (a voice message's AAC in MP4, a
// WAV file) as 16 kHz mono 16-bit; nothing when it cannot be read.
QCoro::Task<std::optional<QVector<qint16>>> audioAs16kMono(QByteArray bytes);

// Whether the offline recogniser and its model are present here.
bool offlineRecogniserAvailable(const SpeechSettings& settings);

// The words the offline recogniser hears in 16 kHz mono samples ("" for none). Blocking: run it
// off the interface thread.
QString recogniseOffline(const QVector<qint16>& samples, const SpeechSettings& settings);

//   transcribeChatAudio  {room_id, message_id}  -> {text, language}
// Transcribes a voice message of a room the caller takes part in. The file is found through the
// message document (its stored download URL, which must name one of the room's own files in the
// backend's file store), never through a text the caller sends. "not-found" for a message that is
// not there or no uploaded voice message, "permission-denied" for a room the caller is not in,
// "failed-precondition" for audio the offline recogniser cannot read, "unavailable" when no
// recogniser is there or the hosted service does not answer.
void registerTranscriptionSteps(FunctionHost& host, const QString& backendFile,
                                SpeechSettings settings);

}  // namespace mrv::backend
