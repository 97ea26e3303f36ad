#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVector>
#include <cmath>
#include <numbers>

#include "support/temp_workspace.h"

namespace mrv::test {

// A microphone the machine really has: a private sound server whose default source hears a
// steady tone, played into a null sink whose monitor is remapped as that source.
class SoundServer {
 public:
  static constexpr int kToneHz = 440;
  static constexpr int kToneRate = 44'100;

  explicit SoundServer(const test::TempWorkspace& workspace) {
    const QString server = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    const QString player = QStandardPaths::findExecutable(QStringLiteral("pacat"));
    const QString control = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    if (server.isEmpty() || player.isEmpty() || control.isEmpty()) return;
    const QString runtime = workspace.path(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    m_env.insert(QStringLiteral("HOME"), workspace.path(QStringLiteral("home")));
    m_server.setProcessEnvironment(m_env);
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.start(
        server, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                 QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disable-shm=yes"),
                 QStringLiteral("--log-level=error"), QStringLiteral("-L"),
                 QStringLiteral("module-native-protocol-unix"), QStringLiteral("-L"),
                 QStringLiteral("module-null-sink sink_name=tone rate=44100"), QStringLiteral("-L"),
                 QStringLiteral("module-remap-source master=tone.monitor source_name=mic")});
    const QString socket = runtime + QStringLiteral("/pulse/native");
    if (!QTest::qWaitFor([&] { return QFile::exists(socket); }, 10'000)) return;
    m_env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);

    QProcess setDefault;
    setDefault.setProcessEnvironment(m_env);
    setDefault.start(control, {QStringLiteral("set-default-source"), QStringLiteral("mic")});
    if (!setDefault.waitForFinished(10'000) || setDefault.exitCode() != 0) return;

    // A minute of tone, more than the takes need with their start-ups. Played with a short latency:
    // a null sink left to itself renders two seconds at a time, and a recording that joins its
    // monitor hears nothing until the next block.
    const QString tone = workspace.path(QStringLiteral("tone.raw"));
    QFile file(tone);
    if (!file.open(QIODevice::WriteOnly)) return;
    QVector<qint16> pcm(60 * kToneRate);
    for (qsizetype i = 0; i < pcm.size(); ++i)
      pcm[i] = qint16(12'000 * std::sin(2 * std::numbers::pi * kToneHz * double(i) / kToneRate));
    file.write(reinterpret_cast<const char*>(pcm.constData()), pcm.size() * 2);
    file.close();
    m_tone.setProcessEnvironment(m_env);
    m_tone.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_tone.start(player,
                 {QStringLiteral("--playback"), QStringLiteral("--device=tone"),
                  QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                  QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20"), tone});
    // Playing once the sink has its input.
    m_ready = QTest::qWaitFor(
        [&] {
          QProcess list;
          list.setProcessEnvironment(m_env);
          list.start(control, {QStringLiteral("list"), QStringLiteral("short"),
                               QStringLiteral("sink-inputs")});
          return list.waitForFinished(5'000) && !list.readAllStandardOutput().trimmed().isEmpty();
        },
        10'000);
  }
  ~SoundServer() {
    for (QProcess* process : {&m_tone, &m_server}) {
      process->kill();
      process->waitForFinished(5'000);
    }
  }

  bool ready() const { return m_ready; }
  // Where a program finds this server.
  QProcessEnvironment environment() const { return m_env; }

 private:
  QProcessEnvironment m_env;
  QProcess m_server;
  QProcess m_tone;
  bool m_ready = false;
};

}  // namespace mrv::test
