#include <gtest/gtest.h>

#include <QQuickItem>

#include "support/qml_harness.h"

namespace mrv {
namespace {

TEST(AppRootTest, TheModuleLoadsItsRootView) {
  test::QmlHarness harness;
  ASSERT_TRUE(harness.loadData("import Marovine\nApp {}\n")) << harness.errors().toStdString();
  QQuickItem* title = harness.find(QStringLiteral("appTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("Marovine"));
}

}  // namespace
}  // namespace mrv
