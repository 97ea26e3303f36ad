#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>
#include <optional>

#include "backend/helper_process.h"
#include "platform/audio/voice_audio.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::platform::audio {
namespace {

constexpr auto kRecordingEnv = "MAROVINE_TEST_RECORDING";
constexpr int kHeldMs = 2'500;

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

// A microphone the machine really has: a private sound server whose one source plays a tone. The
// recording runs in a process of its own, as the program does (GStreamer reads its encoders once
// per process), for a few seconds of real time.
TEST(VoiceRecorderTest, RecordsAacFromARealAudioInput) {
  const QString server = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
  if (server.isEmpty()) GTEST_SKIP() << "no sound server on this machine";
  test::TempWorkspace workspace;
  const QString runtime = workspace.path(QStringLiteral("run"));
  QDir().mkpath(runtime);
  QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcess sound;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  env.insert(QStringLiteral("HOME"), workspace.path(QStringLiteral("home")));
  sound.setProcessEnvironment(env);
  sound.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  sound.start(server, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                       QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disable-shm=yes"),
                       QStringLiteral("--log-level=error"), QStringLiteral("-L"),
                       QStringLiteral("module-native-protocol-unix"), QStringLiteral("-L"),
                       QStringLiteral("module-sine-source rate=44100 frequency=440"),
                       QStringLiteral("-L"), QStringLiteral("module-null-sink")});
  const QString socket = runtime + QStringLiteral("/pulse/native");
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket); }, 10000));

  const QString file = workspace.path(QStringLiteral("audio_1.m4a"));
  env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);
  env.insert(QString::fromLatin1(kRecordingEnv), file);
  env.remove(QStringLiteral("GST_PLUGIN_FEATURE_RANK"));
  backend::test::Helper recording(
      QCoreApplication::applicationFilePath(),
      {QStringLiteral("--gtest_also_run_disabled_tests"),
       QStringLiteral("--gtest_filter=VoiceRecorderTest.DISABLED_RecordingPeer")},
      env);
  const QString recorded = recording.waitForLine(QStringLiteral("recorded"), 40000);
  EXPECT_TRUE(recording.waitForExit(20000)) << recording.lines().join('\n').toStdString();
  sound.kill();
  sound.waitForFinished(5000);

  ASSERT_FALSE(recorded.isEmpty()) << recording.lines().join('\n').toStdString();
  QFile written(file);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const auto audio = readMp4Audio(written.readAll());
  ASSERT_TRUE(audio) << "an MP4 audio file";
  EXPECT_EQ(audio->objectType, 0x40) << "AAC, not the MP3 a recorder picks when left to itself";
  EXPECT_EQ(audio->sampleRate, 44100);
  EXPECT_EQ(audio->channels, 2);
}

// The recording side of the test above, in its own process.
TEST(VoiceRecorderTest, DISABLED_RecordingPeer) {
  const QString path = qEnvironmentVariable(kRecordingEnv);
  if (path.isEmpty()) GTEST_SKIP();
  allowAacEncoder();
  const auto recorder = makeQtVoiceRecorder();
  test::await(recorder->start(path, RecordingSettings{}));
  ASSERT_TRUE(recorder->isRecording());
  QTest::qWait(kHeldMs);  // a microphone hears in real time
  const std::optional<QString> file = test::await(recorder->stop());
  ASSERT_TRUE(file);
  std::printf("recorded %s\n", qPrintable(*file));
  std::fflush(stdout);
}

}  // namespace
}  // namespace mrv::platform::audio
