/*
 * Opens the photo schemes sheet in an overlay host and checks its rows, the index a tap reports
 * and its look in both themes. The fixture's open() builds the host first, then shows the sheet
 * and lets two frames pass, so tests can look up items straight away. Taps come back through a
 * callback into a list on the fixture, while the overlay itself lives in a service shared across
 * tests and has to be emptied after each one.
 */
#include "app/components/photo/photo_schemes_sheet.h"

#include <gtest/gtest.h>

#include <QQuickItem>

#include "app/models/person.h"
#include "app/pages/theme_mode/theme_mode_logic.h"
#include "app/photo_fixture.h"
#include "app/services/overlay/overlay_service.h"
#include "support/qml_harness.h"
#include "support/temp_workspace.h"
#include "support/test_images.h"

namespace mrv {
namespace {

using models::Person;

class PhotoSchemesSheetTest : public test::LookAndFeelTest {
 protected:
  // The overlays go first, while the harness that displays them still exists; the base class is
  // torn down last.
  void TearDown() override {
    OverlayService::instance().clear();
    harness.reset();
    LookAndFeelTest::TearDown();
  }
  // Opens the sheet for `member` in the given theme mode (1 light, 2 dark).
  void open(const Person& member, int themeMode = 1) {
    harness = test::showOverlayHost(themeMode);
    showPhotoSchemesBottomSheet(member, [this](int index) { chosen << index; });
    harness->waitForFrame();
    harness->waitForFrame();
  }
  QQuickItem* find(const QString& name) { return harness->find(name); }
  // Each row repeats the same part names, so the search starts from the row's own item, e.g.
  // photoSchemeRow3 for row 3.
  QQuickItem* inRow(int row, const QString& name) {
    return test::findItem(find(QStringLiteral("photoSchemeRow%1").arg(row)), name);
  }
  QString photo(const QString& name, QColor colour) {
    const QString path = workspace.path(name);
    test::filled(QSize(120, 120), colour).save(path, "PNG");
    return QUrl::fromLocalFile(path).toString();
  }

  test::TempWorkspace workspace;
  std::unique_ptr<test::QmlHarness> harness;
  QList<int> chosen;
};

TEST_F(PhotoSchemesSheetTest, AMemberWithoutPhotosSeesFiveRowsOfPlusTilesAndNoBadge) {
  open(Person{.uid = "u"});
  for (int row = 0; row < 5; ++row) {
    SCOPED_TRACE(row);
    ASSERT_NE(find(QStringLiteral("photoSchemeRow%1").arg(row)), nullptr);
    // With no scheme index given, the check mark falls on row 0 alone.
    EXPECT_EQ(inRow(row, QStringLiteral("photoSchemeCheck"))->isVisible(), row == 0);
    EXPECT_FALSE(inRow(row, QStringLiteral("photoSchemeActiveBadge"))->isVisible());
  }
  EXPECT_EQ(find(QStringLiteral("photoSchemesTitle"))->property("text").toString(),
            QStringLiteral("My Photo Albums"));
}

TEST_F(PhotoSchemesSheetTest, TappingARowReportsItsIndexAndCloses) {
  open(Person{.uid = "u"});
  harness->click(find(QStringLiteral("photoSchemeRow4")));
  // Comparing the whole list also fails if one tap reports twice.
  EXPECT_EQ(chosen, QList<int>{4});
  EXPECT_EQ(OverlayService::instance().dialogCount(), 0);
}

TEST_F(PhotoSchemesSheetTest, GrabsInLightAndDark) {
  const QString a = photo(QStringLiteral("a.png"), QColor(220, 120, 60));
  const QString b = photo(QStringLiteral("b.png"), QColor(60, 140, 200));
  const QString c = photo(QStringLiteral("c.png"), QColor(90, 180, 90));
  const Person member{.uid = "u",
                      .photoSchemes = {{a, b, c, "", "", ""}, {b, "", "", "", "", ""}},
                      .activePhotoSchemeIndex = 0};
  for (const int mode : {1, 2}) {
    open(member, mode);
    EXPECT_TRUE(inRow(0, QStringLiteral("photoSchemeActiveBadge"))->isVisible());
    const QString file =
        QStringLiteral("%1/gallery/photo-schemes-sheet-%2.png")
            .arg(outputDir(), mode == 2 ? QStringLiteral("dark") : QStringLiteral("light"));
    ASSERT_TRUE(harness->grabTo(file)) << file.toStdString();
    // Empties the shared service before the next pass replaces the harness with a dark one.
    OverlayService::instance().clear();
  }
}

}  // namespace
}  // namespace mrv
