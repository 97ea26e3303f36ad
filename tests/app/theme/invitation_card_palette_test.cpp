/*
 * Checks how card colour keys are given to activities: valid stored keys stay, and the rest are
 * spread over the least used keys. The palette keeps its assignments between calls, so
 * assignForList sets the state that keyOf and pickForNew then read. That state outlives a test,
 * which is why the fixture clears it.
 */
#include "app/components/invitation_card/invitation_card_palette.h"

#include <gtest/gtest.h>

#include <QSet>

#include "app/models/activity.h"

namespace mrv {
namespace {

using models::Activity;
using platform::store::DateTime;

// Activities a1, a2, ... created in that order, with the given stored keys ("" for none).
QList<Activity> listOf(const QStringList& stored) {
  QList<Activity> out;
  for (qsizetype i = 0; i < stored.size(); ++i) {
    Activity a{.uid = "host",
               .name = "A",
               .createdAt = DateTime::fromMicros(i * 1000, true),
               .age = 30,
               .gender = models::Gender::female};
    a.id = QStringLiteral("a%1").arg(i + 1);
    // An empty entry leaves cardColor unset instead of storing an empty key.
    if (!stored[i].isEmpty()) a.cardColor = stored[i];
    out.append(a);
  }
  return out;
}

QStringList keysOf(const QList<Activity>& list) {
  QStringList out;
  // "-" marks an activity without a key, so a missing one shows up in the compared lists.
  for (const Activity& a : list) out.append(InvitationCardPalette::keyOf(a).value_or("-"));
  return out;
}

class InvitationCardPaletteTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has ended the test early, so the next test starts with nothing
  // assigned.
  ~InvitationCardPaletteTest() override { InvitationCardPalette::assignForList({}); }
};

TEST_F(InvitationCardPaletteTest, ListsAreSpreadOverTheLeastUsedKeys) {
  struct Row {
    const char* what;
    QStringList stored;
    QStringList expected;
  };
  // Eight activities for seven keys, so the last one starts again at yellow. In the second row
  // green already counts two, so the seven others take the six unused keys and then yellow, used
  // once, before green.
  const QStringList none(8, QString());
  const QList<Row> rows = {
      {"none stored",
       none,
       {"yellow", "green", "orange", "pink", "aqua", "blue", "violet", "yellow"}},
      {"two store green",
       QStringList{"green", "green"} + QStringList(7, QString()),
       {"green", "green", "yellow", "orange", "pink", "aqua", "blue", "violet", "yellow"}},
      {"only exact keys count", {"Blue", "red", ""}, {"yellow", "green", "orange"}},
  };
  for (const Row& row : rows) {
    // Rows reuse the ids a1, a2 and so on; without clearing, they would keep the keys of the row
    // before.
    InvitationCardPalette::assignForList({});
    const QList<Activity> list = listOf(row.stored);
    InvitationCardPalette::assignForList(list);
    EXPECT_EQ(keysOf(list), row.expected) << row.what;
  }
  QList<Activity> noId = listOf({""});
  noId[0].id.reset();
  InvitationCardPalette::assignForList(noId);
  EXPECT_EQ(InvitationCardPalette::keyOf(noId[0]), std::nullopt) << "skipped";
}

TEST_F(InvitationCardPaletteTest, AnActivityKeepsItsKeyWhileNobodyElseHoldsIt) {
  QList<Activity> list = listOf({"", "", "", "", "", ""});
  InvitationCardPalette::assignForList(list);
  ASSERT_EQ(keysOf(list).at(5), "blue");
  // a6 keeps blue though yellow is free now...
  const QList<Activity> later = list.mid(5);
  InvitationCardPalette::assignForList(later);
  EXPECT_EQ(keysOf(later), QStringList{"blue"});
  // ...unless a stored blue takes it first.
  QList<Activity> taken = listOf({"blue"});
  // listOf names it a1, the id that held yellow in the first list; a new id makes it an activity
  // not seen before.
  taken[0].id = "other";
  taken.append(later);
  InvitationCardPalette::assignForList(taken);
  EXPECT_EQ(keysOf(taken), (QStringList{"blue", "yellow"}));
}

TEST_F(InvitationCardPaletteTest, ANewActivityGetsOneOfTheLeastUsedKeys) {
  QSet<QString> seen;
  // With seven equally likely keys, the chance that 400 picks miss one is about 1 in 10^26.
  for (int i = 0; i < 400; ++i) seen.insert(InvitationCardPalette::pickForNew());
  EXPECT_EQ(seen.size(), 7) << "any key while no list was shown";
  InvitationCardPalette::assignForList(
      listOf({"yellow", "green", "orange", "pink", "aqua", "blue"}));
  // Six keys are used once and violet not at all, so one candidate is left and a random pick has
  // no choice.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(InvitationCardPalette::pickForNew(), "violet");
  EXPECT_EQ(InvitationCardPalette::colorOf("violet"), QColor::fromRgba(0xFF921CC4));
  EXPECT_FALSE(InvitationCardPalette::colorOf("Violet").isValid());
}

}  // namespace
}  // namespace mrv
