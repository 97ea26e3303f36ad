#include <gtest/gtest.h>

#include "app/utils/graphemes.h"

namespace mrv {
namespace {

struct Counted {
  const char* name;
  QString text;
  qsizetype graphemes;
};

// What a reader sees as one character is one, however many UTF-16 units it takes.
TEST(GraphemesTest, CountsWhatAReaderSees) {
  const Counted rows[] = {
      {"empty", QString(), 0},
      {"Latin", QStringLiteral("Picnic"), 6},
      {"a letter and a combining accent", QStringLiteral("e\u0301"), 1},
      {"emoji with a skin tone", QStringLiteral("👍🏽"), 1},
      {"a flag of two regional indicators", QStringLiteral("🇯🇵"), 1},
      {"two flags side by side", QStringLiteral("🇯🇵🇫🇷"), 2},
      {"a family joined by zero-width joiners", QStringLiteral("👨‍👩‍👧"), 1},
      {"flags after a family", QStringLiteral("👨‍👩‍👧🇯🇵🇫🇷"), 3},
      {"an odd regional indicator after a flag", QStringLiteral("🇯🇵🇫"), 2},
      {"CJK", QStringLiteral("東京タワー"), 5},
      {"Arabic", QStringLiteral("مرحبا"), 5},
  };
  for (const Counted& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(graphemeCount(row.text), row.graphemes);
  }
  EXPECT_EQ(leadingGraphemes(QStringLiteral("🇯🇵🇫🇷x"), 1), QStringLiteral("🇯🇵"));
  EXPECT_EQ(leadingGraphemes(QStringLiteral("👍🏽ab"), 2), QStringLiteral("👍🏽a"));
  EXPECT_EQ(leadingGraphemes(QStringLiteral("ab"), 5), QStringLiteral("ab"));
}

TEST(GraphemesTest, TheLimitRefusesOnlyWhatGoesPastItsMaximum) {
  GraphemeLimit limit;
  limit.setMaximum(3);
  int pos = 0;
  const auto judged = [&](QString text) { return limit.validate(text, pos); };
  EXPECT_EQ(judged(QString()), QValidator::Acceptable);
  EXPECT_EQ(judged(QStringLiteral("🇯🇵👍🏽東")), QValidator::Acceptable)
      << "three graphemes in eight UTF-16 units";
  EXPECT_EQ(judged(QStringLiteral("🇯🇵👍🏽東x")), QValidator::Invalid);
  EXPECT_EQ(limit.count(QStringLiteral("🇯🇵👍🏽東")), 3);
}

}  // namespace
}  // namespace mrv
