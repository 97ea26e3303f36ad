#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>

#include "app/i18n/translator.h"
#include "app/navigation/routes.h"
#include "app/pages/chat_room/message_text.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/chat_link_preview_service.h"
#include "app/utils/open_link.h"
#include "chat_room_fixture.h"
#include "engine/async.h"
#include "support/loopback_web_server.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

using namespace mrv::platform::store;
using test::LoopbackWebServer;

const QByteArray kPage = R"(<html><head>
<meta property="og:title" content="North ridge &amp; lake">
<meta name="description" content="Six miles along the ridge">
<meta property="og:image" content="/cover.png">
<meta property="og:site_name" content="Trails">
<title>ignored</title></head><body>)";

// A picture whose header claims 30000 × 30000 pixels: it is never decoded.
QByteArray bombHeader() {
  QByteArray bmp("BM");
  const auto le32 = [&bmp](quint32 v) {
    for (int i = 0; i < 4; ++i) bmp.append(char((v >> (8 * i)) & 0xff));
  };
  le32(54 + 16);
  le32(0);
  le32(54);
  le32(40);
  le32(30000);
  le32(30000);
  bmp.append(char(1)).append(char(0)).append(char(24)).append(char(0));
  for (int i = 0; i < 6; ++i) le32(0);
  return bmp + QByteArray(16, '\0');
}

QByteArray png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The preview service on the loopback web, with the room's store and the member's switch.
class ChatLinksTest : public test::ChatRoomTest {
 protected:
  void SetUp() override {
    ChatRoomTest::SetUp();
    ServiceRegistry::instance().remove<ChatLinkPreviewService>();
    previews = &ServiceRegistry::instance().put(std::make_shared<ChatLinkPreviewService>(
        ChatLinkPreviewService::Dependencies{.store = members["ann"].store,
                                             .preferences = prefs,
                                             .network = std::make_shared<QNetworkAccessManager>(),
                                             .pictureFolder = workspace.path("pictures")}));
    web.pages.insert("/page", {.body = kPage});
    web.pages.insert("/cover.png", {.contentType = "image/png", .body = png(382, 200)});
  }
  std::optional<ChatLinkPreview> preview(const QString& path) {
    return run(previews->previewForUrl(web.url(path).toString()));
  }
  // Resolves without awaiting, so the test can move the fake clock meanwhile.
  bool resolvedAfter(const QString& url, std::chrono::milliseconds advance) {
    bool done = false;
    spawn([](ChatLinkPreviewService& s, QString u, bool& d) -> QCoro::Task<> {
      auto resolving = s.previewForUrl(u);
      co_await std::move(resolving);
      d = true;
    }(*previews, url, done));
    QTest::qWait(200);
    if (done) return true;
    m_clock.advance(advance);
    return waitFor([&] { return done; });
  }

  LoopbackWebServer web;
  std::shared_ptr<test::MemoryPreferences> prefs = std::make_shared<test::MemoryPreferences>();
  ChatLinkPreviewService* previews = nullptr;
};

TEST_F(ChatLinksTest, APageIsReadFromItsHeadWithoutCookiesAndItsPictureWithinLimits) {
  web.pages.insert("/moved", {.status = 302, .headers = {{"Location", "/page"}}});
  const auto page = preview("/moved");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->title, "North ridge & lake");
  EXPECT_EQ(page->description, "Six miles along the ridge");
  EXPECT_EQ(page->siteName, "Trails");
  EXPECT_EQ(page->url, web.url("/moved").toString()) << "the link the member wrote";
  EXPECT_EQ(page->imageUrl, web.url("/cover.png").toString()) << "resolved against the page";
  const QString file = run(previews->pictureFile(page->imageUrl));
  EXPECT_EQ(QImage(file).size(), QSize(382, 200));
  EXPECT_EQ(web.cookieHeaders(), 0) << "the cookie set by the first answer is never sent";
  EXPECT_EQ(previews->cachedPreviewForUrl(web.url("/moved").toString()), page);
}

