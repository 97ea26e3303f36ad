#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QTextDocument>

#include "app/i18n/translator.h"
#include "app/navigation/routes.h"
#include "app/pages/chat_room/message_text.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/chat_link_preview_service.h"
#include "app/utils/open_link.h"
#include "chat_room_fixture.h"
#include "engine/async.h"
#include "engine/completer.h"
#include "support/forwarding_store_backend.h"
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

// The preview service on the loopback web (over https, which the service trusts as if the web's
// authority had signed it), with the room's store, a signed-in member and the member's switch.
class ChatLinksTest : public test::ChatRoomTest {
 protected:
  void SetUp() override {
    ChatRoomTest::SetUp();
    replaceService({});
    web.pages.insert("/page", {.body = kPage});
    web.pages.insert("/cover.png", {.contentType = "image/png", .body = png(382, 200)});
  }
  struct Setup {
    bool signedIn = true;
    bool reachLoopback = true;
    std::shared_ptr<DocumentStore> store = nullptr;  // Ann's connection when null
  };
  // The service the room finds, now `previews`.
  ChatLinkPreviewService& replaceService(Setup setup) {
    ServiceRegistry::instance().remove<ChatLinkPreviewService>();
    auto network = std::make_shared<QNetworkAccessManager>();
    LoopbackWebServer::trust(*network);
    previews = &ServiceRegistry::instance().put(
        std::make_shared<ChatLinkPreviewService>(ChatLinkPreviewService::Dependencies{
            .store = setup.store ? setup.store : members["ann"].store,
            .preferences = prefs,
            .network = network,
            .pictureFolder = workspace.path("pictures"),
            .signedIn = [setup] { return setup.signedIn; },
            .reachLoopback = setup.reachLoopback}));
    return *previews;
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

  LoopbackWebServer web{LoopbackWebServer::Scheme::Https};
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

// Every received link is fetched by the recipient's app: a link (or a redirect) to this machine or
// the member's own network reaches nothing there, whatever name it is written with.
TEST_F(ChatLinksTest, LinksIntoPrivateNetworksAreRefusedBeforeAnyRequest) {
  web.pages.insert("/to_lan", {.status = 302, .headers = {{"Location", "https://10.0.0.7/admin"}}});
  web.pages.insert("/to_metadata",
                   {.status = 302, .headers = {{"Location", "https://169.254.169.254/latest"}}});
  // The redirects start on the loopback web that the tests may reach; their targets may not.
  for (const char* path : {"/to_lan", "/to_metadata"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(preview(QString::fromLatin1(path)));
  }
  EXPECT_EQ(web.requests.size(), 2) << "the private targets were never asked";

  ChatLinkPreviewService& strict = replaceService({.reachLoopback = false});
  const QString port = QString::number(web.server->serverPort());
  for (const QString& link :
       {web.url("/page").toString(), web.url("/page", "localhost").toString(),
        "https://[::ffff:127.0.0.1]:" + port + "/page", "http://127.0.0.1:" + port + "/page"}) {
    SCOPED_TRACE(link.toStdString());
    EXPECT_FALSE(run(strict.previewForUrl(link)));
  }
  EXPECT_EQ(web.requests.size(), 2);
}

// The member's app asks the web over https only; a host name goes to the address that was checked,
// and the server still sees the name (and shows a certificate for it).
TEST_F(ChatLinksTest, AnHttpLinkIsFetchedOverHttpsUnderItsOwnName) {
  const QString port = QString::number(web.server->serverPort());
  // The web here speaks https only: the http link works because it goes as https.
  const auto page = run(previews->previewForUrl("http://localhost:" + port + "/page"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->title, "North ridge & lake");
  EXPECT_EQ(page->url, "http://localhost:" + port + "/page") << "the link as written";
  ASSERT_FALSE(web.requests.isEmpty());
  EXPECT_TRUE(web.requests.first().contains("\r\nHost: localhost:" + port.toUtf8() + "\r\n"))
      << web.requests.first().toStdString();
  EXPECT_EQ(ChatLinkPreviewService::fetchUrl("http://news.example:80/a?b=1"),
            "https://news.example/a?b=1");
  EXPECT_EQ(ChatLinkPreviewService::fetchUrl("ftp://x/y"), "ftp://x/y");
}

// Nobody signed in: nothing is fetched, and the miss is kept for the run like any other.
TEST_F(ChatLinksTest, ALinkAskedForWhileSignedOutStaysAMissForTheRun) {
  ChatLinkPreviewService& out = replaceService({.signedIn = false});
  const QString link = web.url("/page").toString();
  EXPECT_FALSE(run(out.previewForUrl(link)));
  EXPECT_TRUE(web.requests.isEmpty());
  EXPECT_FALSE(run(out.previewForUrl(link)));
  EXPECT_TRUE(web.requests.isEmpty());
}

// Two rows asking for one link while it resolves share the one request.
TEST_F(ChatLinksTest, ALinkInFlightIsFetchedOnceForEveryoneWaiting) {
  const QString link = web.url("/page").toString();
  int answered = 0;
  for (int i = 0; i < 3; ++i) {
    spawn([](ChatLinkPreviewService& s, QString u, int& done) -> QCoro::Task<> {
      auto resolving = s.previewForUrl(u);
      if (co_await std::move(resolving)) ++done;
    }(*previews, link, answered));
  }
  ASSERT_TRUE(waitFor([&] { return answered == 3; }));
  EXPECT_EQ(web.requests.size(), 1);
}

// The service let go (the app quitting) while a page and a picture are on their way: both still
// answer their callers, from the service they were asked of (it wrote into freed memory).
TEST_F(ChatLinksTest, AServiceLetGoMidFetchStillAnswersItsCallers) {
  web.pages["/page"].silent = true;
  web.pages["/cover.png"].silent = true;
  std::optional<ChatLinkPreview> page;
  QString picture;
  bool pageDone = false;
  bool pictureDone = false;
  spawn([](ChatLinkPreviewService& s, QString u, auto& out, bool& done) -> QCoro::Task<> {
    auto resolving = s.previewForUrl(u);
    out = co_await std::move(resolving);
    done = true;
  }(*previews, web.url("/page").toString(), page, pageDone));
  spawn([](ChatLinkPreviewService& s, QString u, QString& out, bool& done) -> QCoro::Task<> {
    try {
      auto fetching = s.pictureFile(u);
      out = co_await std::move(fetching);
    } catch (...) {
    }
    done = true;
  }(*previews, web.url("/cover.png").toString(), picture, pictureDone));
  ASSERT_TRUE(waitFor([&] { return web.requests.size() == 2; }));
  ServiceRegistry::instance().remove<ChatLinkPreviewService>();
  previews = nullptr;
  m_clock.advance(ChatLinkPreviewService::kPictureLimits.timeLimit);
  ASSERT_TRUE(waitFor([&] { return pageDone && pictureDone; }));
  EXPECT_FALSE(page) << "a silent page is a miss";
  EXPECT_TRUE(picture.isEmpty());
}

// A page's card made for sharing elsewhere says nothing here: its picture goes, and a page with
// nothing else to show is a miss.
TEST_F(ChatLinksTest, TheAppsShareCardPictureIsLeftOutOfAPreview) {
  web.pages.insert("/with_words",
                   {.body = R"(<head><meta property="og:title" content="Saturday hike">)"
                            R"(<meta property="og:image" content="/img/shareOgCard.png"></head>)"});
  web.pages.insert("/picture_only",
                   {.body = R"(<head><meta property="og:image" content="/x/shareogcard/1.png">)"
                            R"(</head>)"});
  const auto words = preview("/with_words");
  ASSERT_TRUE(words);
  EXPECT_TRUE(words->imageUrl.isEmpty());
  EXPECT_EQ(words->siteName, "Marovine");
  EXPECT_FALSE(preview("/picture_only"));
}

// The app's own links are read from the store, never fetched; the web domain's other hosts are the
// app's own too.
TEST_F(ChatLinksTest, OwnLinksGiveTheirCardsFromTheStore) {
  // The public copy of the activity carries its readable link name.
  MapValue published = run(store.doc("activities/act").get()).data();
  published.insert("share_slug", "climb-sat");
  run(store.doc("activities_web/act").set(published));
  struct Case {
    const char* link;
    const char* title;
    const char* activityId;
  };
  const Case cases[] = {
      {"https://marovine.app/get-app", "Get Marovine", nullptr},
      {"https://app.marovine.app/u/nobody_here", "nobody_here", nullptr},
      {"https://marovine.app/a/climb-sat", "Climbing", "act"},
      {"https://marovine.app/a/gone", "Marovine", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const auto card = run(previews->previewForUrl(QString::fromLatin1(c.link)));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, QString::fromUtf8(c.title));
    EXPECT_EQ(card->activityId, c.activityId ? std::optional<QString>(c.activityId) : std::nullopt);
  }
  EXPECT_TRUE(web.requests.isEmpty());
}

// A store that never answers a read, as a server that has stopped replying.
class SilentReads : public test::ForwardingStoreBackend {
 public:
  using ForwardingStoreBackend::ForwardingStoreBackend;
  QCoro::Task<DocumentData> getDocument(QString path, Source source) override {
    co_await never;
    co_return co_await m_inner->getDocument(path, source);
  }
  QCoro::Task<QList<DocumentData>> runQuery(QueryShape query, Source source) override {
    co_await never;
    co_return co_await m_inner->runQuery(query, source);
  }
  Completer<> never;
};

// An own link's card is given up three seconds after it was asked for, however many reads its
// lookup makes (an activity is looked for by id, then by link name; a profile by its public id,
// then read): the card falls back as for a link that names nothing.
TEST_F(ChatLinksTest, AnOwnLinksCardWaitsThreeSecondsInAllForTheStore) {
  auto silent = std::make_shared<SilentReads>(backendOf("ann"));
  replaceService({.store = std::make_shared<DocumentStore>(silent)});
  const struct {
    const char* link;
    const char* title;
  } cases[] = {
      {"https://marovine.app/a/act", "Marovine"},
      {"https://app.marovine.app/u/kite_runner", "kite_runner"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    ASSERT_TRUE(resolvedAfter(QString::fromLatin1(c.link), ChatLinkPreviewService::kOwnReadLimit));
    const auto card = previews->cachedPreviewForUrl(QString::fromLatin1(c.link));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, QString::fromLatin1(c.title));
  }
}

// A profile's public id is encoded twice in its link: one that does not decode the second time
// fails the resolution for every caller and is not kept, so it is tried again.
TEST_F(ChatLinksTest, AProfileLinkWhoseIdDoesNotDecodeTwiceGetsNoCard) {
  const QString broken = QStringLiteral("https://app.marovine.app/u/ab%25zz");
  for (int attempt = 0; attempt < 2; ++attempt)
    EXPECT_EQ(errorOf(previews->previewForUrl(broken)), errc::kInvalidArgument) << attempt;
  EXPECT_FALSE(previews->cachedPreviewForUrl(broken));
  const auto spaced =
      run(previews->previewForUrl(QStringLiteral("https://app.marovine.app/u/ab%2520cd")));
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->title, QStringLiteral("ab cd"));
}

// The cache keeps the 300 latest links: the oldest goes first, however recently it was read.
TEST_F(ChatLinksTest, TheCacheForgetsTheOldestLinkPastThreeHundred) {
  const auto link = [](int i) {
    return QStringLiteral("https://marovine.app/get-app?n=%1").arg(i);
  };
  for (int i = 0; i < ChatLinkPreviewService::kCacheSize; ++i)
    run(previews->previewForUrl(link(i)));
  EXPECT_TRUE(previews->cachedPreviewForUrl(link(0)));
  run(previews->previewForUrl(link(0)));  // a read does not make it young again
  run(previews->previewForUrl(link(ChatLinkPreviewService::kCacheSize)));
  EXPECT_FALSE(previews->cachedPreviewForUrl(link(0)));
  EXPECT_TRUE(previews->cachedPreviewForUrl(link(1)));
  EXPECT_TRUE(previews->cachedPreviewForUrl(link(ChatLinkPreviewService::kCacheSize)));
}

// Links end before the punctuation around them, in any script; the app's own links leave the shown
// text (their card stands under it) and the text's white space is tidied.
TEST_F(ChatLinksTest, LinksEndBeforeTheirPunctuationAndOwnLinksLeaveTheShownText) {
  struct Found {
    const char* text;
    const char* link;
  };
  const Found found[] = {
      {"see (https://x.example/a).", "https://x.example/a"},
      {"「https://x.example/路」です", "https://x.example/路"},
      {"【https://x.example/b】", "https://x.example/b"},
      {"（https://x.example/c）", "https://x.example/c"},
      {"ftp://x.example/a then http:// nothing", nullptr},
  };
  for (const Found& f : found) {
    SCOPED_TRACE(f.text);
    const QStringList links = ChatLinkPreviewService::extractPreviewableUrls(f.text);
    EXPECT_EQ(links, f.link ? QStringList{QString::fromUtf8(f.link)} : QStringList());
    if (f.link) {
      EXPECT_EQ(chat::firstWebLink(QString::fromUtf8(f.text)), QString::fromUtf8(f.link));
      EXPECT_TRUE(chat::messageRichText(QString::fromUtf8(f.text))
                      .contains(QString::fromUtf8(f.link).mid(8) + "</a>"));
    }
  }
  struct Shown {
    const char* text;
    const char* card;
    const char* shown;
  };
  const Shown shown[] = {
      {"Join https://marovine.app/a/act!", "https://marovine.app/a/act", "Join !"},
      {"two  words\t\there   \n\n\n\nnext", "", "two words here\n\nnext"},
      // Without its card under the bubble (previews hidden) an own link stays.
      {"Join https://marovine.app/a/act", "", "Join https://marovine.app/a/act"},
      {"「https://app.marovine.app/p/v1」 مرحبا", "https://app.marovine.app/p/v1", "「」 مرحبا"},
  };
  for (const Shown& c : shown) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(chat::withoutOwnShareLinks(QString::fromUtf8(c.text), QString::fromUtf8(c.card)),
              QString::fromUtf8(c.shown));
  }
}

// A mention in another script does not decide the direction of the text it starts: the words after
// it do. The shown words are the sent ones, and an e-mail address is not taken for a mention.
TEST_F(ChatLinksTest, AMentionDoesNotTurnTheTextItStartsAround) {
  const struct {
    const char* text;
    bool rightToLeft;
  } cases[] = {
      {"@بلال bring your kite!", false},   {"@דני שלום לכולם", true}, {"@Ann مرحبا بالجميع", true},
      {"@王小明 see you at ten", false},   {"@😀🎈 مرحبا", true},       {"hi @بلال and @דני", false},
      {"ask ann@example.com then", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const QString text = QString::fromUtf8(c.text);
    QTextDocument doc;
    doc.setHtml(chat::messageRichText(text));
    const QString shown = doc.toPlainText();
    EXPECT_EQ(shown.isRightToLeft(), c.rightToLeft);
    EXPECT_EQ(QString(shown).remove(QChar(0x2068)).remove(QChar(0x2069)), text);
  }
  // Left alone, the first Arabic letter would have set the whole text right to left.
  EXPECT_TRUE(QStringLiteral(u"@بلال bring your kite!").isRightToLeft());
}

// Only words are previewed: the address of a picture, a voice or a video message is its file,
// never a page to fetch.
TEST_F(ChatLinksTest, OnlyTextRowsFetchTheirLinks) {
  for (const auto& [id, type] : {std::pair{"pic", models::MessageType::image},
                                 std::pair{"voice", models::MessageType::audio},
                                 std::pair{"film", models::MessageType::video}}) {
    models::Message m{.roomId = QStringLiteral("r"),
                      .senderId = uid("bob"),
                      .type = type,
                      .content = web.url(QStringLiteral("/%1").arg(id)).toString(),
                      .createdAt = DateTime::now(true),
                      .status = models::MessageStatus::sent};
    run(store.doc(QStringLiteral("rooms/r/messages/") + id).set(models::toFirestore(m)));
  }
  put("words", "bob", "and " + web.url("/page").toString(), 0);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 4; }));
  auto harness = test::showRoom(ann, QSize(430, 900));
  ASSERT_TRUE(waitFor([&] { return harness->find("liveLinkPreview") != nullptr; }));
  QStringList asked;
  for (const QByteArray& request : web.requests) asked << request.split(' ').value(1);
  // The picture message loads its picture (through the address checks), once at most; no row
  // but the text's previews its link.
  EXPECT_EQ(asked.count("/page"), 1);
  EXPECT_LE(asked.count("/pic"), 1);
  asked.removeAll("/page");
  asked.removeAll("/pic");
  EXPECT_TRUE(asked.isEmpty()) << asked.join(' ').toStdString();
}

