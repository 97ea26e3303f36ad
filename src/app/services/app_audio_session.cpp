#include "app/services/app_audio_session.h"

#include <QDebug>

#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/audio/audio_session.h"

namespace mrv {

namespace {

using platform::audio::AudioContext;
using platform::audio::AudioSession;

bool g_exclusiveActive = false;

// Without a platform audio session there is no process-wide context to set: that is the normal
// case on the desktop, not a failure worth a log line.
QCoro::Task<> setContext(AudioContext context) {
  auto& registry = PluginRegistry::instance();
  if (!registry.has<AudioSession>()) co_return;
  const auto session = registry.get<AudioSession>();
  co_await session->setAudioContext(context);
}

}  // namespace

bool AppAudioSession::exclusiveActive() {
  return g_exclusiveActive;
}

QCoro::Task<> AppAudioSession::beginExclusive() {
  if (g_exclusiveActive) co_return;
  // Set before the first wait, so an overlapping call switches nothing a second time.
  g_exclusiveActive = true;
  try {
    auto set = setContext(AudioContext::playback());
    co_await std::move(set);
  } catch (...) {
    qDebug().noquote() << QStringLiteral("AppAudioSession beginExclusive: ") +
                              describeException(std::current_exception());
  }
  auto announce =
      invokeQuietly(QStringLiteral("setExclusive"), {{QStringLiteral("exclusive"), true}});
  co_await std::move(announce);
}

QCoro::Task<> AppAudioSession::endExclusive() {
  if (!g_exclusiveActive) co_return;
  auto announce =
      invokeQuietly(QStringLiteral("setExclusive"), {{QStringLiteral("exclusive"), false}});
  co_await std::move(announce);
  auto idle = configureIdle();
  co_await std::move(idle);
}

QCoro::Task<> AppAudioSession::configureIdle() {
  try {
    auto set = setContext(AudioContext::idle());
    co_await std::move(set);
  } catch (...) {
    qDebug().noquote() << QStringLiteral("AppAudioSession set idle context: ") +
                              describeException(std::current_exception());
  }
  auto restore = invokeQuietly(QStringLiteral("restoreMixing"));
  co_await std::move(restore);
  g_exclusiveActive = false;
}

QCoro::Task<> AppAudioSession::prepareForSilentVideo() {
  co_return;
}

QCoro::Task<> AppAudioSession::invokeQuietly(QString method, QVariantMap arguments) {
  try {
    const auto session = PluginRegistry::instance().get<AudioSession>();
    auto call = session->invoke(method, arguments);
    co_await std::move(call);
  } catch (const Error& error) {
    // The usual case: nothing on the platform's side answers the channel.
    if (error.code() == QLatin1String(errc::kUnimplemented)) co_return;
    qDebug().noquote() << QStringLiteral("AppAudioSession ") + method + QStringLiteral(": ") +
                              describeException(std::current_exception());
  } catch (...) {
    qDebug().noquote() << QStringLiteral("AppAudioSession ") + method + QStringLiteral(": ") +
                              describeException(std::current_exception());
  }
}

}  // namespace mrv
