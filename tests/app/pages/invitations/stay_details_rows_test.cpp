/*
 * Checks how the details of a stay, held as a loose map, turn into typed values and display text,
 * and how a choice goes back into such a map. The first test drives the logic object directly. The
 * fixture then loads the rows beside an overlay host from inline QML, so that a click travels
 * through the choice sheet to the rows' picked signal, which carries the whole new map.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>

#include "app/components/invitation_card/stay_details_rows_logic.h"
#include "app/look_and_feel_fixture.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

TEST(StayDetailsRowsTest, RowsReadTheStoredDetailsAndTheGuests) {
  // The guest count has two ends: 25 places read as 19 guests, while a null count and a single
  // place both read as 1.
  const struct {
    const char* name;
    QVariantMap details;
    QVariant maxParticipants;
    const char* space;
    const char* status;
  } cases[] = {
      {"floor, not accepting, 25 places",
       {{"space_type", "floor"}, {"host_status", "notAccepting"}},
       25,
       "Floor space · 19 guests",
       "notAccepting"},
      {"nothing stored", {}, QVariant(), "Couch · 1 guests", "accepting"},
      {"unknown names",
       {{"space_type", "tent"}, {"host_status", 3}},
       1,
       "Couch · 1 guests",
       "accepting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StayDetailsRowsLogic rows;
    rows.setDetails(c.details);
    rows.setMaxParticipants(c.maxParticipants);
    EXPECT_EQ(rows.spaceText(), QString::fromUtf8(c.space));
    EXPECT_EQ(models::enumDescriptor(rows.stay().status)
                  .names()
                  .value(static_cast<int>(rows.stay().status)),
              QString::fromLatin1(c.status));
  }
  StayDetailsRowsLogic rows;
  rows.setDetails({{"space_type", "floor"}, {"host_status", "maybe"}});
  EXPECT_EQ(rows.withSpace(QStringLiteral("privateRoom")),
            (QVariantMap{{"space_type", "privateRoom"}, {"host_status", "maybe"}}));
  // An unknown name leaves the stored status standing; it does not fall back to accepting, as
  // reading an unknown one does.
  EXPECT_EQ(rows.withStatus(QStringLiteral("nonsense")),
            (QVariantMap{{"space_type", "floor"}, {"host_status", "maybe"}}));
}

const QByteArray kView = R"(
import QtQuick
import Marovine
Rectangle {
    color: Theme.pageBackground
    property alias rows: rows
    StayDetailsRows {
        id: rows
        objectName: "stayRows"
        x: 16; y: 16; width: parent.width - 32
        details: ({ space_type: "sharedRoom", host_status: "maybe" })
        maxParticipants: 4
    }
    OverlayHost { anchors.fill: parent; animated: false }
}
)";

class StayDetailsRowsViewTest : public test::LookAndFeelTest {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    harness = std::make_unique<test::QmlHarness>(QSize(430, 600));
    ASSERT_TRUE(harness->loadData(kView)) << harness->errors().toStdString();
    harness->waitForFrame();
  }
  // Lets a frame pass first, so that a sheet opened or closed by the last click is already there
  // or gone. Gives null when nothing bears the name.
  QQuickItem* find(const char* name) {
    harness->waitForFrame();
    return harness->find(QString::fromLatin1(name));
  }
  std::unique_ptr<test::QmlHarness> harness;
};

TEST_F(StayDetailsRowsViewTest, AnEditableRowPicksANewValueAndTheCurrentOneChangesNothing) {
  QQuickItem* rows = find("stayRows");
  ASSERT_NE(rows, nullptr);
  // The rows are known here only as a QQuickItem, so the signal has to be named by its string
  // signature.
  QSignalSpy picked(rows, SIGNAL(picked(QVariant)));

  // Read-only rows open nothing.
  harness->click(find("staySpaceRow"));
  EXPECT_EQ(find("choiceSheet"), nullptr);

  rows->setProperty("editable", true);
  harness->click(find("staySpaceRow"));
  ASSERT_NE(find("choiceSheet"), nullptr);
  for (const bool dark : {false, true}) {
    theme().applyMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
    harness->grabTo(outputDir() + (dark
                                       ? QStringLiteral("/invitations/stay_rows_sheet_dark.png")
                                       : QStringLiteral("/invitations/stay_rows_sheet_light.png")));
  }
  theme().applyMode(Theme::Mode::Light);
  harness->click(find("choice_2"));  // the current one
  EXPECT_EQ(find("choiceSheet"), nullptr);
  EXPECT_EQ(picked.count(), 0);

  // The same index now belongs to the status sheet, where it stands for notAccepting; in the space
  // sheet it was sharedRoom.
  harness->click(find("stayStatusRow"));
  harness->click(find("choice_2"));
  ASSERT_EQ(picked.count(), 1);
  // The untouched space type travels along with the new status.
  EXPECT_EQ(picked.at(0).at(0).toMap(),
            (QVariantMap{{"space_type", "sharedRoom"}, {"host_status", "notAccepting"}}));
}

}  // namespace
}  // namespace mrv
