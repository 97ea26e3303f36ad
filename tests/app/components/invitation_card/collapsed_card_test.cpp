#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QUrl>

#include "app/components/invitation_card/card_fixture.h"
#include "support/qml_harness.h"

namespace mrv::test {
namespace {

using models::Activity;
using models::ActivityState;
using namespace platform::store;

// Collapsed cards on screen, as the host sees them, over the backend's full rights.
class CollapsedCardTest : public CardTest {
 protected:
  void TearDown() override {
    OverlayService::instance().clear();
    harness.reset();
    CardTest::TearDown();
  }
  // One card per activity id, one under the other, with the overlays over them.
  void show(const QStringList& ids) {
    QByteArray cards;
    for (const QString& id : ids)
      cards += QStringLiteral(
                   "InvitationCard { objectName: \"card_%1\"; activityId: \"%1\"; "
                   "width: parent.width }\n")
                   .arg(id)
                   .toUtf8();
    harness = std::make_unique<QmlHarness>(QSize(430, 700));
    ASSERT_TRUE(harness->loadData(R"(import QtQuick
import Marovine
Rectangle {
    color: Theme.pageBackground
    Column {
        x: 16; y: 16; width: parent.width - 32; spacing: 16
)" + cards + R"(    }
    OverlayHost { anchors.fill: parent; animated: false }
})")) << harness->errors().toStdString();
    harness->waitForFrame();
  }
  // The item `name` on the card of `card` ("" for the overlays), once it shows.
  QQuickItem* item(const QString& card, const QString& name) {
    QQuickItem* found = nullptr;
    EXPECT_TRUE(waitFor([&] {
      found = findItem(card.isEmpty() ? harness->root() : harness->find("card_" + card), name);
      return found && found->isVisible() && found->width() > 0;
    })) << card.toStdString()
        << " " << name.toStdString();
    return found;
  }
  bool shows(const QString& card, const QString& name) {
    QQuickItem* found = findItem(harness->find("card_" + card), name);
    return found && found->isVisible();
  }
  // Holds the pointer on `target` until the overlay `shown` appears.
  void longPress(QQuickItem* target, const QString& shown) {
    ASSERT_TRUE(target);
    const QPoint centre =
        target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mousePress(&harness->window(), Qt::LeftButton, {}, centre);
    item("", shown);
    QTest::mouseRelease(&harness->window(), Qt::LeftButton, {}, centre,
                        QGuiApplication::styleHints()->mousePressAndHoldInterval() + 200);
    harness->waitForFrame();
  }
  QString logoFile(const QString& name, Qt::GlobalColor colour) const {
    QImage picture(64, 64, QImage::Format_ARGB32);
    picture.fill(colour);
    const QString path = workspace.path(name + ".png");
    picture.save(path);
    return QUrl::fromLocalFile(path).toString();
  }
  Value venuesOf(const QString& id) { return doc("activities/" + id).value("presence_ids"); }

  std::unique_ptr<QmlHarness> harness;
};

TEST_F(CollapsedCardTest, TheVenueControlStacksTheVenuesAndLinksManagesOrRemovesThem) {
  const QString lumenLogo = logoFile("lumen", Qt::darkCyan);
  run(store.doc("commercial_presences/lumen")
          .set({{"display_name", "Lumen Hall"}, {"published", true}, {"logo_url", lumenLogo}}));
  run(store.doc("commercial_presences/dock").set({{"display_name", "Dock Bar"}}));
  run(store.doc("commercial_presences/arch")
          .set({{"display_name", "Arch"}, {"logo_url", logoFile("arch", Qt::darkYellow)}}));
  put("none", [](Activity& a) { a.name = "No venue yet"; });
  // A cover too, so that its rounded frame shows in the grabs.
  const QString coverFile = logoFile("cover", Qt::darkMagenta);
  put("one", [&](Activity& a) {
    a.name = "Brunch at the hall";
    a.presenceIds = {"lumen"};
    a.advancedCoverUrl = coverFile;
  });
  put("three", [](Activity& a) {
    a.name = "Harbour crawl";
    a.presenceIds = {"lumen", "dock", "arch"};
    a.icons = {"Drinks", "Music"};
    a.address = "Pier 3";
    a.groups = {"all"};
    a.state = ActivityState::scheduled;
  });
  show({"none", "one", "three"});

  // Three venues: the last two logos and a count of the first; the strip shows every logo.
  item("three", "stackedVenue_dock");
  item("three", "stackedVenue_arch");
  EXPECT_FALSE(shows("three", "stackedVenue_lumen"));
  EXPECT_EQ(item("three", "venueStackCount")->property("text").toString(), "+1");
  EXPECT_TRUE(waitFor([&] {
    return item("three", "collapsedVenue_lumen")->property("shownUrl").toString() == lumenLogo;
  }));
  EXPECT_FALSE(shows("three", "collapsedAddVenue"));
  // One: its logo alone. None: the add button instead of a stack.
  item("one", "stackedVenue_lumen");
  EXPECT_FALSE(shows("one", "venueStackBadge"));
  item("none", "collapsedAddVenue");
  EXPECT_FALSE(shows("none", "collapsedVenueStack"));
  QTest::qWait(200);  // the logos' pictures
  grabLightAndDark(*harness, "invitation_card", "collapsed_venues");

  // With more than one venue a long press opens the manage sheet.
  longPress(item("three", "collapsedVenueStack"), "venueManageSheet");
  EXPECT_FALSE(findItem(harness->root(), "alertDialog"));
  answerSheet(QVariant());

  // A long press on one logo of the strip asks to take that venue off.
  longPress(item("three", "collapsedVenue_dock"), "alertDialog");
  harness->click(item("", "alertAction_confirm"));
  ASSERT_TRUE(waitFor([&] { return venuesOf("three") == Value::array({"lumen", "arch"}); }));
  EXPECT_TRUE(waitFor([&] { return !shows("three", "venueStackBadge"); }));

  // With one venue the long press asks at once; confirmed, the add button takes its place.
  longPress(item("one", "collapsedVenueStack"), "alertDialog");
  EXPECT_FALSE(findItem(harness->root(), "venueManageSheet"));
  harness->click(item("", "alertAction_confirm"));
  ASSERT_TRUE(waitFor([&] { return venuesOf("one") == Value::array({}); }));
  item("one", "collapsedAddVenue");

  // The add button opens the venue search; the venue picked is linked.
  harness->click(item("none", "collapsedAddVenue"));
  harness->click(item("", "venueSearchRow_lumen"));
  ASSERT_TRUE(waitFor([&] { return venuesOf("none") == Value::array({"lumen"}); }));
  item("none", "stackedVenue_lumen");
  EXPECT_FALSE(shows("none", "collapsedAddVenue"));
  // So does a tap on the stack.
  harness->click(item("three", "collapsedVenueStack"));
  item("", "venueSearchSheet");
}

}  // namespace
}  // namespace mrv::test
