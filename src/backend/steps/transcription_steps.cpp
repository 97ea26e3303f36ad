/*
 * Turns a room's stored voice message into text for one of the room's members. The step checks the
 * caller, the room and the message, loads the audio, then either posts it to a hosted speech
 * service or recognises it locally. The local path turns the audio into 16 kHz mono samples,
 * reading WAV directly and leaving other formats to QAudioDecoder, and runs the recogniser off the
 * calling thread. The file store and network manager are made once at registration and shared by
 * all calls.
 */
#include "backend/steps/transcription_steps.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QAudioFormat>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTemporaryFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <memory>

#include "backend/file_store.h"
#include "backend/function_host.h"
#include "backend/steps/service_reply.h"
#include "backend/steps/step_arguments.h"
#include "engine/async.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "engine/off_thread.h"
#include "platform/store/document_store.h"

#ifdef MAROVINE_HAS_POCKETSPHINX
#include <pocketsphinx.h>
#endif

namespace mrv::backend {
namespace {

using platform::store::DocumentSnapshot;
using platform::store::Value;

constexpr int kRecogniserRate = 16'000;
// A voice message is at most a minute long; its decoding takes a fraction of that.
constexpr std::chrono::milliseconds kDecodeLimit{30'000};

// Mono samples (on the 16-bit scale) at `rate` as 16 kHz 16-bit samples. Linear resampling is
// enough for speech.
QVector<qint16> resampledForRecogniser(const QVector<double>& mono, int rate) {
  const auto frames = mono.size();
  if (frames == 0 || rate <= 0) return {};
  // Input frames per output sample: 48 kHz gives 3.0, so 48,000 frames become 16,000 samples; 8
  // kHz gives 0.5 and doubles the count.
  const double step = static_cast<double>(rate) / kRecogniserRate;
  const auto outFrames = static_cast<qsizetype>(frames / step);
  QVector<qint16> out(outFrames);
  for (qsizetype i = 0; i < outFrames; ++i) {
    const double position = i * step;
    const auto left = static_cast<qsizetype>(position);
    // When upsampling, the last position can lie past the final frame: 4 frames at 8 kHz end at
    // position 3.5, where left and right are both frame 3.
    const qsizetype right = std::min(left + 1, frames - 1);
    // At 44.1 kHz the step is 2.75625, so sample 1 takes about 24% of frame 2 and 76% of frame 3.
    const double t = position - left;
    const double value = mono[left] * (1 - t) + mono[right] * t;
    // Clamped before the cast, since a value such as 32768 would otherwise wrap to a negative
    // sample.
    out[i] = static_cast<qint16>(std::clamp(std::lround(value), -32768L, 32767L));
  }
  return out;
}

Error unavailable(const QString& why) {
  return Error(errc::kUnavailable, QStringLiteral("Voice transcription is not available: ") + why);
}

// One POST of the audio to the hosted service, given up when the time limit passes first.
// Failures name what failed, never the request (it carries the key).
QCoro::Task<QJsonObject> askHostedService(std::shared_ptr<QNetworkAccessManager> network,
                                          SpeechSettings settings, QByteArray audio) {
  auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  QHttpPart file;
  file.setHeader(QNetworkRequest::ContentDispositionHeader,
                 QStringLiteral("form-data; name=\"file\"; filename=\"voice.m4a\""));
  file.setBody(audio);
  form->append(file);
  for (const auto& [name, value] :
       {std::pair{QStringLiteral("model"), settings.serviceModel},
        std::pair{QStringLiteral("response_format"), QStringLiteral("verbose_json")}}) {
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"").arg(name));
    part.setBody(value.toUtf8());
    form->append(part);
  }
  QNetworkRequest request(settings.serviceUrl);
  // Without a key no Authorization header is sent, which suits a service that asks for none.
  if (!settings.apiKey.isEmpty())
    request.setRawHeader("Authorization", "Bearer " + settings.apiKey.toUtf8());
  QPointer<QNetworkReply> reply = network->post(request, form);
  // The network manager reads the form while sending but does not own it; as the reply's child it
  // lives as long as the reply and is deleted with it.
  form->setParent(reply);
  auto waiting = finishedWithin(reply, settings.timeLimit);
  const bool answered = co_await std::move(waiting);
  if (!answered) throw unavailable(QStringLiteral("the speech service did not answer in time"));
  // Deletion waits for the event loop, so the reply stays readable below as long as no co_await
  // comes between here and readAll.
  reply->deleteLater();
  // A request that got no HTTP answer, such as a failed connection, has no status and reads as 0,
  // so it is reported as a failure too.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status != 200)
    throw unavailable(QStringLiteral("the speech service answered %1").arg(status));
  // A body that is no JSON object yields an empty object, and the transcription then comes out as
  // empty text.
  co_return QJsonDocument::fromJson(reply->readAll()).object();
}

QCoro::Task<QVariant> transcribeChatAudio(CallContext context, QVariant data,
                                          std::shared_ptr<FileStore> files,
                                          std::shared_ptr<QNetworkAccessManager> network,
                                          SpeechSettings settings) {
  const QString caller = callerOf(context, QStringLiteral("sign in to transcribe a voice message"));
  const QString roomId = idArgument(data, "room_id");
  const QString messageId = idArgument(data, "message_id");
  const DocumentSnapshot room = co_await context.store.doc(QStringLiteral("rooms/") + roomId).get();
  // A missing room and a room without the caller give the same error, so the answer does not
  // reveal which rooms exist.
  if (!room.exists() ||
      !room.data().value(QStringLiteral("participants")).toArray().contains(Value(caller)))
    throw Error(errc::kPermissionDenied, QStringLiteral("only the room's members transcribe"));
  const DocumentSnapshot message =
      co_await context.store.doc(QStringLiteral("rooms/%1/messages/%2").arg(roomId, messageId))
          .get();
  const Value url = message.data().value(QStringLiteral("content"));
  const auto path = url.isString() ? files->pathOfUrl(QUrl(url.toString())) : std::nullopt;
  // The file must lie under this room's own folder, or a message could point at another room's
  // audio and have it transcribed. The closing slash matters: for room r1, "rooms/r10/a.m4a" does
  // not match.
  if (!message.exists() ||
      message.data().value(QStringLiteral("type")).toString() != QLatin1String("audio") || !path ||
      !path->startsWith(QStringLiteral("rooms/%1/").arg(roomId)))
    throw Error(errc::kNotFound, QStringLiteral("no uploaded voice message to transcribe"));
  const auto audio = files->storedBytes(url.toString());
  if (!audio) throw Error(errc::kNotFound, QStringLiteral("the voice file is not stored"));

  // A hosted service takes precedence over an installed offline model, and receives the bytes as
  // stored, without decoding.
  if (settings.hosted()) {
    auto asking = askHostedService(network, settings, *audio);
    const QJsonObject answer = co_await std::move(asking);
    co_return QVariantMap{
        {QStringLiteral("text"), answer.value(QStringLiteral("text")).toString()},
        {QStringLiteral("language"), answer.value(QStringLiteral("language")).toString()}};
  }
  // Asked before decoding, so a backend without a recogniser answers at once.
  if (!offlineRecogniserAvailable(settings))
    throw unavailable(QStringLiteral("no recogniser is installed on this backend"));
  auto decoding = audioAs16kMono(*audio);
  const auto samples = co_await std::move(decoding);
  // No value means the audio could not be decoded; an empty list means it was too short to give
  // one sample, such as two frames at 48 kHz.
  if (!samples || samples->isEmpty()) {
    throw Error(errc::kFailedPrecondition,
                QStringLiteral("this voice format cannot be transcribed on this backend"));
  }
  // Recognition blocks until it is done, so it leaves this thread. The lambda owns copies of the
  // samples and settings and shares nothing with the coroutine.
  auto hearing =
      runOffThread([samples = *samples, settings] { return recogniseOffline(samples, settings); });
  const QString text = co_await std::move(hearing);
  // The offline model files are the en-us ones, so the language is fixed rather than detected.
  co_return QVariantMap{{QStringLiteral("text"), text},
                        {QStringLiteral("language"), QStringLiteral("en")}};
}

}  // namespace

