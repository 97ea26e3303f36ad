/*
 * Checks the small connection components: the lookup from a person's hometown to a country code,
 * the avatar flags, the count and action chips, the profile counters and the venue follow chip.
 * The lookup is a plain table test without a fixture; the rest load QML snippets through
 * ConnectionsTest and read item properties back by object name. Tests that need data write it
 * first with `join` and `edge`, then pick the viewer with `viewAs`, and only then call `show`.
 * Whatever depends on a load or a write is polled with a timeout, because it lands after the call
 * that started it.
 */
#include "app/components/connections/connection_person_list_bits.h"

#include "backend/sqlite_file.h"
#include "connections_fixture.h"

namespace mrv::test {
namespace {

using models::Person;

TEST(HometownCountryCode, TheFirstRuleThatNamesACountryWins) {
  struct Case {
    QStringList hometown;
    QString countryCode;
    QString country;
    std::optional<QString> expected;
  };
  const QList<Case> cases = {
      {{"Berlin, Germany"}, "", "", "DE"},   // the whole entry names it
      {{"Tokyo, JP"}, "", "", "JP"},         // a part after the comma
      {{"  ", "Sverige"}, "", "", "SE"},     // blank entries are skipped
      {{}, "se", "", "SE"},                  // a two-letter code
      {{}, "SWE", "Japan", "JP"},            // three letters are no code: country decides
      {{}, "", "Narnia", std::nullopt},      // a country that names none
      {{"Atlantis"}, "", "", std::nullopt},  // nothing at all
      {{"北京, 中国"}, "", "", "CN"},        // CJK names
  };
  // Each row fills a fresh Person, so a field left empty in one row cannot carry over from the row
  // before.
  for (const Case& c : cases) {
    Person person{.uid = "u"};
    person.hometown = c.hometown;
    person.countryCode = c.countryCode;
    person.country = c.country;
    EXPECT_EQ(hometownCountryCode(person), c.expected) << c.hometown.join('|').toStdString();
  }
}

class ConnectionBitsTest : public ConnectionsTest {};

// Three avatar sizes fix the flag's width, and the overhang is checked as a share of that width. A
// country code of blanks must leave the avatar without a badge, and a code with no picture must
// fall back to the globe.
TEST_F(ConnectionBitsTest, FlagsScaleWithTheAvatarAndOverhangItsCorner) {
  show(R"(Column {
    AvatarCountryFlagStack { objectName: "a48"; size: 48; countryCode: "de"; Rectangle { anchors.fill: parent } }
    AvatarCountryFlagStack { objectName: "a54"; size: 54; countryCode: "de"; Rectangle { anchors.fill: parent } }
    AvatarCountryFlagStack { objectName: "a60"; size: 60; countryCode: "de"; Rectangle { anchors.fill: parent } }
    AvatarCountryFlagStack { objectName: "blank"; size: 60; countryCode: "   "; Rectangle { anchors.fill: parent } }
    HometownCircleFlag { objectName: "f14"; isoCode: "se"; size: 14 }
    HometownCircleFlag { objectName: "f18"; isoCode: "se"; size: 18 }
    HometownCircleFlag { objectName: "nowhere"; isoCode: "zz"; size: 18 }
  })");
  for (const auto& [name, flag] :
       std::vector<std::pair<const char*, double>>{{"a48", 14}, {"a54", 17}, {"a60", 20}}) {
    QQuickItem* stack = item(name);
    // The badge is found by position: it has to be the last child, after the Rectangle that the
    // snippet puts inside the stack.
    QQuickItem* badge = stack->childItems().last();
    EXPECT_DOUBLE_EQ(badge->width(), flag) << name;
    EXPECT_TRUE(badge->isVisible()) << name;
    // The badge sticks out past the avatar's right edge by 15% of its own width: 2.1 for the 14
    // wide flag, 3 for the 20 wide one. The tolerance absorbs floating-point rounding.
    EXPECT_NEAR(badge->x() + badge->width() - stack->width(), 0.15 * flag, 1e-9) << name;
  }
  // Three spaces count as no country. The badge item still exists then and is only hidden, which
  // is why its visibility is tested and not its absence.
  EXPECT_FALSE(item("blank")->childItems().last()->isVisible());
  EXPECT_DOUBLE_EQ(item("f14")->property("border").toDouble(), 1.5);
  EXPECT_DOUBLE_EQ(item("f18")->property("border").toDouble(), 2);
  // A country's packaged picture; a code without one, and no flag service here: the globe.
  ASSERT_TRUE(QTest::qWaitFor([&] { return item("nowhere")->property("showsGlobe").toBool(); }));
  EXPECT_TRUE(findItem(item("nowhere"), "hometownFlagGlobe")->isVisible());
  EXPECT_FALSE(item("f18")->property("showsGlobe").toBool());
  EXPECT_FALSE(findItem(item("f18"), "hometownFlagGlobe")->isVisible());
  grabLightAndDark(*harness, "connections", "flags");
}

// Zero is a real answer and prints as a digit, while a count never set prints an en dash (U+2013),
// so a reader can tell "none" from "not known yet".
TEST_F(ConnectionBitsTest, ACountShowsItsDigitsAndAnAbsentOneADash) {
  show(R"(Row {
    BorderedCountStat { objectName: "zero"; label: "Friends"; count: 0 }
    BorderedCountStat { objectName: "absent"; label: "Friends" }
  })");
  EXPECT_EQ(item("zero")->property("countText").toString(), "0");
  EXPECT_EQ(item("absent")->property("countText").toString(), QString(QChar(0x2013)));
}

