/*
 * Loads the venue logo elements into a small window, changes the stored venue documents or the
 * elements' properties, and checks what is then drawn. Changes in the store reach the elements
 * later, so those checks wait, while effects of a property change may be checked at once. The
 * pictures and the store work on the same workspace file, and a picture's address has to be made
 * before a document can name it. A test calls load() first, since find() searches the window that
 * load() made.
 */
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QUrl>

#include "app/components/invitation_card/card_fixture.h"
#include "app/stored_pictures.h"
#include "support/qml_harness.h"

namespace mrv::test {
namespace {

using namespace platform::store;

class VenueLogoTest : public CardTest {
 protected:
  void TearDown() override {
    // The window goes before the base fixture is torn down; left to the member's destructor it
    // would outlive that step, with its elements still bound to the store.
    harness.reset();
    CardTest::TearDown();
  }
  // Loads `element` into a window (inside an item of its own, so that it keeps its size).
  void load(const QByteArray& element) {
    // A second call replaces the window, so a test can load a fresh one for each case of a loop.
    harness = std::make_unique<QmlHarness>(QSize(200, 80));
    // Each window has an engine of its own, so the pictures are attached again, before the QML
    // that shows them is loaded.
    pictures.use(harness->engine());
    ASSERT_TRUE(harness->loadData("import QtQuick\nimport Marovine\nItem {\n" + element + "\n}"))
        << harness->errors().toStdString();
    harness->waitForFrame();
  }
  QQuickItem* find(const QString& name) const { return harness->find(name); }
  // A venue's uploaded logo: an address of the app's storage.
  QString logoFile(const QString& name, const QColor& colour) { return pictures.url(name, colour); }