// An unset or empty variable keeps the default held by SpeechSettings; the key alone is assigned
// regardless, and is empty when unset.
SpeechSettings SpeechSettings::fromEnvironment() {
  SpeechSettings settings;
  const QString url = qEnvironmentVariable("MAROVINE_SPEECH_URL");
  if (!url.isEmpty()) settings.serviceUrl = QUrl(url);
  settings.apiKey = qEnvironmentVariable("MAROVINE_SPEECH_KEY");
  const QString model = qEnvironmentVariable("MAROVINE_SPEECH_MODEL");
  if (!model.isEmpty()) settings.serviceModel = model;
  const QString folder = qEnvironmentVariable("MAROVINE_SPEECH_MODEL_DIR");
  if (!folder.isEmpty()) settings.modelFolder = folder;
  return settings;
}

// Returns nullopt for anything but 16-bit PCM WAV, which audioAs16kMono takes as the sign to try
// the general decoder.
std::optional<QVector<qint16>> wavAs16kMono(const QByteArray& bytes) {
  if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
    return std::nullopt;
  // Neither reader checks bounds; the loop condition and the size test on the "fmt " chunk keep
  // the offsets inside the bytes.
  const auto u16 = [&bytes](qsizetype at) {
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(bytes.constData() + at));
  };
  const auto u32 = [&bytes](qsizetype at) {
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData() + at));
  };
  int channels = 0;
  int rate = 0;
  int bits = 0;
  QByteArray pcm;
  qsizetype at = 12;
  while (at + 8 <= bytes.size()) {
    const QByteArray id = bytes.mid(at, 4);
    // A streamed file may give its data chunk no length: it runs to the end.
    qint64 size = u32(at + 4);
    const qsizetype body = at + 8;
    // The size is held in 64 bits, so a length of 0xFFFFFFFF stays positive and is cut to the
    // bytes that remain.
    if (size > bytes.size() - body) size = bytes.size() - body;
    if (id == "fmt " && size >= 16) {
      if (u16(body) != 1) return std::nullopt;  // PCM only
      channels = u16(body + 2);
      rate = static_cast<int>(u32(body + 4));
      bits = u16(body + 14);
    } else if (id == "data") {
      pcm = bytes.mid(body, size);
    }
    // Chunks are padded to an even length: a 5-byte body moves on by 8 + 5 + 1 = 14. The 8-byte
    // header alone moves the loop forward, so an empty chunk cannot stall it.
    at = body + size + (size & 1);
  }
  // A file without a "fmt " chunk still has 0 channels and is refused here, as is a rate too large
  // for int that turned negative.
  if (channels < 1 || rate < 8'000 || bits != 16 || pcm.isEmpty()) return std::nullopt;
  // A cut-off last frame is dropped: 10 bytes of stereo make 2 frames of 4 bytes.
  const qsizetype frames = pcm.size() / (2 * channels);
  QVector<double> mono(frames);
  for (qsizetype f = 0; f < frames; ++f) {
    double sum = 0;
    for (int c = 0; c < channels; ++c) {
      sum += qFromLittleEndian<qint16>(
          reinterpret_cast<const uchar*>(pcm.constData() + (f * channels + c) * 2));
    }
    // Averaging instead of summing keeps the mix within the 16-bit range.
    mono[f] = sum / channels;
  }
  return resampledForRecogniser(mono, rate);
}