// A text previews its first web link only, and only a link within its first 4096 characters: the
// rest of a long text is never scanned. The second page is never asked for.
TEST_F(ChatLinksTest, ATextPreviewsItsFirstLinkWithinItsFirst4096Characters) {
  web.pages.insert("/other", {.body = R"(<head><meta property="og:title" content="Lake loop">)"});
  const QString page = web.url("/page").toString();
  const QString other = web.url("/other").toString();
  const QString filler = QStringLiteral(u"walk 歩く مشي ").repeated(400);
  const struct {
    const char* room;
    QString text;
    const char* title;  // the card's title; nullptr when no card may show
  } cases[] = {
      {"two", QStringLiteral(u"Ridge 🌲 ") + page + " or the lake " + other, "North ridge & lake"},
      {"end", filler.left(4096 - page.size()) + page, "North ridge & lake"},
      {"past", filler.left(4096) + other, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    const models::Room r = roomNamed(QString::fromLatin1(c.room));
    put("m", "bob", c.text, 1, QString::fromLatin1(c.room));
    ChatRoomLogic& ann = open("ann", r);
    ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 1; }));
    auto harness = test::showRoom(ann, QSize(430, 900));
    ASSERT_TRUE(waitFor([&] { return harness->find("messageRow_m") != nullptr; }));
    if (!c.title) {
      EXPECT_EQ(harness->find("livePreview_m"), nullptr);
    } else {
      ASSERT_TRUE(waitFor([&] {
        QQuickItem* card = harness->find("liveLinkPreview");
        return card && card->isVisible();
      }));
      EXPECT_EQ(test::findItem(harness->find("liveLinkPreview"), "linkPreviewTitle")
                    ->property("text")
                    .toString(),
                QString::fromUtf8(c.title));
    }
    harness.reset();
    close(r);
  }
  // The draft previews the first link of the same two.
  ChatRoomLogic& ann = open("ann");
  ann.composer().setText(cases[0].text);
  m_clock.advance(ChatRoomComposer::kPreviewDebounce);
  ASSERT_TRUE(waitFor([&] { return !ann.composer().composerPreview().isEmpty(); }));
  EXPECT_EQ(ann.composer().composerPreview().value("title"), "North ridge & lake");
  for (const QByteArray& request : web.requests)
    EXPECT_NE(request.split(' ').value(1), "/other") << "a second or late link is never fetched";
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
      waitFor([&] { return composer.composerPreview().value("title") == "North ridge & lake"; }));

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
  EXPECT_TRUE(composer.composerPreview().isEmpty());

  // Dismissed: the text goes without a preview and says so.
  composer.setText("Again " + link);
  m_clock.advance(ChatRoomComposer::kPreviewDebounce);
  ASSERT_TRUE(waitFor([&] { return !composer.composerPreview().isEmpty(); }));
  composer.dismissComposerLinkPreview();
  EXPECT_TRUE(composer.composerPreview().isEmpty());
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
    EXPECT_TRUE(ann.composer().composerPreview().isEmpty());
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
  EXPECT_TRUE(ann.composer().composerPreview().isEmpty());
  harness->waitForFrame();
  EXPECT_FALSE(harness->find("composerLinkPreview")->isVisible());

  // A page with a picture and neither title nor site name: the picture and an empty line (no
  // host put in for the missing name).
  web.pages.insert("/bare", {.body = R"(<head><meta property="og:image" content="/cover.png">)"});
  ann.composer().setText("and " + web.url("/bare").toString());
  m_clock.advance(ChatRoomComposer::kPreviewDebounce);
  ASSERT_TRUE(waitFor([&] { return harness->find("composerLinkPreview")->isVisible(); }));
  EXPECT_EQ(harness->find("composerLinkPreviewTitle")->property("text").toString(), QString());
}

// An own activity link whose activity has no name, picture or time gives a card that knows only
// its activity: the draft's strip still shows, under the site's name.
TEST_F(ChatLinksTest, ADraftsLinkToANamelessActivityStillShowsItsStrip) {
  run(store.doc("activities/act").update({{"name", ""}}));
  ChatRoomLogic& ann = open("ann");
  auto harness = test::showRoom(ann);
  ann.composer().setText(QStringLiteral("Come along 🧗 https://marovine.app/a/act"));
  m_clock.advance(ChatRoomComposer::kPreviewDebounce);
  ASSERT_TRUE(waitFor([&] { return harness->find("composerLinkPreview")->isVisible(); }));
  const QVariantMap card = ann.composer().composerPreview();
  for (const char* empty : {"title", "description", "imageUrl"})
    EXPECT_EQ(card.value(QString::fromLatin1(empty)).toString(), QString()) << empty;
  EXPECT_EQ(harness->find("composerLinkPreviewTitle")->property("text").toString(), "Marovine");
  grabLightAndDark(*harness, "chat_room", "composer_link_preview_activity_only");
}

}  // namespace
}  // namespace mrv
