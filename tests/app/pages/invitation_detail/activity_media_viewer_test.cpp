#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQmlContext>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWheelEvent>

#include "app/i18n/translator.h"
#include "app/pages/invitation_detail/activity_media_viewer_logic.h"
#include "app/utils/open_link.h"
#include "invitation_detail_fixture.h"
#include "platform/files/file_storage.h"
#include "support/test_images.h"

namespace mrv::test {
namespace {

TEST(ActivityMediaViewerZoom, APhotoStartsWholeAndZoomsToThreeTimesCovered) {
  const struct {
    const char* name;
    QSizeF image;
    QSizeF viewport;
    double cover;
  } cases[] = {
      {"landscape on a tall page", {400, 300}, {430, 880}, (880.0 / 300) / (430.0 / 400)},
      {"portrait on a wide page", {300, 900}, {800, 600}, (800.0 / 300) / (600.0 / 900)},
      {"same shape as the page", {860, 1760}, {430, 880}, 1},
      {"size not known yet", {0, 0}, {430, 880}, 1},
  };
  const ActivityMediaViewerLogic logic;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(logic.coverZoomOf(c.image, c.viewport), c.cover, 1e-9);
    EXPECT_NEAR(logic.maxZoomOf(c.image, c.viewport), 3 * c.cover, 1e-9);
  }
}

// The full-screen viewer over an activity's photos, shown as the detail page shows it.
class ActivityMediaViewerTest : public InvitationDetailTest {
 protected:
  void TearDown() override {
    ActivityMediaViewerLogic::setSaveFolderForTests({});
    InvitationDetailTest::TearDown();
  }
  void showViewer(const QStringList& urls) {
    harness = std::make_unique<QmlHarness>(QSize(430, 880));
    harness->engine().setNetworkAccessManagerFactory(&network);
    harness->engine().rootContext()->setContextProperty(QStringLiteral("shownUrls"), urls);
    ASSERT_TRUE(harness->loadData(R"(
import QtQuick
import Marovine
Item {
    width: 430; height: 880
    ActivityMediaViewer { anchors.fill: parent; urls: shownUrls }
    OverlayHost { anchors.fill: parent; animated: false }
}
)")) << harness->errors().toStdString();
    harness->waitForFrame();
  }
  void grab(const QString& name) {
    for (const bool dark : {false, true}) {
      theme().applyMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
      QTest::qWait(300);  // the colour transitions of the shared elements
      EXPECT_TRUE(harness->grabTo(
          outputDir() +
          QStringLiteral("/invitation_detail/%1_%2.png").arg(name, dark ? "dark" : "light")));
    }
    theme().applyMode(Theme::Mode::Light);
  }
  void wheel(QQuickItem* over, int notches) {
    const QPointF at = over->mapToScene(QPointF(over->width() / 2, over->height() / 2));
    QWheelEvent event(at, harness->window().mapToGlobal(at), {}, {0, 120 * notches}, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&harness->window(), &event);
    harness->waitForFrame();
  }
  // A photo in the app's own storage and its download URL.
  QString storedPhoto(const QString& name, const QByteArray& bytes) {
    auto storage = std::make_shared<platform::files::FileStorage>(
        std::make_shared<backend::FileStore>(workspace.backendFile()),
        std::make_shared<platform::auth::AuthCallerIdentity>());
    PluginRegistry::instance().registrar(QStringLiteral("file_storage")).provide(storage);
    const auto ref = storage->ref(QStringLiteral("users/%1/%2").arg(uid("host"), name));
    run(ref.putData(bytes));
    return run(ref.getDownloadUrl());
  }
};

// A photo served slowly shows how many of its bytes have come while the size is known; once in,
// it shows whole, and the wheel zooms it up to three times the zoom that covers the page.
TEST_F(ActivityMediaViewerTest,
       APhotoShowsItsBytesWhileLoadingThenZoomsFromWholeToThreeTimesCover) {
  // Noise, so that a grab shows the zoom; its PNG is large enough to come in steps.
  const QByteArray body = encoded(noise(QSize(400, 300)), "PNG");
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  QPointer<QTcpSocket> client;  // the connection that asked for the photo
  qsizetype sent = 0;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    QTcpSocket* socket = server.nextPendingConnection();
    auto request = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket, request] {
      // Answered once the request's head is in, with half of the body.
      *request += socket->readAll();
      if (!request->contains("\r\n\r\n") || client) return;
      client = socket;
      client->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n");
      // The first half in steps: the image learns of the bytes as they come.
      auto* steps = new QTimer(socket);
      QObject::connect(steps, &QTimer::timeout, socket, [&, socket, steps] {
        const qsizetype half = body.size() / 2;
        socket->write(body.mid(sent, std::min<qsizetype>(half / 10, half - sent)));
        sent += std::min<qsizetype>(half / 10, half - sent);
        if (sent >= half) steps->stop();
      });
      steps->start(30);
    });
  });
  showViewer({QStringLiteral("http://127.0.0.1:%1/p.png").arg(server.serverPort())});
  QQuickItem* loading = find("activityMediaLoading_0");
  ASSERT_TRUE(loading);
  ASSERT_TRUE(waitFor([&] { return loading->property("measured").toBool(); }));
  EXPECT_TRUE(loading->isVisible());
  // Nearly all of the half sent is known, never more.
  EXPECT_TRUE(waitFor([&] { return loading->property("progress").toReal() >= 0.4; }))
      << loading->property("progress").toReal();
  EXPECT_LE(loading->property("progress").toReal(), 0.5 + 1e-9);
  grab("media_viewer_loading");

  client->write(body.mid(sent));
  ASSERT_TRUE(waitFor([&] { return !loading->isVisible(); }));
  QQuickItem* page = find("activityMediaPage_0");
  EXPECT_EQ(page->property("zoom").toReal(), 1.0) << "whole at first";
  const qreal cover = (880.0 / 300) / (430.0 / 400);
  EXPECT_NEAR(page->property("coverZoom").toReal(), cover, 1e-6);
  wheel(page, 1);
  EXPECT_NEAR(page->property("zoom").toReal(), 1.2, 1e-6);
  wheel(page, 40);
  EXPECT_NEAR(page->property("zoom").toReal(), 3 * cover, 1e-6) << "no further than 3x cover";
  grab("media_viewer_zoomed");
  wheel(page, -80);
  EXPECT_EQ(page->property("zoom").toReal(), 1.0) << "never smaller than whole";
}