// The chip reserves room for its widest possible label, so "Go" with the longer alternate is as
// wide as the long label itself. Without alternates it is only as wide as "Go", which proves that
// the list causes the extra width.
TEST_F(ConnectionBitsTest, AnActionChipIsAsWideAsItsWidestLabelInEitherState) {
  show(R"(Column {
    HeroStackedAction { objectName: "short"; label: "Go"; alternateLabels: ["Go", "Following everyone"] }
    HeroStackedAction { objectName: "long"; label: "Following everyone"; alternateLabels: ["Go", "Following everyone"] }
    HeroStackedAction { objectName: "alone"; label: "Go" }
  })");
  const double wide = item("long")->implicitWidth();
  EXPECT_DOUBLE_EQ(item("short")->implicitWidth(), wide);
  EXPECT_LT(item("alone")->implicitWidth(), wide);
  // Switching the label at run time must not move the width, or the neighbours would shift at
  // every toggle.
  item("short")->setProperty("label", "Following everyone");
  EXPECT_DOUBLE_EQ(item("short")->implicitWidth(), wide);
}

// Ann has one friend (bob), one follower (cid) and two places; cid has none of the three. As the
// two sets differ in each chip, a count of ann's shown under cid's uid would be noticed.
TEST_F(ConnectionBitsTest, ProfileCountersLoadForTheirUidAndDropAnswersForAnEarlierOne) {
  // "v2" is stored twice on purpose: the places counter below expects 2, so repeated ids count
  // once.
  join("ann",
       {{"followed_commercial_presence_ids", platform::store::Value::array({"v1", "v2", "v2"})}});
  join("bob");
  join("cid");
  edge("ann", "bob", false);
  // Cid follows ann, which adds to ann's followers and not to cid's own.
  edge("cid", "ann", true);
  viewAs("bob");
  show(R"(ProfileConnectionStats { objectName: "stats"; uid: "" })");
  const QString dash(QChar(0x2013));
  // Gives queued work a chance to run, so the dashes below show that an empty uid yields no
  // counts, not merely that nothing has run yet.
  QCoreApplication::processEvents();
  for (const char* chip : {"statFriends", "statFollowers", "statPlaces"})
    EXPECT_EQ(item(chip)->property("countText").toString(), dash) << chip;

  // Switched to ann and at once to cid: only cid's counts ever show.
  item("stats")->setProperty("uid", uid("ann"));
  // Set without returning to the event loop in between, so ann's answers cannot have been
  // delivered before the uid changes again.
  item("stats")->setProperty("uid", uid("cid"));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return item("statFollowers")->property("countText").toString() != dash &&
           item("statPlaces")->property("countText").toString() != dash;
  }));
  EXPECT_EQ(item("statFriends")->property("countText").toString(), "0");
  EXPECT_EQ(item("statFollowers")->property("countText").toString(), "0");
  EXPECT_EQ(item("statPlaces")->property("countText").toString(), "0");

  item("stats")->setProperty("uid", uid("ann"));
  // Waits for ann's value itself. Waiting for "no longer a dash" could end at once on cid's zeros,
  // which may still be on screen.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return item("statPlaces")->property("countText").toString() == "2"; }));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return item("statFriends")->property("countText").toString() == "1"; }));
  EXPECT_EQ(item("statFollowers")->property("countText").toString(), "1");
  grabLightAndDark(*harness, "connections", "profile_stats");

  // A tap on a counter opens the connections page of the uid shown, at the tab belonging to that
  // counter.
  harness->click(item("statFollowers"));
  EXPECT_EQ(router->topRouteName(), "ProfileConnectionsRoute");
  const auto* args = router->routeAt(router->depth() - 1).argsAs<ProfileConnectionsRouteArgs>();
  ASSERT_TRUE(args);
  EXPECT_EQ(args->profileUid, uid("ann"));
  EXPECT_EQ(args->initialTab, ProfileConnectionsTab::Followers);
}