QCoro::Task<std::optional<QVector<qint16>>> audioAs16kMono(QByteArray bytes) {
  if (auto wav = wavAs16kMono(bytes)) co_return wav;
  // The decoder reads files: the audio goes to a temporary one of our own naming.
  QTemporaryFile file(QDir::temp().filePath(QStringLiteral("marovine_voice_XXXXXX.m4a")));
  // The decoder opens the file by name, so buffered bytes must be flushed to disk first.
  if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) co_return std::nullopt;
  // Declared after the file, so it is destroyed before the temporary file is removed.
  QAudioDecoder decoder;
  QAudioFormat wanted;
  wanted.setSampleRate(kRecogniserRate);
  wanted.setChannelCount(1);
  wanted.setSampleFormat(QAudioFormat::Int16);
  decoder.setAudioFormat(wanted);
  decoder.setSource(QUrl::fromLocalFile(file.fileName()));
  QVector<double> mono;
  int rate = 0;
  bool mixed = false;
  Completer<bool> done;
  // Captures by reference: these locals live in the coroutine's frame throughout the wait, and the
  // decoder is stopped before the results are read. Each buffer's own format is used, whatever
  // format was requested.
  QObject::connect(&decoder, &QAudioDecoder::bufferReady, &decoder, [&] {
    const QAudioBuffer buffer = decoder.read();
    const QAudioFormat format = buffer.format();
    const int channels = format.channelCount();
    const int width = format.bytesPerSample();
    if (!buffer.isValid() || channels < 1 || width < 1) return;
    // The resampler takes one rate for the whole recording, so a change of rate between buffers
    // makes the result unusable.
    if (rate != 0 && rate != format.sampleRate()) mixed = true;
    rate = format.sampleRate();
    const auto* data = buffer.constData<char>();
    for (qsizetype f = 0; f < buffer.frameCount(); ++f) {
      double sum = 0;
      for (int c = 0; c < channels; ++c)
        sum += format.normalizedSampleValue(data + (f * channels + c) * width);
      // Normalised samples run from -1 to 1 and are scaled to the 16-bit range the resampler
      // expects: 0.5 becomes 16383.5.
      mono.append(sum / channels * 32767.0);
    }
  });
  QObject::connect(&decoder, &QAudioDecoder::finished, &decoder,
                   [done]() mutable { done.complete(true); });
  QObject::connect(&decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), &decoder,
                   [done](QAudioDecoder::Error) mutable { done.complete(false); });
  decoder.start();
  bool finished = false;
  try {
    // Whatever the wait throws, a timeout included, counts as not finished, so the caller gets
    // nullopt instead of an exception.
    auto waiting = withTimeout(done.task(), kDecodeLimit);
    finished = co_await std::move(waiting);
  } catch (...) {
    finished = false;
  }
  decoder.stop();
  if (!finished || mixed || mono.isEmpty()) co_return std::nullopt;
  co_return resampledForRecogniser(mono, rate);
}