  StoredPictures pictures{workspace.backendFile()};
  std::unique_ptr<QmlHarness> harness;
};

TEST_F(VenueLogoTest, ALogoFollowsTheVenuesLogoUrlLiveAndNeverItsGallery) {
  // The id has blanks around it while the documents below are written to v1, so the logo appears
  // only if the id is trimmed.
  load(R"(VenueLogo { objectName: "logo"; venueId: " v1 "; size: 40 })");
  QQuickItem* logo = find("logo");
  const auto shown = [&] { return logo->property("shownUrl").toString(); };
  // That nothing appears can't be waited for with a condition, so a fixed time passes before the
  // check.
  QTest::qWait(50);
  EXPECT_EQ(shown(), "") << "no document yet";
  EXPECT_TRUE(find("venueLogoPlaceholder")->isVisible());

  const QString first = logoFile("first", Qt::darkCyan);
  run(store.doc("commercial_presences/v1")
          .set({{"display_name", "Lumen"}, {"gallery_urls", Value::array({first})}}));
  QTest::qWait(100);
  EXPECT_EQ(shown(), "") << "a gallery photo is no logo";
  EXPECT_TRUE(find("venueLogoPlaceholder")->isVisible());

  run(store.doc("commercial_presences/v1").update({{"logo_url", first}}));
  // Stops the test on failure, because the steps below replace this very address.
  ASSERT_TRUE(waitFor([&] { return shown() == first; }));
  EXPECT_TRUE(waitFor([&] { return !find("venueLogoPlaceholder")->isVisible(); }));

  const QString second = logoFile("second", Qt::darkMagenta);
  run(store.doc("commercial_presences/v1").update({{"logo_url", second}}));
  EXPECT_TRUE(waitFor([&] { return shown() == second; }));

  // A broken address falls back to the store symbol.
  run(store.doc("commercial_presences/v1").update({{"logo_url", first + ".missing"}}));
  EXPECT_TRUE(waitFor([&] { return find("venueLogoPlaceholder")->isVisible(); }));

  // Another venue: the first one's logo goes at once.
  logo->setProperty("venueId", "v2");
  // Checked without a wait: the old address must be gone when setProperty returns, before v2 could
  // have been read.
  EXPECT_EQ(shown(), "");
}

TEST_F(VenueLogoTest, AStackDrawsTheLastTwoVenuesAndCountsTheOthers) {
  struct Case {
    QStringList ids;
    QStringList drawn;
    QString badge;  // "" for none
    // The second logo starts at 18 and is 34 wide, so two logos take 52; a badge adds 34.3, which
    // makes 86.3. Of a, blank, b, c, d the blank is dropped, four remain, c and d are drawn and
    // the badge says +2.
    qreal width;
  };
  const QList<Case> cases{
      {{"a", " ", "b", "c", "d"}, {"c", "d"}, "+2", 18 + 34 + 34.3},
      {{"a", "b"}, {"a", "b"}, "", 18 + 34},
      {{"a"}, {"a"}, "", 34},
      {{"a", "b", "c"}, {"b", "c"}, "+1", 18 + 34 + 34.3},
      {{" ", ""}, {}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids.join('|').toStdString());
    load(R"(VenueLogoStack { objectName: "stack"; x: 10; y: 10 })");
    QQuickItem* stack = find("stack");
    // Set after loading, so the stack has to build its logos from a change of the property.
    stack->setProperty("presenceIds", c.ids);
    harness->waitForFrame();
    EXPECT_EQ(stack->isVisible(), !c.drawn.isEmpty());
    EXPECT_DOUBLE_EQ(stack->width(), c.width);
    EXPECT_DOUBLE_EQ(stack->height(), 40);
    for (const QString id : {"a", "b", "c", "d"}) {
      QQuickItem* logo = find("stackedVenue_" + id);
      // -1 for a venue that isn't drawn; the next check then demands that no logo exists for it at
      // all, not merely a hidden one.
      const qsizetype at = c.drawn.indexOf(id);
      ASSERT_EQ(logo != nullptr, at >= 0) << id.toStdString();
      if (!logo) continue;
      // Later logos lie over earlier ones, 18 apart.
      EXPECT_EQ(logo->position(), QPointF(18.0 * at, 3));
      // 34 in a stack 40 high leaves 3 above and below, which is the y checked above.
      EXPECT_DOUBLE_EQ(logo->width(), 34);
      EXPECT_EQ(logo->property("venueId").toString(), id);
    }
    // The badge exists in every case and is only hidden when no venue is left over.
    QQuickItem* badge = find("venueStackBadge");
    EXPECT_EQ(badge->isVisible(), !c.badge.isEmpty());
    if (!c.badge.isEmpty()) {
      EXPECT_EQ(find("venueStackCount")->property("text").toString(), c.badge);
      EXPECT_DOUBLE_EQ(badge->x(), c.width - 34.3 - 11.7) << "over the last logo's right part";
    }
  }
}

TEST_F(VenueLogoTest, AStackReportsItsTapAndItsLongPress) {
  load(R"(VenueLogoStack {
    objectName: "stack"; x: 10; y: 10; presenceIds: ["a", "b", "c"]
    property int taps: 0
    property int holds: 0
    onTapped: taps++
    onLongPressed: holds++
})");
  QQuickItem* stack = find("stack");
  harness->click(stack);
  EXPECT_EQ(stack->property("taps").toInt(), 1);
  // The stack lies at 10, 10, so this is 30, 30 in the scene, a point where the first two logos
  // overlap.
  const QPoint centre = stack->mapToScene(QPointF(20, 20)).toPoint();
  QTest::mousePress(&harness->window(), Qt::LeftButton, {}, centre);
  EXPECT_TRUE(waitFor([&] { return stack->property("holds").toInt() == 1; }));
  // The delay dates the release past the press-and-hold interval, so that press and release can't
  // count as a quick tap.
  QTest::mouseRelease(&harness->window(), Qt::LeftButton, {}, centre,
                      QGuiApplication::styleHints()->mousePressAndHoldInterval() + 200);
  EXPECT_EQ(stack->property("taps").toInt(), 1) << "a long press is no tap";
}

}  // namespace
}  // namespace mrv::test
