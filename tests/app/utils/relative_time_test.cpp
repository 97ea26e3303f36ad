/*
 * Checks that relativeTimeText words the age of a moment in its largest whole unit, in the
 * language of the given locale.
 */
#include <gtest/gtest.h>

#include "app/utils/relative_time.h"

namespace mrv::test {
namespace {

// Times are counted in microseconds, so a second is a million.
constexpr qint64 kSecond = 1'000'000;
constexpr qint64 kNow = 1'700'000'000 * kSecond;

TEST(RelativeTimeTest, TheLargestWholeUnitInTheGivenLanguage) {
  const struct {
    qint64 ago;
    const char* locale;
    const char* expected;
  } rows[] = {
      {30 * kSecond, "en_US", "now"},
      {-3600 * kSecond, "en_US", "now"},  // a clock ahead of ours
      {60 * kSecond, "en_US", "1 minute ago"},
      {(2 * 3600 + 59 * 60) * kSecond, "en_US", "2 hours ago"},
      {3 * 86400 * kSecond, "en_US", "3 days ago"},
      {400 * 86400 * kSecond, "en_US", "1 year ago"},
      {5 * 60 * kSecond, "de_DE", "vor 5 Minuten"},
      {3 * 3600 * kSecond, "zh_CN", "3小时前"},
      {2 * 86400 * kSecond, "ja", "2 日前"},
  };
  for (const auto& row : rows) {
    // Units are cut, not rounded: 2 hours 59 minutes stays "2 hours ago". A negative age puts the
    // moment in the future.
    EXPECT_EQ(relativeTimeText(kNow - row.ago, kNow, QString::fromLatin1(row.locale)),
              QString::fromUtf8(row.expected))
        << row.locale << " " << row.ago;
  }
}

}  // namespace
}  // namespace mrv::test
