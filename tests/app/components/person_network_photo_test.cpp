#include <QQuickItem>
#include <QUrl>

#include "app/look_and_feel_fixture.h"
#include "app/services/person_photo_cache.h"
#include "app/stored_pictures.h"
#include "support/qml_harness.h"
#include "support/temp_workspace.h"

namespace mrv::test {
namespace {

// Member avatars in a window; the photo cache's warm-ups go to a spy.
class PersonNetworkPhotoTest : public LookAndFeelTest {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    previous = PersonPhotoCache::setUrlLoader([this](QString url) -> QCoro::Task<> {
      warmed.append(url);
      co_return;
    });
  }
  void TearDown() override {
    harness.reset();
    PersonPhotoCache::setUrlLoader(previous);
    LookAndFeelTest::TearDown();
  }
  void load(const QByteArray& elements) {
    harness = std::make_unique<QmlHarness>(QSize(240, 60));
    pictures.use(harness->engine());
    ASSERT_TRUE(harness->loadData(
        "import QtQuick\nimport Marovine\nRectangle {\ncolor: Theme.pageBackground\n"
        "Row { x: 8; y: 8; spacing: 8\n" +
        elements + "\n}\n}"))
        << harness->errors().toStdString();
    harness->waitForFrame();
  }
  QQuickItem* part(const char* avatar, const char* name) {
    return findItem(harness->find(QString::fromLatin1(avatar)), QString::fromLatin1(name));
  }
  // A member photo as the member's upload leaves it: an address of the app's storage.
  QString picture(const QString& name, QColor colour) { return pictures.url(name, colour); }

  TempWorkspace workspace;
  StoredPictures pictures{workspace.backendFile()};
  std::unique_ptr<QmlHarness> harness;
  QStringList warmed;
  PersonPhotoCache::UrlLoader previous;
};

TEST_F(PersonNetworkPhotoTest, ShowsThePhotoOrTheHashedDiscWithTheGlyphAndWarmsEachNewUrl) {
  const QString a = picture(QStringLiteral("a"), QColor(30, 140, 90));
  const QString b = picture(QStringLiteral("b"), QColor(200, 90, 40));
  load(QStringLiteral(R"(
PersonNetworkPhoto { objectName: "blank"; photoUrl: "   " }
PersonNetworkPhoto { objectName: "photo"; photoUrl: " %1 " }
PersonNetworkPhoto { objectName: "broken"; photoUrl: "%2" }
)")
           .arg(a, a + QStringLiteral(".missing"))
           .toUtf8());
  // No URL: the glyph on opaque black at once, and nothing asked of the network.
  EXPECT_TRUE(part("blank", "personPhotoGlyph")->isVisible());
  EXPECT_EQ(part("blank", "personPhotoPlaceholder")->property("color").value<QColor>(),
            QColor(Qt::black));
  ASSERT_TRUE(QTest::qWaitFor([&] { return part("photo", "personPhotoImage")->isVisible(); }));
  EXPECT_FALSE(part("photo", "personPhotoGlyph")->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return part("broken", "personPhotoGlyph")->isVisible(); }))
      << "a photo that cannot be had shows the glyph, never an error";
  EXPECT_EQ(part("broken", "personPhotoPlaceholder")->property("color").value<QColor>(),
            personPhotoPlaceholderColor(a + QStringLiteral(".missing")))
      << "the colour comes from the URL";
  harness->waitForFrame();
  EXPECT_EQ(warmed, QStringList({a, a + QStringLiteral(".missing")}));
  grabLightAndDark(*harness, "person_network_photo", "blank_photo_broken");

  // A to B warms B; back to A warms A again; the same URL again warms nothing.
  QQuickItem* photo = harness->find(QStringLiteral("photo"));
  photo->setProperty("photoUrl", b);
  harness->waitForFrame();
  photo->setProperty("photoUrl", b + QStringLiteral("  "));
  harness->waitForFrame();
  photo->setProperty("photoUrl", a);
  harness->waitForFrame();
  harness->waitForFrame();
  EXPECT_EQ(warmed.mid(2), QStringList({b, a}));
}

// Only an avatar on screen warms its photo: one hidden from the start waits until it shows, and
// one hidden again before the next frame warms nothing.
TEST_F(PersonNetworkPhotoTest, OnlyAShownAvatarWarmsItsPhoto) {
  const QString a = picture(QStringLiteral("a"), QColor(30, 140, 90));
  const QString b = picture(QStringLiteral("b"), QColor(200, 90, 40));
  load(QStringLiteral(R"(
PersonNetworkPhoto { objectName: "hidden"; visible: false; photoUrl: "%1" }
PersonNetworkPhoto { objectName: "shown" }
)")
           .arg(a)
           .toUtf8());
  harness->waitForFrame();
  harness->waitForFrame();
  EXPECT_TRUE(warmed.isEmpty());
  harness->find(QStringLiteral("hidden"))->setVisible(true);
  harness->waitForFrame();
  harness->waitForFrame();
  EXPECT_EQ(warmed, QStringList({a}));

  QQuickItem* shown = harness->find(QStringLiteral("shown"));
  shown->setProperty("photoUrl", b);
  shown->setVisible(false);
  harness->waitForFrame();
  harness->waitForFrame();
  EXPECT_EQ(warmed, QStringList({a})) << "hidden before the frame";
  shown->setVisible(true);
  harness->waitForFrame();
  harness->waitForFrame();
  EXPECT_EQ(warmed, QStringList({a, b})) << "warmed once it shows";
}

}  // namespace
}  // namespace mrv::test
