/*
 * Drives the exclusive audio switch against a fake platform session and checks which platform
 * calls are made, in what order, and what is logged. The fake is reached through the plug-in
 * registry, so a test must register it before calling the service, or leave it out to try a
 * machine without one. The service's exclusive flag is static and outlives a test, which is why
 * the fixture's destructor returns it to idle. The fake notes each call before it waits or throws,
 * so the lists show attempts, not successes.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <QtGlobal>
#include <optional>

#include "app/services/app_audio_session.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/audio/audio_session.h"
#include "support/log_capture.h"
#include "support/tasks.h"

namespace mrv {
namespace {

using platform::audio::AudioContext;
using platform::audio::AudioSession;

// Records what reaches the platform, in order ("context:playback", "setExclusive:true", ...).
// Setting the context can be made to fail, or to wait until the test releases it.
class FakeAudioSession : public AudioSession {
 public:
  QCoro::Task<> setAudioContext(AudioContext context) override {
    // Whatever differs from the playback context is written as "idle".
    calls << QStringLiteral("context:") + (context == AudioContext::playback()
                                               ? QStringLiteral("playback")
                                               : QStringLiteral("idle"));
    // Once armed with emplace(), this suspends the caller until the test completes it. While
    // `hold` is empty the call goes straight on.
    if (hold) co_await *hold;
    if (contextFailure) throw *contextFailure;
  }
  QCoro::Task<> invoke(QString method, QVariantMap arguments) override {
    // The flag becomes part of the entry, so {exclusive: true} gives "setExclusive:true". A call
    // without that argument is listed by its method name, as "restoreMixing" is.
    calls << (arguments.contains(QStringLiteral("exclusive"))
                  ? method + QStringLiteral(":") +
                        arguments.value(QStringLiteral("exclusive")).toString()
                  : method);
    if (channelFailure) throw *channelFailure;
    // Makes the function a coroutine, so the error above travels in the task and is thrown where
    // the task is awaited.
    co_return;
  }

  QStringList calls;
  std::optional<Error> contextFailure;
  std::optional<Error> channelFailure;
  std::optional<Completer<>> hold;
};

class AppAudioSessionTest : public ::testing::Test {
 protected:
  AppAudioSessionTest() { PluginRegistry::instance().clear(); }
  // A cleanup that throws should stop the run.
  ~AppAudioSessionTest() override {  // NOLINT(bugprone-exception-escape)
    // The flag is process-wide: leave it cleared for the next test.
    PluginRegistry::instance().clear();
    // Runs after the registry is cleared, so a failure or hold scripted in the fake cannot touch
    // this reset.
    test::await(AppAudioSession::configureIdle());
  }
  std::shared_ptr<FakeAudioSession> registerFake() {
    auto fake = std::make_shared<FakeAudioSession>();
    PluginRegistry::instance()
        .registrar(QStringLiteral("audio_session"))
        .provide<AudioSession>(fake);
    return fake;
  }

  test::LogCapture log;
};

TEST_F(AppAudioSessionTest, BeginAndEndSwitchOnceEachAndInTheOrderThePlatformNeeds) {
  const auto platform = registerFake();
  test::await(AppAudioSession::beginExclusive());
  EXPECT_TRUE(AppAudioSession::exclusiveActive());
  test::await(AppAudioSession::beginExclusive());
  test::await(AppAudioSession::endExclusive());
  EXPECT_FALSE(AppAudioSession::exclusiveActive());
  test::await(AppAudioSession::endExclusive());

  // Four service calls give five platform calls: the first begin makes two, the first end makes
  // three, and the repeats make none. On the way out exclusivity is dropped before the context
  // goes idle, and mixing is restored last.
  EXPECT_EQ(platform->calls, QStringList({"context:playback", "setExclusive:true",
                                          "setExclusive:false", "context:idle", "restoreMixing"}));
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
}

TEST_F(AppAudioSessionTest, OverlappingBeginsSwitchOnlyOnce) {
  const auto platform = registerFake();
  // Armed before the first begin, which therefore stops inside setAudioContext with its switch
  // half done.
  platform->hold.emplace();
  auto first = AppAudioSession::beginExclusive();
  auto second = AppAudioSession::beginExclusive();
  // The second begin has to finish while the first is still held. If it went to the platform as
  // well, it would wait on the same hold and this await could not return.
  test::await(std::move(second));
  // Lets the first begin go on to its channel call, which is why "setExclusive:true" follows the
  // context entry.
  platform->hold->complete();
  test::await(std::move(first));

  EXPECT_EQ(platform->calls, QStringList({"context:playback", "setExclusive:true"}));
}

TEST_F(AppAudioSessionTest, WithoutAPlatformSessionEverythingCompletesSilently) {
  test::await(AppAudioSession::prepareForSilentVideo());
  test::await(AppAudioSession::beginExclusive());
  // The flag follows the calls to the service, not the presence of a platform session.
  EXPECT_TRUE(AppAudioSession::exclusiveActive());
  test::await(AppAudioSession::endExclusive());
  EXPECT_FALSE(AppAudioSession::exclusiveActive());
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
}

TEST_F(AppAudioSessionTest, FailuresAreLoggedAndTheSwitchStillHappens) {
  const auto platform = registerFake();
  platform->contextFailure =
      Error(QStringLiteral("unavailable"), QStringLiteral("no output device"));
  platform->channelFailure = Error(QStringLiteral("internal"), QStringLiteral("channel broke"));

  test::await(AppAudioSession::beginExclusive());
  EXPECT_TRUE(AppAudioSession::exclusiveActive());
  test::await(AppAudioSession::endExclusive());
  EXPECT_FALSE(AppAudioSession::exclusiveActive());

  // The same five calls as without failures: one failed step does not stop the steps after it.
  EXPECT_EQ(platform->calls, QStringList({"context:playback", "setExclusive:true",
                                          "setExclusive:false", "context:idle", "restoreMixing"}));
  // One line per failed call: two from the begin and three from the end, each with the code in
  // brackets and then the message.
  EXPECT_EQ(log.lines(), QStringList({
                             "AppAudioSession beginExclusive: [unavailable] no output device",
                             "AppAudioSession setExclusive: [internal] channel broke",
                             "AppAudioSession setExclusive: [internal] channel broke",
                             "AppAudioSession set idle context: [unavailable] no output device",
                             "AppAudioSession restoreMixing: [internal] channel broke",
                         }));
}

TEST_F(AppAudioSessionTest, APlatformThatDoesNotAnswerTheChannelIsNotAFailure) {
  const auto platform = registerFake();
  // Just the channel call reports this error; setting the context still works. The error is
  // swallowed without a log line, unlike the "internal" one in the test above.
  platform->channelFailure = notImplemented();
  test::await(AppAudioSession::beginExclusive());
  test::await(AppAudioSession::endExclusive());
  EXPECT_EQ(platform->calls.size(), 5);
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
}

}  // namespace
}  // namespace mrv
