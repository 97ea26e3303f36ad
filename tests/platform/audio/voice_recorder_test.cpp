#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <optional>

#include "backend/helper_process.h"
#include "backend/steps/transcription_steps.h"
#include "engine/error.h"
#include "platform/audio/voice_audio.h"
#include "support/sound_server.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::platform::audio {
namespace {

// The folder the recording peer writes its takes into.
constexpr auto kRecordingEnv = "MAROVINE_TEST_RECORDING";
constexpr int kTakes = 3;
constexpr qint64 kHeldMs = 3'000;
constexpr int kToneHz = test::SoundServer::kToneHz;
// What a take may differ from the time the control was held: the sound server's buffers.
constexpr qint64 kLengthSlackMs = 300;

// What an MP4 audio file holds in its first audio track's sample entry.
struct Mp4Audio {
  int objectType = 0;  // 0x40: MPEG-4 audio (AAC); 0x6B: MP3
  int channels = 0;
  int sampleRate = 0;
};

// Reads a descriptor length of the ES descriptor box: up to four bytes of seven bits.
int descriptorLength(const QByteArray& bytes, qsizetype& at) {
  int length = 0;
  for (int i = 0; i < 4 && at < bytes.size(); ++i) {
    const auto b = static_cast<uchar>(bytes[at++]);
    length = (length << 7) | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  return length;
}

std::optional<Mp4Audio> readMp4Audio(const QByteArray& bytes) {
  const auto byteAt = [&](qsizetype at) {
    return at < bytes.size() ? static_cast<uchar>(bytes[at]) : uchar(0);
  };
  if (bytes.mid(4, 4) != "ftyp") return std::nullopt;
  const qsizetype entry = bytes.indexOf("mp4a");
  const qsizetype esds = bytes.indexOf("esds", entry);
  if (entry < 0 || esds < 0 || entry + 32 > bytes.size()) return std::nullopt;
  Mp4Audio audio;
  // After the type: 6 reserved, the reference index, 8 reserved, then channels and the rate.
  audio.channels = qFromBigEndian<quint16>(bytes.constData() + entry + 4 + 16);
  audio.sampleRate = qFromBigEndian<quint16>(bytes.constData() + entry + 4 + 24);
  qsizetype at = esds + 4 + 4;  // the type, then version and flags
  if (byteAt(at++) != 0x03) return std::nullopt;
  descriptorLength(bytes, at);
  at += 2;  // the stream id
  const auto flags = byteAt(at++);
  if (flags & 0x80) at += 2;
  if (flags & 0x40) at += 1 + byteAt(at);
  if (flags & 0x20) at += 2;
  if (byteAt(at++) != 0x04) return std::nullopt;
  descriptorLength(bytes, at);
  audio.objectType = byteAt(at);
  return audio;
}

// The pitch of a tone: the rate over the usual distance between its upward swings through zero,
// each counted once it has gone clearly below and then clearly above. Silence counts nothing,
// and a gap (the tone's player starved on a busy machine) is one long distance that is left out.
double toneHz(const QVector<qint16>& samples, int rate) {
  constexpr int kClearly = 1'000;
  QList<qsizetype> distances;
  qsizetype last = -1;
  bool below = false;
  for (qsizetype i = 0; i < samples.size(); ++i) {
    if (samples[i] < -kClearly) below = true;
    if (below && samples[i] > kClearly) {
      if (last >= 0) distances.append(i - last);
      last = i;
      below = false;
    }
  }
  if (distances.isEmpty()) return 0.0;
  QList<qsizetype> sorted = distances;
  std::sort(sorted.begin(), sorted.end());
  const qsizetype median = sorted[sorted.size() / 2];
  double sum = 0;
  int counted = 0;
  for (const qsizetype d : distances) {
    if (2 * d < median || 2 * d > 3 * median) continue;
    sum += double(d);
    ++counted;
  }
  return rate * counted / sum;
}

// Runs the recording peer (below) in a process of its own, so that it meets the sound server and
// the GStreamer plug-ins of `env` from its start.
backend::test::Helper recordingPeer(QProcessEnvironment env, const QString& folder) {
  env.insert(QString::fromLatin1(kRecordingEnv), folder);
  return backend::test::Helper(
      QCoreApplication::applicationFilePath(),
      {QStringLiteral("--gtest_also_run_disabled_tests"),
       QStringLiteral("--gtest_filter=VoiceRecorderTest.DISABLED_RecordingPeer")},
      env);
}

// Take after take, the file holds the whole time the control was held, as AAC in MP4 that the
// backend's decoder (the transcription's) reads back as the tone the microphone heard; a tap
// gives a file too.
TEST(VoiceRecorderTest, EveryTakeHoldsTheWholeTimeHeld) {
  test::TempWorkspace workspace;
  const test::SoundServer sound(workspace);
  if (!sound.ready()) GTEST_SKIP() << "no private sound server on this machine";
  auto recording = recordingPeer(sound.environment(), workspace.root());
  struct Take {
    QString file;
    qint64 heldMs = 0;
  };
  QList<Take> takes;
  for (int i = 0; i < kTakes; ++i) {
    const QString line = recording.waitForLine(QStringLiteral("recorded "), 60'000);
    ASSERT_FALSE(line.isEmpty()) << recording.lines().join('\n').toStdString();
    const QStringList words = line.split(' ');
    takes.append({words.mid(2).join(' '), words.value(1).toLongLong()});
  }
  const QString tapped = recording.waitForLine(QStringLiteral("tapped "), 60'000);
  EXPECT_TRUE(recording.waitForExit(20'000)) << recording.lines().join('\n').toStdString();

  const auto players = makeQtVoicePlayers();
  for (const Take& take : takes) {
    SCOPED_TRACE(take.file.toStdString());
    QFile written(take.file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    const auto audio = readMp4Audio(bytes);
    ASSERT_TRUE(audio) << "an MP4 audio file";
    EXPECT_EQ(audio->objectType, 0x40) << "AAC";
    EXPECT_EQ(audio->sampleRate, 44'100);
    EXPECT_EQ(audio->channels, 2);

    // The length the room measures a recording by before it sends it.
    const auto length = test::TaskHelpers::run(players->durationOf(take.file));
    ASSERT_TRUE(length);
    EXPECT_NEAR(double(length->count()), double(take.heldMs), kLengthSlackMs);

    const auto samples = test::await(backend::audioAs16kMono(bytes), 30'000);
    ASSERT_TRUE(samples);
    EXPECT_NEAR(samples->size() / 16.0, double(take.heldMs), kLengthSlackMs);
    EXPECT_NEAR(toneHz(*samples, 16'000), kToneHz, kToneHz * 0.05);
  }

  // A tap gives a file that the room finds too short to send, rather than no file, which the
  // room would report as a failure.
  ASSERT_FALSE(tapped.isEmpty()) << recording.lines().join('\n').toStdString();
  const auto tapLength = test::TaskHelpers::run(players->durationOf(tapped.mid(7)));
  ASSERT_TRUE(tapLength);
  EXPECT_LT(tapLength->count(), 2'000);
}

// A machine without a microphone, or without the encoder's plug-ins, refuses the recording at its
// start and leaves no file behind.
TEST(VoiceRecorderTest, WithoutMicrophoneOrEncoderNothingStarts) {
  test::TempWorkspace workspace;
  const test::SoundServer sound(workspace);
  if (!sound.ready()) GTEST_SKIP() << "no private sound server on this machine";
  const QString noPlugins = workspace.path(QStringLiteral("no-plugins"));
  QDir().mkpath(noPlugins);
  const struct {
    const char* name;
    QList<std::pair<QString, QString>> env;
    const char* refusal;
  } cases[] = {
      {"no sound server",
       {{QStringLiteral("PULSE_SERVER"),
         QStringLiteral("unix:") + workspace.path(QStringLiteral("none"))}},
       "no microphone"},
      {"no GStreamer plug-ins",
       {{QStringLiteral("GST_PLUGIN_SYSTEM_PATH_1_0"), noPlugins},
        {QStringLiteral("GST_PLUGIN_PATH_1_0"), noPlugins},
        {QStringLiteral("GST_REGISTRY_1_0"), workspace.path(QStringLiteral("registry.bin"))}},
       "the voice encoder cannot be built"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString folder = workspace.path(QString::fromLatin1(c.name).replace(' ', '-'));
    QDir().mkpath(folder);
    QProcessEnvironment env = sound.environment();
    for (const auto& [key, value] : c.env) env.insert(key, value);
    auto recording = recordingPeer(env, folder);
    const QString line = recording.waitForLine(QStringLiteral("refused "), 60'000);
    EXPECT_TRUE(line.contains(QLatin1String(c.refusal)))
        << recording.lines().join('\n').toStdString();
    EXPECT_TRUE(recording.waitForExit(20'000));
    EXPECT_TRUE(QDir(folder).isEmpty()) << "no file is left";
  }
}

// The recording side of the tests above, in its own process: takes held for a few seconds of
// real time each (a microphone hears in real time) and a tap, or the refusal of the first take.
TEST(VoiceRecorderTest, DISABLED_RecordingPeer) {
  const QString folder = qEnvironmentVariable(kRecordingEnv);
  if (folder.isEmpty()) GTEST_SKIP();
  const auto recorder = makeQtVoiceRecorder();
  for (int take = 1; take <= kTakes; ++take) {
    const QString path = QDir(folder).filePath(QStringLiteral("audio_%1.m4a").arg(take));
    try {
      test::await(recorder->start(path, RecordingSettings{}), 30'000);
    } catch (const Error& e) {
      std::printf("refused %s\n", qPrintable(e.message()));
      std::fflush(stdout);
      return;
    }
    ASSERT_TRUE(recorder->isRecording());
    QElapsedTimer held;
    held.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.elapsed() >= kHeldMs; }, 4 * kHeldMs));
    const qint64 heldMs = held.elapsed();
    const std::optional<QString> file = test::await(recorder->stop(), 30'000);
    ASSERT_TRUE(file);
    EXPECT_FALSE(recorder->isRecording());
    std::printf("recorded %lld %s\n", static_cast<long long>(heldMs), qPrintable(*file));
    std::fflush(stdout);
  }
  // A tap: released as soon as the microphone is open.
  const QString tap = QDir(folder).filePath(QStringLiteral("audio_tap.m4a"));
  test::await(recorder->start(tap, RecordingSettings{}), 30'000);
  const std::optional<QString> tapped = test::await(recorder->stop(), 30'000);
  ASSERT_TRUE(tapped) << "a tap is a short recording, not a failure";
  std::printf("tapped %s\n", qPrintable(*tapped));
  std::fflush(stdout);
}

}  // namespace
}  // namespace mrv::platform::audio
