#include "app/services/app_audio_session.h"

#include <QDebug>

#include "engine/error.h"
#include "platform/audio/audio_session.h"

namespace mrv {

using platform::audio::AudioContext;

AppAudioSession::AppAudioSession(std::shared_ptr<platform::audio::AudioSession> platform)
    : m_platform(std::move(platform)) {}

AppAudioSession::~AppAudioSession() = default;

// Without a platform audio session there is no process-wide context to set: that is the normal
// case on the desktop, not a failure worth a log line.
QCoro::Task<> AppAudioSession::setContext(bool playback) {
  if (!m_platform) co_return;
  auto set =
      m_platform->setAudioContext(playback ? AudioContext::playback() : AudioContext::idle());
  co_await std::move(set);
}

QCoro::Task<> AppAudioSession::beginExclusive() {
  if (m_exclusiveActive) co_return;
  // Set before the first wait, so an overlapping call switches nothing a second time.
  m_exclusiveActive = true;
  try {
    auto set = setContext(true);
    co_await std::move(set);
  } catch (const Error&) {
    qDebug().noquote() << QStringLiteral("AppAudioSession beginExclusive: ") +
                              describeException(std::current_exception());
  }
  auto announce =
      invokeQuietly(QStringLiteral("setExclusive"), {{QStringLiteral("exclusive"), true}});
  co_await std::move(announce);
}

QCoro::Task<> AppAudioSession::endExclusive() {
  if (!m_exclusiveActive) co_return;
  auto announce =
      invokeQuietly(QStringLiteral("setExclusive"), {{QStringLiteral("exclusive"), false}});
  co_await std::move(announce);
  auto idle = configureIdle();
  co_await std::move(idle);
}

QCoro::Task<> AppAudioSession::configureIdle() {
  try {
    auto set = setContext(false);
    co_await std::move(set);
  } catch (const Error&) {
    qDebug().noquote() << QStringLiteral("AppAudioSession set idle context: ") +
                              describeException(std::current_exception());
  }
  auto restore = invokeQuietly(QStringLiteral("restoreMixing"));
  co_await std::move(restore);
  m_exclusiveActive = false;
}

QCoro::Task<> AppAudioSession::prepareForSilentVideo() {
  co_return;
}

QCoro::Task<> AppAudioSession::invokeQuietly(QString method, QVariantMap arguments) {
  // The usual case: nothing on the platform's side answers the channel.
  if (!m_platform) co_return;
  try {
    auto call = m_platform->invoke(method, arguments);
    co_await std::move(call);
  } catch (const Error& error) {
    if (error.code() == QLatin1String(errc::kUnimplemented)) co_return;
    qDebug().noquote() << QStringLiteral("AppAudioSession ") + method + QStringLiteral(": ") +
                              describeException(std::current_exception());
  }
}

}  // namespace mrv