// Looks for the same three model paths that recogniseOffline opens, so a change to one needs the
// other. A build without PocketSphinx always answers false.
bool offlineRecogniserAvailable(const SpeechSettings& settings) {
#ifdef MAROVINE_HAS_POCKETSPHINX
  const QString folder = settings.modelFolder;
  return QFileInfo::exists(folder + QStringLiteral("/en-us/mdef")) &&
         QFileInfo::exists(folder + QStringLiteral("/en-us.lm.bin")) &&
         QFileInfo::exists(folder + QStringLiteral("/cmudict-en-us.dict"));
#else
  Q_UNUSED(settings)
  return false;
#endif
}

QString recogniseOffline(const QVector<qint16>& samples, const SpeechSettings& settings) {
#ifdef MAROVINE_HAS_POCKETSPHINX
  // The paths stay in named byte arrays because the configuration call takes bare pointers into
  // them.
  const QByteArray hmm = (settings.modelFolder + QStringLiteral("/en-us")).toLocal8Bit();
  const QByteArray lm = (settings.modelFolder + QStringLiteral("/en-us.lm.bin")).toLocal8Bit();
  const QByteArray dict =
      (settings.modelFolder + QStringLiteral("/cmudict-en-us.dict")).toLocal8Bit();
  cmd_ln_t* config =
      cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                  dict.constData(), "-logfn", "/dev/null", nullptr);
  if (!config) throw unavailable(QStringLiteral("the recogniser's model does not load"));
  ps_decoder_t* decoder = ps_init(config);
  if (!decoder) {
    cmd_ln_free_r(config);
    throw unavailable(QStringLiteral("the recogniser's model does not load"));
  }
  QString text;
  if (ps_start_utt(decoder) >= 0) {
    // The whole recording goes in as one complete utterance, with the search running during the
    // call.
    ps_process_raw(decoder, samples.constData(), static_cast<size_t>(samples.size()), FALSE, TRUE);
    ps_end_utt(decoder);
    int32 score = 0;
    // The hypothesis is null when nothing was recognised, leaving the text empty. It belongs to
    // the decoder, so it is copied before ps_free.
    if (const char* heard = ps_get_hyp(decoder, &score)) text = QString::fromUtf8(heard).trimmed();
  }
  // Reached also when the utterance did not start, so the decoder and its configuration are
  // released either way.
  ps_free(decoder);
  cmd_ln_free_r(config);
  return text;
#else
  Q_UNUSED(samples)
  Q_UNUSED(settings)
  throw unavailable(QStringLiteral("no recogniser is installed on this backend"));
#endif
}

void registerTranscriptionSteps(FunctionHost& host, const QString& backendFile,
                                SpeechSettings settings) {
  auto files = std::make_shared<FileStore>(backendFile, FileStore::Rights::Backend);
  auto network = std::make_shared<QNetworkAccessManager>();
  host.registerStep(
      QStringLiteral("transcribeChatAudio"), [files, network, settings](CallContext c, QVariant d) {
        // The coroutine takes everything by value, so a running call keeps its own references to
        // the store and the network manager across suspensions.
        return transcribeChatAudio(std::move(c), std::move(d), files, network, settings);
      });
}

}  // namespace mrv::backend
