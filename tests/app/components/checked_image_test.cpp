/*
 * Shows a picture address in three different views and checks whether each view loads or refuses
 * it. Every view is paired with a local file, a loopback web server and the app's own storage, in
 * a fresh QML scene each time. A permitted picture must finish loading; a refused one must say so
 * and keep an empty source. The web server's request log, read once all pairs have run, confirms
 * that no view contacted it.
 */
#include <QNetworkAccessManager>
#include <QQuickItem>
#include <QUrl>

#include "app/components/invitation_card/card_fixture.h"
#include "app/services/chat_link_preview_service.h"
#include "app/stored_pictures.h"
#include "engine/service_registry.h"
#include "support/loopback_web_server.h"
#include "support/qml_harness.h"
#include "support/test_images.h"

namespace mrv::test {
namespace {

// Covers, backgrounds and share cards take their picture address from documents that members
// write: a file of the reader's or a host inside the reader's network is never loaded (the view
// keeps its stand-in), while the app's storage is shown as it is.
class CheckedImageTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    // The checked fetch has a network: an inside host is refused by its check, not for want of a
    // way out.
    ServiceRegistry::instance().remove<ChatLinkPreviewService>();
    ServiceRegistry::instance().put(
        std::make_shared<ChatLinkPreviewService>(ChatLinkPreviewService::Dependencies{
            .store = PluginRegistry::instance().get<platform::store::DocumentStore>(),
            .network = std::make_shared<QNetworkAccessManager>(),
            .pictureFolder = workspace.path("previews")}));
  }
  // The views go first, so none is left using the service when it is removed; the base fixture's
  // own tear-down comes last.
  void TearDown() override {
    harness.reset();
    ServiceRegistry::instance().remove<ChatLinkPreviewService>();
    CardTest::TearDown();
  }

  StoredPictures pictures{workspace.backendFile()};
  std::unique_ptr<QmlHarness> harness;
};

TEST_F(CheckedImageTest, DocumentPicturesLoadOnlyFromAddressesThatPassTheChecks) {
  // The server offers a valid PNG and the local file below is one too, so a view that skipped the
  // check would really show a picture instead of failing for want of one.
  LoopbackWebServer inside;
  inside.pages.insert(
      "/p.png", {.contentType = "image/png", .body = encoded(noise(QSize(40, 40), 5), "PNG")});
  const QString secret = workspace.path("secret.png");
  ASSERT_TRUE(noise(QSize(40, 40), 6).save(secret));
  struct Address {
    const char* name;
    QString url;
    bool shown;
  };
  const QList<Address> addresses = {
      {"local_file", QUrl::fromLocalFile(secret).toString(), false},
      {"inside_host", inside.url(QStringLiteral("/p.png")).toString(), false},
      {"storage", pictures.url("cover", QColor(70, 130, 90)), true},
  };
  struct View {
    const char* name;
    const char* element;  // %1 is the address
    const char* image;
  };
  const QList<View> views = {
      {"cover", R"(InvitationCoverBackdrop { anchors.fill: parent; url: "%1" })",
       "coverBackdropPhoto"},
      {"explore", R"(ExploreInvitationCard {
          anchors.fill: parent; index: 0; hostUid: "h"; hostName: "Ann 安 آن"; hostPhoto: "";
          backgroundPhotos: ["%1"]; hostVerified: false; hostGender: ""; hostAge: 0
          hostConstellation: ""; hostMbti: ""; mutualPhotos: []; mutualCount: 0
          hostState: "ready"; hostError: null; invitations: [] })",
       "exploreCardBackground"},
      {"share_card", R"(BrandedShareQrCard { link: "https://example.org/i/1"; title: "Run 🏃";
          coverUrl: "%1" })",
       "brandedQrCover"},
  };
  for (const View& v : views) {
    for (const Address& a : addresses) {
      // Names the pair in any failure, for example "cover inside_host".
      SCOPED_TRACE(std::string(v.name) + " " + a.name);
      harness = std::make_unique<QmlHarness>(QSize(360, 420));
      // Done before the QML is loaded, because loading creates the image items that ask the engine
      // for stored pictures.
      pictures.use(harness->engine());
      // The address is put into the element first and the result into the page. Each arg() call
      // fills one template and does not scan the text it inserts, so percent signs in an address
      // survive.
      ASSERT_TRUE(harness->loadData(
          QStringLiteral(
              "import QtQuick\nimport Marovine\nRectangle {\ncolor: Theme.pageBackground\n"
              "%1\n}")
              .arg(QString::fromUtf8(v.element).arg(a.url))
              .toUtf8()))
          << harness->errors().toStdString();
      QQuickItem* image = harness->find(QString::fromLatin1(v.image));
      ASSERT_TRUE(image);
      if (a.shown) {
        // Status 1 is Image.Ready in Qt Quick.
        EXPECT_TRUE(QTest::qWaitFor([&] { return image->property("status").toInt() == 1; }, 5000));
      } else {
        // The refusal is waited for before the source is read: an empty source alone could just
        // mean that the check had not finished.
        EXPECT_TRUE(QTest::qWaitFor([&] { return image->property("refused").toBool(); }, 5000));
        EXPECT_TRUE(image->property("source").toUrl().isEmpty());
      }
      if (QString::fromLatin1(v.name) != "explore")
        grabLightAndDark(*harness, QStringLiteral("checked_image"),
                         QStringLiteral("%1_%2").arg(v.name, a.name));
      // Ends this scene before the next is built; assigning over it would have both alive for a
      // moment.
      harness.reset();
    }
  }
  // Catches a view that fetched the picture first and refused it afterwards, which the checks on
  // the item alone would miss.
  EXPECT_TRUE(inside.requests.isEmpty()) << "nothing reached the inside address";
}

}  // namespace
}  // namespace mrv::test