// Save downloads the current photo once however often it is tapped meanwhile and keeps it in the
// member's pictures, named by its own format; a photo that cannot be had is a failure notice.
// Share hands the link on.
TEST_F(ActivityMediaViewerTest, SaveKeepsTheCurrentPhotoOnceInItsOwnFormatAndShareHandsOnItsLink) {
  signInAs("host");
  const QString jpeg = storedPhoto("photo", jpegBytes(QSize(120, 90)));
  const QString png = storedPhoto("drawing", pngBytes(QSize(30, 20)));
  const QString folder = workspace.path("Pictures");
  ActivityMediaViewerLogic::setSaveFolderForTests(folder);
  const QString missing = QStringLiteral("https://files.marovine.localhost/missing.jpg");
  showViewer({jpeg, png, missing});
  ASSERT_TRUE(waitFor([&] { return !find("activityMediaLoading_0")->isVisible(); }));

  harness->click(find("activityMedia_save"));
  harness->click(find("activityMedia_save"));
  ASSERT_TRUE(waitFor([&] { return toastTexts().contains(tr("imageSaved")); }));
  EXPECT_EQ(toastTexts().count(tr("imageSaved")), 1) << "one download for two taps";
  QStringList saved = QDir(folder).entryList(QDir::Files);
  ASSERT_EQ(saved.size(), 1);
  EXPECT_TRUE(saved.first().endsWith(".jpg")) << saved.first().toStdString();
  QFile file(folder + "/" + saved.first());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QImage::fromData(file.readAll()).size(), QSize(120, 90));

  harness->click(find("activityMedia_share"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), jpeg);
  EXPECT_EQ(toastTexts().last(), tr("copiedLink"));

  QQuickItem* pager = find("activityMediaPager");
  pager->setProperty("currentIndex", 1);
  harness->waitForFrame();
  harness->click(find("activityMedia_save"));
  ASSERT_TRUE(waitFor([&] { return toastTexts().count(tr("imageSaved")) == 2; }));
  saved = QDir(folder).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(saved.size(), 2);
  EXPECT_TRUE(saved.last().endsWith(".png")) << saved.last().toStdString();
  EXPECT_EQ(QImage(folder + "/" + saved.last(), "PNG").size(), QSize(30, 20));

  pager->setProperty("currentIndex", 2);
  harness->waitForFrame();
  EXPECT_EQ(find("activityMediaTitle")->property("text").toString(), "3 / 3");
  harness->click(find("activityMedia_save"));
  ASSERT_TRUE(waitFor([&] { return toastTexts().last() == tr("failedToSaveImage"); }));
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
  harness->click(find("activityMedia_share"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), missing);
}

// A photo that cannot be loaded shows the broken picture with its own way to the browser; the
// bar's action opens the same page, and a browser that refuses is told.
TEST_F(ActivityMediaViewerTest, ABrokenPhotoOffersTheBrowserAndARefusedLaunchIsTold) {
  QList<QUrl> opened;
  bool accepts = true;
  const SystemUrlOpener previous = setSystemUrlOpener([&](const QUrl& url) {
    opened.append(url);
    return accepts;
  });
  const QString missing = QStringLiteral("https://files.marovine.localhost/none/gone.jpg");
  showViewer({missing});
  QQuickItem* broken = find("activityMediaBroken_0");
  ASSERT_TRUE(broken);
  ASSERT_TRUE(waitFor([&] { return broken->isVisible(); }));
  EXPECT_FALSE(find("activityMediaLoading_0")->isVisible());
  grab("media_viewer_broken");

  harness->click(find("activityMediaBrokenOpen_0"));
  ASSERT_TRUE(waitFor([&] { return opened.size() == 1; }));
  EXPECT_EQ(opened.first(), QUrl(missing));
  harness->click(find("activityMedia_open"));
  ASSERT_TRUE(waitFor([&] { return opened.size() == 2; }));
  EXPECT_EQ(opened.last(), QUrl(missing));
  EXPECT_FALSE(toastTexts().contains(tr("unknownError")));

  accepts = false;
  harness->click(find("activityMedia_open"));
  EXPECT_TRUE(waitFor([&] { return toastTexts().contains(tr("unknownError")); }));
  setSystemUrlOpener(previous);
}

}  // namespace
}  // namespace mrv::test
