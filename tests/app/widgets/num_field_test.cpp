/*
 * Tests the NumField stepper inside a live QML scene by clicking its buttons and moving a test
 * clock. A step is drawn at once, but the value is reported through the callback only after 500 ms
 * without a further change, and the first report is the initial value. The root item collects the
 * reports and owns the Loader that holds the field, so the field can be destroyed while a report
 * is still waiting.
 */
#include <gtest/gtest.h>

#include <QQuickItem>

#include "app/look_and_feel_fixture.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

// A stepper whose reports land in the root's `reports` through a method of an object that
// outlives the field, as a controller's would.
class NumFieldTest : public test::LookAndFeelTest {
 protected:
  // Builds a new scene with the given bounds, replacing the one before, and returns the field.
  QQuickItem* show(int initial, int minimum, int maximum) {
    harness = std::make_unique<test::QmlHarness>(QSize(400, 200));
    const QByteArray qml = QStringLiteral(R"(
import QtQuick
import Marovine
Item {
    id: root
    property var reports: []
    function record(value) { reports = reports.concat([value]) }
    Loader {
        id: loader
        objectName: "loader"
        width: 400
        sourceComponent: NumField {
            objectName: "field"
            width: 400
            initialValue: %1; minimum: %2; maximum: %3
            callback: root.record
        }
    }
})")
                               .arg(initial)
                               .arg(minimum)
                               .arg(maximum)
                               .toUtf8();
    // An ASSERT macro would not compile here, as it returns nothing from a function that must
    // return an item.
    EXPECT_TRUE(harness->loadData(qml)) << harness->errors().toStdString();
    return find(QStringLiteral("field"));
  }
  void TearDown() override {
    // The scene goes before the base fixture is taken down, so no item is left running during that
    // step.
    harness.reset();
    LookAndFeelTest::TearDown();
  }
  QQuickItem* find(const QString& name) { return test::findItem(harness->root(), name); }
  void tap(const char* button) { harness->click(find(QLatin1String(button))); }
  QVariantList reports() { return harness->root()->property("reports").toList(); }
  int shown() { return find(QStringLiteral("numFieldValue"))->property("text").toString().toInt(); }

  std::unique_ptr<test::QmlHarness> harness;
};

TEST_F(NumFieldTest, StepsStopAtTheBoundsWithTheirToasts) {
  struct Case {
    const char* name;
    int initial, minimum, maximum;
    const char* button;
    int after;
    const char* toast;  // empty: none
  };
  const Case cases[] = {
      {"plus inside", 10, 2, 20, "numFieldPlus", 11, ""},
      {"plus at the maximum", 20, 2, 20, "numFieldPlus", 20, "The maximum value is 20"},
      {"minus inside", 10, 2, 20, "numFieldMinus", 9, ""},
      {"minus at the minimum", 1, 1, 19, "numFieldMinus", 1, "Minimum value is 1"},
      {"minimum above maximum: plus", 22, 22, 20, "numFieldPlus", 22, "The maximum value is 20"},
      {"minimum above maximum: minus", 22, 22, 20, "numFieldMinus", 22, "Minimum value is 22"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes toasts left by the row before, since the expected list must match exactly.
    OverlayService::instance().clear();
    show(c.initial, c.minimum, c.maximum);
    tap(c.button);
    EXPECT_EQ(shown(), c.after);
    const QStringList expected = *c.toast ? QStringList{QLatin1String(c.toast)} : QStringList{};
    EXPECT_EQ(test::toastTexts(), expected);
  }
}

TEST_F(NumFieldTest, ReportsTheInitialValueThenOnlyTheLastOfABurst) {
  show(10, 2, 20);
  m_clock.advance(std::chrono::milliseconds(499));
  EXPECT_TRUE(reports().isEmpty());
  m_clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(reports(), QVariantList{10});

  // Taps come 400 ms apart, and each restarts the 500 ms wait, so two seconds pass without a
  // report. The last tap leaves 15 on show, and 400 + 100 ms later that value alone is reported.
  for (int i = 0; i < 5; ++i) {
    tap("numFieldPlus");
    EXPECT_EQ(shown(), 11 + i);  // drawn at once
    m_clock.advance(std::chrono::milliseconds(400));
  }
  EXPECT_EQ(reports(), QVariantList{10});
  m_clock.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(reports(), (QVariantList{10, 15}));
}

TEST_F(NumFieldTest, AChangeBeforeTheFirstReportReplacesItAndAPendingReportOutlivesTheField) {
  show(10, 2, 20);
  m_clock.advance(std::chrono::milliseconds(300));
  tap("numFieldMinus");
  m_clock.advance(std::chrono::milliseconds(300));
  // The field is 600 ms old, but only 300 ms have passed since the tap, so the initial 10 is never
  // reported.
  EXPECT_TRUE(reports().isEmpty());
  tap("numFieldMinus");
  find(QStringLiteral("loader"))->setProperty("active", false);  // the sheet closes
  // The Loader releases its item by deferred deletion, so the event is delivered by hand to make
  // sure the field is gone before the clock moves on.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(find(QStringLiteral("field")), nullptr);
  m_clock.advance(std::chrono::milliseconds(499));
  EXPECT_TRUE(reports().isEmpty());
  m_clock.advance(std::chrono::milliseconds(1));
  // Two steps down from 10 give 8, delivered exactly 500 ms after the second tap although the
  // field no longer exists.
  EXPECT_EQ(reports(), QVariantList{8});
}

}  // namespace
}  // namespace mrv
