#include <gtest/gtest.h>

#include <QList>

#include "app/models/time_zone.h"
#include "app/utils/date_pattern.h"

namespace mrv::test {
namespace {

using models::test::utcAt;

struct PatternRow {
  const char* pattern;
  platform::store::DateTime at;
  const char* expected;
};

TEST(DatePatternTest, PatternsWithEnglishNames) {
  const auto friday = utcAt(2024, 1, 5, 19, 5, 9);
  const QList<PatternRow> rows = {
      {"EEE, MMM d, hh:mm", friday, "Fri, Jan 5, 07:05"},
      {"a", friday, "PM"},
      {"EEE, MMM d, hh:mm a", friday, "Fri, Jan 5, 07:05 PM"},
      {"EEE, MMM d, yyyy", friday, "Fri, Jan 5, 2024"},
      {"EEE, MMM d . yyyy", friday, "Fri, Jan 5 . 2024"},
      {"hh:mm a", utcAt(2024, 1, 5, 0, 10), "12:10 AM"},
      {"hh:mm a", utcAt(2024, 1, 5, 12, 0), "12:00 PM"},
      {"EEE KK:mm a", utcAt(2024, 1, 5, 12, 30), "Fri 00:30 PM"},
      {"EEE KK:mm a", utcAt(2024, 1, 7, 23, 59), "Sun 11:59 PM"},
      {"EEEE d MMMM yy", utcAt(2024, 9, 30), "Monday 30 September 24"},
      {"HH:mm:ss, h, k, dd/MM", utcAt(2024, 3, 4, 0, 7, 3), "00:07:03, 12, 24, 04/03"},
      {"'at' h 'o''clock' ''", utcAt(2024, 1, 1, 15), "at 3 o'clock '"},
  };
  for (const PatternRow& row : rows) {
    EXPECT_EQ(formatDatePattern(row.at, QString::fromLatin1(row.pattern)),
              QString::fromUtf8(row.expected))
        << row.pattern;
  }
}

TEST(DatePatternTest, ShowsTheDateTimeInItsOwnZone) {
  const models::test::ScopedTimeZone zone("JST-9");
  const auto at = utcAt(2024, 1, 5, 19, 5);
  EXPECT_EQ(formatDatePattern(at, u"EEE hh:mm a"), "Fri 07:05 PM") << "a UTC value shows UTC";
  EXPECT_EQ(formatDatePattern(at.toLocal(), u"EEE hh:mm a"), "Sat 04:05 AM")
      << "a local value shows local time";
}

}  // namespace
}  // namespace mrv::test
