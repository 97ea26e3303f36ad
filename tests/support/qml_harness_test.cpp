/*
 * Checks the harness itself on small inline components: clicks, typing beyond ASCII and grabs must
 * reach a real item, and a component that cannot be used must be refused with a reason.
 */
#include "support/qml_harness.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQuickItem>

namespace mrv::test {
namespace {

const QByteArray kForm = R"(
import QtQuick
Rectangle {
    color: "white"
    property int taps: 0
    Rectangle {
        objectName: "button"
        x: 20; y: 20; width: 120; height: 48
        color: "#6750A4"
        MouseArea { anchors.fill: parent; onClicked: parent.parent.taps += 1 }
    }
    TextInput {
        objectName: "field"
        x: 20; y: 100; width: 300; height: 40
        font.pixelSize: 20
    }
}
)";

TEST(QmlHarnessTest, FindsClicksTypesAndGrabs) {
  QmlHarness harness;
  ASSERT_TRUE(harness.loadData(kForm)) << harness.errors().toStdString();

  harness.click(harness.find(QStringLiteral("button")));
  harness.click(harness.find(QStringLiteral("button")));
  EXPECT_EQ(harness.root()->property("taps").toInt(), 2);

  QQuickItem* field = harness.find(QStringLiteral("field"));
  // Key events go to the window and from there to the item with active focus, so without this the
  // field would stay empty.
  field->forceActiveFocus();
  harness.typeText(QStringLiteral("Hé 你好"));
  harness.pressKey(Qt::Key_Backspace);
  EXPECT_EQ(field->property("text").toString(), QStringLiteral("Hé 你"));
  // An emoji goes in whole, never as two broken halves.
  harness.typeText(QStringLiteral(" 🌿 ليلى"));
  EXPECT_EQ(field->property("text").toString(), QStringLiteral("Hé 你 🌿 ليلى"));

  const QString png =
      QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output/harness.png");
  ASSERT_TRUE(harness.grabTo(png));
  EXPECT_TRUE(QFile::exists(png));
  // The button covers x 20 to 140 and y 20 to 68, so this pixel lies inside it.
  EXPECT_EQ(harness.grab().pixel(30, 30), QColor("#6750A4").rgb());
}

TEST(QmlHarnessTest, ReportsBrokenComponents) {
  QmlHarness harness;
  EXPECT_FALSE(harness.loadData("import QtQuick\nRectangle { nonsense: 1 }\n"));
  EXPECT_TRUE(harness.errors().contains(QStringLiteral("nonsense")));
  // This one compiles, but a QtObject is no Item, so adopt refuses it.
  EXPECT_FALSE(harness.loadData("import QtQml\nQtObject {}\n"));
}

}  // namespace
}  // namespace mrv::test