// What a link may not make the app do: each gives no preview and the app stays as it was.
TEST_F(ChatLinksTest, LinksThatBreakTheLimitsGiveNoPreview) {
  struct Case {
    const char* name;
    LoopbackWebServer::Page page;
  };
  const QList<Case> cases = {
      {"not a page", {.contentType = "application/pdf", .body = "%PDF-1.7"}},
      {"redirect to a file", {.status = 302, .headers = {{"Location", "file:///etc/passwd"}}}},
      {"redirect to another scheme", {.status = 301, .headers = {{"Location", "ftp://x/y"}}}},
      {"redirect loop", {.status = 302, .headers = {{"Location", "/loop"}}}},
      {"server error", {.status = 500, .body = kPage}},
      {"nothing to show", {.body = "<html><head></head><body>hi</body></html>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = c.name == QLatin1String("redirect loop")
                             ? QStringLiteral("/loop")
                             : QStringLiteral("/") + QString::fromLatin1(c.name).replace(' ', '_');
    web.pages.insert(path.toUtf8(), c.page);
    EXPECT_FALSE(preview(path));
  }
  EXPECT_TRUE(ChatLinkPreviewService::extractPreviewableUrls("see ftp://x.example/a").isEmpty());
}

TEST_F(ChatLinksTest, ASlowServerIsGivenUpAtTheTimeLimit) {
  web.pages.insert("/slow", {.silent = true});
  const QString url = web.url("/slow").toString();
  ASSERT_TRUE(resolvedAfter(url, ChatLinkPreviewService::kPageLimits.timeLimit));
  EXPECT_FALSE(previews->cachedPreviewForUrl(url));
  const int asked = static_cast<int>(web.requests.size());
  EXPECT_FALSE(preview("/slow")) << "a miss is kept for the run";
  EXPECT_EQ(web.requests.size(), asked);
}

// A body that never ends is read up to its cap: the head is enough for the card, and the download
// stops there.
TEST_F(ChatLinksTest, AHugeBodyIsCutAtItsCap) {
  web.pages.insert("/huge", {.body = kPage, .endless = true});
  const auto page = preview("/huge");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->title, "North ridge & lake");
  EXPECT_TRUE(waitFor([&] { return web.endlessHungUp; }));
  EXPECT_LT(web.endlessSent, 16LL * 1024 * 1024);
}

TEST_F(ChatLinksTest, PicturesAreOnlyWebPicturesOfASaneSize) {
  web.pages.insert("/other_scheme",
                   {.body = R"(<head><meta property="og:title" content="T">)"
                            R"(<meta property="og:image" content="file:///etc/passwd"></head>)"});
  const auto page = preview("/other_scheme");
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->imageUrl.isEmpty());
  web.pages.insert("/bomb.bmp", {.contentType = "image/bmp", .body = bombHeader()});
  for (const QString& url : {QStringLiteral("file:///etc/hosts"), QStringLiteral("ftp://x/y.png"),
                             web.url("/page").toString(), web.url("/bomb.bmp").toString()}) {
    SCOPED_TRACE(url.toStdString());
    EXPECT_FALSE(errorOf(previews->pictureFile(url)).isEmpty());
  }
}

// A stored preview is the sender's word: shown only when its links would be fetched here.
TEST_F(ChatLinksTest, AStoredPreviewWithABadLinkIsNotShown) {
  struct Case {
    QString url;
    QString image;
    bool shown;
  };
  const QList<Case> cases = {
      {"https://news.example/a", "https://news.example/a.jpg", true},
      {"https://news.example/a", "", true},
      {"https://news.example/a", "file:///home/me/secret.jpg", false},
      {"https://news.example/a", "javascript:alert(1)", false},
      {"javascript:alert(1)", "", false},
      {"file:///etc/passwd", "https://news.example/a.jpg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.url + " " + c.image).toStdString());
    models::Message m{.content = "look " + c.url};
    m.linkPreview = models::MessageLinkPreview{.url = c.url, .title = "T", .imageUrl = c.image};
    EXPECT_EQ(chat::messageShares(m).preview.has_value(), c.shown);
  }
}

// ---- the composer ----

TEST_F(ChatLinksTest, TheDraftsLinkIsPreviewedOnceTypingPausesAndADismissalTravelsWithTheText) {
  ChatRoomLogic& ann = open("ann");
  ChatRoomComposer& composer = ann.composer();
  const QString link = web.url("/page").toString();
  composer.setText("Route: " + link);
  m_clock.advance(ChatRoomComposer::kPreviewDebounce - std::chrono::milliseconds(1));
  QTest::qWait(100);
  EXPECT_TRUE(web.requests.isEmpty()) << "still typing";
  m_clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(
      waitFor([&] { return composer.linkPreview().value("title") == "North ridge & lake"; }));

  composer.send();
  run(ann.settled());
  auto stored = [&] {
    const auto found = run(store.collection("rooms/r/messages").get());
    return models::fromFirestore<models::Message>(found.docs().last());
  };
  ASSERT_TRUE(waitFor([&] { return !run(store.collection("rooms/r/messages").get()).isEmpty(); }));
  models::Message sent = stored();
  ASSERT_TRUE(sent.linkPreview);
  EXPECT_EQ(sent.linkPreview->title, "North ridge & lake");
  EXPECT_FALSE(sent.hideLinkPreview);
  EXPECT_TRUE(composer.linkPreview().isEmpty());

  // Dismissed: the text goes without a preview and says so.
  composer.setText("Again " + link);
  m_clock.advance(ChatRoomComposer::kPreviewDebounce);
  ASSERT_TRUE(waitFor([&] { return !composer.linkPreview().isEmpty(); }));
  composer.dismissComposerLinkPreview();
  EXPECT_TRUE(composer.linkPreview().isEmpty());
  composer.send();
  run(ann.settled());
  ASSERT_TRUE(waitFor([&] { return run(store.collection("rooms/r/messages").get()).size() == 2; }));
  const auto all = run(store.collection("rooms/r/messages").orderBy("created_at").get());
  const auto again = models::fromFirestore<models::Message>(all.docs().last());
  EXPECT_TRUE(again.hideLinkPreview);
  EXPECT_FALSE(again.linkPreview);
}

// The member's switch off: nothing is previewed in the draft and every link is sent hidden; a text
// without a link is never hidden.
TEST_F(ChatLinksTest, WithPreviewsSwitchedOffLinksAreSentHidden) {
  run(previews->setPreviewsEnabled(false));
  EXPECT_EQ(prefs->getBool(ChatLinkPreviewService::kPreferenceKey), false);
  ChatRoomLogic& ann = open("ann");
  for (const QString& text : QStringList{"plain words", "see " + web.url("/page").toString()}) {
    ann.composer().setText(text);
    m_clock.advance(ChatRoomComposer::kPreviewDebounce);
    QTest::qWait(100);
    EXPECT_TRUE(ann.composer().linkPreview().isEmpty());
    ann.composer().send();
    run(ann.settled());
  }
  ASSERT_TRUE(waitFor([&] { return run(store.collection("rooms/r/messages").get()).size() == 2; }));
  const auto all = run(store.collection("rooms/r/messages").orderBy("created_at").get());
  EXPECT_FALSE(models::fromFirestore<models::Message>(all.docs().first()).hideLinkPreview);
  EXPECT_TRUE(models::fromFirestore<models::Message>(all.docs().last()).hideLinkPreview);
  EXPECT_TRUE(web.requests.isEmpty()) << "nothing fetched while previews are off";
}

// Opening a link never waits for the network: an own activity link whose preview is known opens
// its host's profile on it at once; other links go to the app's link opener, which keeps the
// app's own links inside the app.
TEST_F(ChatLinksTest, ATappedLinkOpensWhatItsKnownPreviewNamesOrGoesToTheLinkOpener) {
  auto session = std::make_shared<test::FakeGuardSession>();
  session->signInComplete();
  MarovineRouter& router =
      ServiceRegistry::instance().put(std::make_shared<MarovineRouter>(session));
  router.replaceAll({RootRoute()});
  QStringList handed;
  setOwnLinkHandler(
      OwnLinkHandler{.shouldOpenInApp = [](const QUrl&) { return true; },
                     .openInApp = [&handed](const QString& text) -> QCoro::Task<bool> {
                       handed.append(text);
                       co_return true;
                     }});
  const QString own = QStringLiteral("https://marovine.app/a/act");
  ASSERT_TRUE(run(previews->previewForUrl(own)));
  ChatRoomLogic& ann = open("ann");
  ann.actions().openChatLinkPreview(own);
  ASSERT_EQ(router.topRouteName(), QLatin1String(UserInfoRoute::kName));
  const auto* args = router.routeAt(router.depth() - 1).argsAs<UserInfoRouteArgs>();
  EXPECT_EQ(args->uid, uid("ann")) << "the activity's host";
  EXPECT_EQ(args->invitationId, "act");
  EXPECT_TRUE(handed.isEmpty());

  ann.actions().openChatLinkPreview("https://marovine.app/p/v1");
  ASSERT_TRUE(waitFor([&] { return !handed.isEmpty(); }));
  EXPECT_EQ(handed.first(), "https://marovine.app/p/v1");
  setOwnLinkHandler(std::nullopt);
  ServiceRegistry::instance().remove<MarovineRouter>();
}

// A text without a stored preview shows its link's card under the bubble once resolved, picture
// and all; the draft shows its link's card above the field until the member dismisses it.
TEST_F(ChatLinksTest, ALinkShowsItsCardUnderTheBubbleAndAboveTheDraft) {
  const QString link = web.url("/page").toString();
  put("a", "bob", "Trail for Saturday 🌲 " + link, 5);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 1; }));
  auto harness = test::showRoom(ann, QSize(430, 700));
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* card = harness->find("liveLinkPreview");
    return card && card->isVisible();
  }));
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* image = test::findItem(harness->find("liveLinkPreview"), "linkPreviewImage");
    return image && image->property("status").toInt() == 1;
  })) << test::findItem(harness->find("liveLinkPreview"), "linkPreviewImage")
             ->property("source")
             .toString()
             .toStdString();
  EXPECT_EQ(test::findItem(harness->find("liveLinkPreview"), "linkPreviewTitle")
                ->property("text")
                .toString(),
            "North ridge & lake");
  grabLightAndDark(*harness, "chat_room", "live_link_preview");

  ann.composer().setText("What about " + link + " ?");
  m_clock.advance(ChatRoomComposer::kPreviewDebounce);
  ASSERT_TRUE(waitFor([&] { return harness->find("composerLinkPreview")->isVisible(); }));
  harness->waitForFrame();
  grabLightAndDark(*harness, "chat_room", "composer_link_preview");
  harness->click(harness->find("composerLinkPreviewClose"));
  EXPECT_TRUE(ann.composer().linkPreview().isEmpty());
  harness->waitForFrame();
  EXPECT_FALSE(harness->find("composerLinkPreview")->isVisible());
}

}  // namespace
}  // namespace mrv