// Two chips for one venue share the member's followed list, so a tap on the first must turn both.
// The first also records each `toggled` signal in `told`, which shows how many toggles really went
// through.
TEST_F(ConnectionBitsTest, TheVenueChipTogglesOnceAtATimeAndFollowsTheFollowedList) {
  join("ann");
  run(admin->doc("commercial_presences/cafe").set({{"display_name", "Cafe"}}));
  viewAs("ann");
  show(R"(Column {
    PresenceFollowActionChip { objectName: "chip"; presenceId: "cafe"
      property var told: []
      onToggled: following => told = told.concat([following]) }
    PresenceFollowActionChip { objectName: "twin"; presenceId: "cafe" }
  })");
  QQuickItem* chip = item("chip");
  // Kept from the unfollowed state and compared after the toggle, since the chip must not change
  // width with its label.
  const double width = chip->implicitWidth();
  EXPECT_FALSE(chip->property("following").toBool());
  grabLightAndDark(*harness, "connections", "venue_chip_off");

  {
    // The file is held elsewhere, so the follow's write is still waiting when the second tap
    // lands: that tap does nothing. (A write that is quick enough would otherwise be done before
    // the second tap, which then rightly unfollows.)
    backend::SqliteFile holder(workspace.backendFile());
    // BEGIN IMMEDIATE takes SQLite's write lock right away. A plain BEGIN would take no lock until
    // its first statement and so would not hold the chip's write back.
    holder.exec("BEGIN IMMEDIATE");
    harness->click(chip);
    ASSERT_TRUE(findItem(chip, "presenceFollowBusy")->isVisible());
    harness->click(chip);
    // While the write is pending the chip shows it is busy but does not yet claim to follow.
    EXPECT_FALSE(chip->property("following").toBool());
    // Releases the lock without having changed anything, so the waiting write can go ahead.
    holder.exec("ROLLBACK");
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return chip->property("following").toBool(); }, 10000));
  // Exactly one entry: had the second tap counted, there would be another signal in the list.
  EXPECT_EQ(chip->property("told").toList(), QVariantList{true});
  EXPECT_TRUE(item("twin")->property("following").toBool()) << "the other chip follows the list";
  EXPECT_DOUBLE_EQ(chip->implicitWidth(), width);
  // The chip turns as soon as the followed list does; the member's record follows once the
  // write lands.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return run(admin->doc("users/" + uid("ann")).get())
                   .data()
                   .value("followed_commercial_presence_ids") ==
               platform::store::Value::array({"cafe"});
      },
      10000));
  harness->waitForFrame();
  grabLightAndDark(*harness, "connections", "venue_chip_on");
}

// Without an account the tap must raise an alert and leave the chip as it was. An index of zero or
// more from `topLayer` is taken as an alert being up.
TEST_F(ConnectionBitsTest, AVisitorTappingTheVenueChipIsAskedToSignIn) {
  viewAs("");
  show(R"(PresenceFollowActionChip { objectName: "chip"; presenceId: "cafe" })");
  harness->click(item("chip"));
  QCoreApplication::processEvents();
  EXPECT_GE(OverlayService::instance().topLayer(OverlayService::LayerKind::Alert), 0);
  EXPECT_FALSE(item("chip")->property("following").toBool());
}

}  // namespace
}  // namespace mrv::test
