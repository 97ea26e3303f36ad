/*
 * Shows the guest action bar and two apply footers in one window and checks that their join
 * buttons have the same height and the right kind. What a footer offers follows from the activity
 * it is given and from whether that activity's id was marked as reached through a share. A click
 * on the bar's button is only reported to the surrounding view, which counts it.
 */
#include <gtest/gtest.h>

#include <QQuickItem>

#include "app/look_and_feel_fixture.h"
#include "app/models/activity.h"
#include "app/services/share_entries.h"

namespace mrv::test {
namespace {

using models::Activity;

// The guest bar under a shared invitation, and an apply footer that draws the bar's join buttons.
class WebGuestJoinButtonsTest : public LookAndFeelTest {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    harness = std::make_unique<QmlHarness>(QSize(360, 220));
    ASSERT_TRUE(harness->loadData(R"(
import QtQuick
import Marovine
Rectangle {
    width: 360
    height: 220
    color: Theme.surface
    property int quickJoins: 0
    Column {
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 8
        WebGuestInvitationActionBar {
            objectName: "bar"
            width: parent.width
            onQuickJoin: quickJoins += 1
        }
        InvitationApplyFooter { objectName: "asked"; width: parent.width }
        InvitationApplyFooter { objectName: "shared"; width: parent.width }
    }
}
)")) << harness->errors().toStdString();
  }
  // The view goes before the theme it binds to.
  void TearDown() override {
    harness.reset();
    LookAndFeelTest::TearDown();
  }
  // The bar and a footer can hold a button of the same name, so the search starts at the holder
  // rather than at the root.
  QQuickItem* in(const char* holder, const char* name) {
    return findItem(harness->find(holder), name);
  }

  std::unique_ptr<QmlHarness> harness;
};

TEST_F(WebGuestJoinButtonsTest, TheFootersDrawTheBarsJoinButtonsAndTheBarLeavesTheJoinToItsHolder) {
  // Marked before the activities are set, so the footer already finds the mark when it picks its
  // button.
  ActivityShareEntry::mark("reached");
  // This activity is neither marked nor free of approval, so its footer asks to join; the other is
  // both and gets the quick join.
  harness->find("asked")->setProperty("activity",
                                      QVariant::fromValue(Activity{.id = QString("asked")}));
  harness->find("shared")->setProperty(
      "activity",
      QVariant::fromValue(Activity{.id = QString("reached"), .skipJoinApproval = true}));
  harness->waitForFrame();

  const struct {
    const char* holder;
    const char* button;
  } rows[] = {
      {"bar", "quickJoinButton"}, {"asked", "applyToJoinButton"}, {"shared", "quickJoinButton"}};
  for (const auto& row : rows) {
    QQuickItem* button = in(row.holder, row.button);
    ASSERT_TRUE(button) << row.holder;
    EXPECT_TRUE(button->isVisible()) << row.holder;
    EXPECT_EQ(button->height(), 52) << row.holder;
    // The quick flag has to agree with the name, so a quick button passes only with true and the
    // apply button only with false.
    EXPECT_EQ(button->property("quick").toBool(), QString(row.button) == "quickJoinButton")
        << row.holder;
  }
  // The bar: three fifths for the quick join, two for the share button.
  const QQuickItem* share = in("bar", "shareActivityButton");
  // Three fifths over two fifths is 1.5; the tolerance leaves room for rounding of the widths.
  EXPECT_NEAR(in("bar", "quickJoinButton")->width() / share->width(), 1.5, 0.01);
  EXPECT_EQ(share->height(), 52);
  grabLightAndDark(*harness, QStringLiteral("components"),
                   QStringLiteral("web_guest_join_buttons"));

  harness->click(in("bar", "quickJoinButton"));
  // The handler in the loaded QML raises this counter, so 1 means that one click gave exactly one
  // signal.
  EXPECT_EQ(harness->root()->property("quickJoins").toInt(), 1);
}

}  // namespace
}  // namespace mrv::test
