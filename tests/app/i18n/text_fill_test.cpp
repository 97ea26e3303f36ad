/*
 * Checks the two ways of putting values into a translated text: "%s" filled by position and
 * "@name" filled by name. Both are tested as plain functions on rows of text, values and result.
 * They share two rules: a placeholder without a value stays as it is, and an inserted value isn't
 * searched for placeholders again.
 */
#include <gtest/gtest.h>

#include "app/i18n/text_fill.h"

namespace mrv {
namespace {

struct ArgsCase {
  const char* text;
  QStringList args;
  const char* filled;
};

TEST(TextFillTest, PercentSPlaceholdersAreFilledInOrderFromTheArguments) {
  // In the row with the value "%s", the first placeholder becomes a literal "%s" and "hi" still
  // goes to the second one of the original text.
  const ArgsCase cases[] = {
      {"Max %s participants", {"8"}, "Max 8 participants"},
      {"%s of %s", {"2", "7"}, "2 of 7"},
      {"Invite(%s/%s)", {"3"}, "Invite(3/%s)"},  // too few: the rest stay
      {"%s of %s", {"1", "2", "3"}, "1 of 2"},   // too many: the rest are ignored
      {"%s of %s", {}, "%s of %s"},
      {"Widgets", {"x"}, "Widgets"},
      {"%s replied to you: %s", {"%s", "hi"}, "%s replied to you: hi"},  // no second pass
      {"%s%s", {"a", "b"}, "ab"},
      {"100%", {"x"}, "100%"},
  };
  for (const ArgsCase& c : cases) {
    EXPECT_EQ(fillArgs(c.text, c.args), QString::fromUtf8(c.filled)) << c.text;
  }
}

struct ParamsCase {
  const char* text;
  QHash<QString, QString> params;
  const char* filled;
};

TEST(TextFillTest, AtNamePlaceholdersAreFilledByName) {
  // The name is read as far as it goes before it is looked up: "@names" asks for "names", which
  // isn't given, so it stays although "name" is.
  const ParamsCase cases[] = {
      {R"(The event "@name" scheduled for @datetime has been cancelled.)",
       {{"name", "Picnic"}, {"datetime", "May 3"}},
       R"(The event "Picnic" scheduled for May 3 has been cancelled.)"},
      {"@count photos", {{"count", "4"}}, "4 photos"},
      {R"(You have been removed from "@name".)", {}, R"(You have been removed from "@name".)"},
      {R"(Participant "@participant" has leave from "@name".)",
       {{"name", "Hike"}},
       R"(Participant "@participant" has leave from "Hike".)"},  // a missing parameter stays
      {"@Everyone", {{"name", "x"}}, "@Everyone"},
      {"@names and @name", {{"name", "Ann"}}, "@names and Ann"},  // whole names only
      {"@name@name", {{"name", "A"}}, "AA"},
      {"@name @count", {{"name", "@count"}, {"count", "3"}}, "@count 3"},  // no second pass
      {"mail me @ home @", {{"name", "x"}}, "mail me @ home @"},
  };
  for (const ParamsCase& c : cases) {
    EXPECT_EQ(fillParams(c.text, c.params), QString::fromUtf8(c.filled)) << c.text;
  }
}

}  // namespace
}  // namespace mrv
