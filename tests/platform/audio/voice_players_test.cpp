#include <gtest/gtest.h>

#include <QTest>

#include "platform/audio/voice_audio.h"
#include "support/tasks.h"

namespace mrv::platform::audio {
namespace {

constexpr auto kClip = MAROVINE_TEST_FIXTURES_DIR "/audio/spoken.m4a";

// A voice message's length is read by a player of its own, which the backend is still using when
// it tells the length: reading lengths one after another, and letting the backend finish, must
// neither crash nor lose a length.
TEST(QtVoicePlayersTest, LengthsAreReadOneAfterAnother) {
  const auto players = makeQtVoicePlayers();
  for (int read = 0; read < 3; ++read) {
    const auto length = test::TaskHelpers::run(players->durationOf(QString::fromLatin1(kClip)));
    ASSERT_TRUE(length.has_value()) << read;
    EXPECT_GT(length->count(), 2000) << read;
    QTest::qWait(50);
  }
  EXPECT_FALSE(test::TaskHelpers::run(players->durationOf(QStringLiteral("/no/such.m4a"))));
}

}  // namespace
}  // namespace mrv::platform::audio
