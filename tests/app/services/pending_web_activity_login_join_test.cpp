/*
 * Exercises two one-shot hand-overs of an activity id. One is kept in preferences under a fixed
 * key and removed by the take; the other is a mark that the service itself holds between calls.
 * Both trim the id and treat a blank one as none.
 */
#include "app/services/pending_web_activity_login_join_service.h"

#include <gtest/gtest.h>

#include "app/look_and_feel_fixture.h"
#include "support/tasks.h"

namespace mrv {
namespace {

using Pending = PendingWebActivityLoginJoinService;

TEST(PendingWebActivityLoginJoin, TheStoredIdIsTakenOnceAndTrimmed) {
  const QString key = QString::fromLatin1(Pending::kPreferenceKey);
  const struct {
    std::optional<QString> stored;
    std::optional<QString> taken;
  } cases[] = {
      {QStringLiteral(" act_1 "), QStringLiteral("act_1")},
      {QStringLiteral("   "), std::nullopt},
      {std::nullopt, std::nullopt},
      // The preferences file is outside input: a kept text naming no single document is dropped.
      {QStringLiteral(" .. "), std::nullopt},
      {QStringLiteral("."), std::nullopt},
      {QStringLiteral("activities/a"), std::nullopt},
      {QString(1501, QLatin1Char('x')), std::nullopt},
      {QStringLiteral("活動🎉نشاط"), QStringLiteral("活動🎉نشاط")},
  };
  for (const auto& c : cases) {
    test::MemoryPreferences prefs;
    if (c.stored) prefs.setString(key, *c.stored);
    // The take answers and clears in one go. The key must be gone even when its text was refused,
    // so a bad value cannot turn up again on the next call.
    EXPECT_EQ(test::await(Pending::takePendingActivityId(prefs)), c.taken);
    EXPECT_FALSE(prefs.containsKey(key)) << "removed whatever it held";
    EXPECT_EQ(test::await(Pending::takePendingActivityId(prefs)), std::nullopt);
  }
  test::MemoryPreferences prefs;
  Pending::rememberForSignIn(prefs, QStringLiteral(" act_2"));
  EXPECT_EQ(prefs.getString(key), QStringLiteral("act_2"));
}

TEST(PendingWebActivityLoginJoin, AMarkOpensTheFormOnceForItsActivityOnly) {
  Pending::markAutoOpenJoinForm(QStringLiteral("first"));
  // There is one mark, so this replaces the first. The failed consumes below leave it in place,
  // and act_1 still matches afterwards, once.
  Pending::markAutoOpenJoinForm(QStringLiteral(" act_1 "));
  EXPECT_FALSE(Pending::consumeAutoOpenJoinForm(QStringLiteral("first"))) << "replaced";
  EXPECT_FALSE(Pending::consumeAutoOpenJoinForm(std::nullopt));
  EXPECT_FALSE(Pending::consumeAutoOpenJoinForm(QStringLiteral("other")));
  EXPECT_TRUE(Pending::consumeAutoOpenJoinForm(QStringLiteral("  act_1")));
  EXPECT_FALSE(Pending::consumeAutoOpenJoinForm(QStringLiteral("act_1")));
  // A blank mark counts as no mark; otherwise it would trim to an empty id and match the empty one
  // asked for here.
  Pending::markAutoOpenJoinForm(QStringLiteral(" "));
  EXPECT_FALSE(Pending::consumeAutoOpenJoinForm(QString()));
}

}  // namespace
}  // namespace mrv
