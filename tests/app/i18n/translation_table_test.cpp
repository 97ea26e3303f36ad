/*
 * Checks the ordered table of key and text that the translations are made of: reading it from
 * JSON, refusing other data, and laying one table over another. Key order is part of the contract
 * and is compared in full.
 */
#include <gtest/gtest.h>

#include "app/i18n/translation_table.h"

namespace mrv {
namespace {

TEST(TranslationTableTest, ReadsTextsInTheOrderOfTheData) {
  const auto table = TranslationTable::fromJson(R"({
    "zeta": "Z",
    "alpha": "A",
    "we\"ird\\key": "quoted \"text\" with : and {braces}",
    "mid": "M"
  })");
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->keys(), (QStringList{"zeta", "alpha", "we\"ird\\key", "mid"}));
  EXPECT_EQ(table->value("we\"ird\\key"), "quoted \"text\" with : and {braces}");
  EXPECT_EQ(table->value("mid"), "M");
}

TEST(TranslationTableTest, RefusesDataThatIsNotAnObjectOfTexts) {
  // In turn: an array, a number as a text, a nested object, and data that breaks off.
  const char* cases[] = {
      R"(["a", "b"])",
      R"({"a": "A", "b": 2})",
      R"({"a": {"nested": "x"}})",
      R"({"a": "A",)",
  };
  for (const char* json : cases) {
    QString error;
    EXPECT_FALSE(TranslationTable::fromJson(json, &error).has_value()) << json;
    EXPECT_FALSE(error.isEmpty()) << json;
  }
}

TEST(TranslationTableTest, AnOverlayReplacesTextsInPlaceAndAppendsNewKeysInItsOrder) {
  TranslationTable base{{"one", "1"}, {"two", "2"}, {"three", "3"}};
  // "two" takes the new text in its old place, while "five" and "four" follow in the overlay's
  // order.
  base.overlay(TranslationTable{{"five", "5"}, {"two", "II"}, {"four", "4"}});
  EXPECT_EQ(base.keys(), (QStringList{"one", "two", "three", "five", "four"}));
  EXPECT_EQ(base.value("two"), "II");
  EXPECT_EQ(base.value("one"), "1");
  // Stops here on null, because the next line dereferences the result.
  ASSERT_NE(base.find("four"), nullptr);
  EXPECT_EQ(*base.find("four"), "4");
  EXPECT_EQ(base.find("six"), nullptr);
}

}  // namespace
}  // namespace mrv
