#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLineF>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStyleHints>
#include <QUrlQuery>
#include <cstdio>

#include "app/components/maps_search.h"
#include "app/components/photo/checked_picture.h"
#include "app/i18n/translator.h"
#include "app/pages/chat_room/chat_room_actions.h"
#include "app/pages/chat_room/chat_room_composer.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/open_link.h"
#include "backend/accounts.h"
#include "backend/helper_process.h"
#include "chat_room_images_fixture.h"
#include "platform/auth/auth_types.h"
#include "platform/config/maps_key_setting.h"
#include "platform/files/storage_network_access.h"
#include "platform/images/local_picture_provider.h"
#include "support/animation_clock.h"
#include "support/heic_bytes.h"
#include "support/log_capture.h"
#include "support/loopback_web_server.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

using namespace mrv::platform::store;
using models::Message;
using models::MessageStatus;
using models::MessageType;

// The room's screen with pictures that load from the room's storage, over the overlay host.
class ChatRoomMediaViewTest : public test::ChatRoomImagesTest {
 protected:
  void show(ChatRoomLogic& logic,
            std::shared_ptr<platform::files::DownloadServer> server = nullptr) {
    harness = std::make_unique<test::QmlHarness>(QSize(430, 880));
    network = std::make_unique<platform::files::StorageNetworkAccessManagerFactory>(
        server ? server : storage->downloadServer());
    harness->engine().setNetworkAccessManagerFactory(network.get());
    harness->engine().rootContext()->setContextProperty(QStringLiteral("chatLogic"), &logic);
    ASSERT_TRUE(harness->loadData(R"(
import QtQuick
import Marovine
Rectangle {
    color: Theme.pageBackground
    ChatRoomView { objectName: "view"; anchors.fill: parent; logic: chatLogic }
    OverlayHost { anchors.fill: parent; animated: false }
}
)")) << harness->errors().toStdString();
    harness->waitForFrame();
  }
  void TearDown() override {
    harness.reset();
    ChatRoomImagesTest::TearDown();
  }
  QQuickItem* find(const QString& name) const { return harness->find(name); }
  void grabBoth(const QString& name) {
    for (const bool dark : {false, true}) {
      theme().applyMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
      QTest::qWait(300);
      harness->waitForFrame();
      EXPECT_TRUE(harness->grabTo(
          outputDir() + QStringLiteral("/chat_room/%1_%2.png").arg(name, dark ? "dark" : "light")));
    }
    theme().applyMode(Theme::Mode::Light);
  }
  // A picture in the room's storage, as an upload leaves it.
  QString uploaded(const QString& name, QSize size, QColor colour) {
    const platform::Caller ann = members["ann"].caller;
    auto files = std::make_shared<backend::FileStore>(workspace.backendFile());
    run(files->put(ann, "rooms/r/" + name, test::encoded(test::noise(size, qHash(name)), "PNG"), {},
                   {}));
    Q_UNUSED(colour);
    return run(files->downloadUrl(ann, "rooms/r/" + name));
  }
  // Items of the visual tree named `name` (list delegates are not QObject children of the list).
  QList<QQuickItem*> named(const QString& name) const {
    QList<QQuickItem*> out;
    QList<QQuickItem*> queue{harness->root()};
    while (!queue.isEmpty()) {
      QQuickItem* item = queue.takeFirst();
      if (item->objectName() == name) out << item;
      queue << item->childItems();
    }
    return out;
  }
  // Waits until every picture of the room that has an address has loaded.
  bool picturesLoaded() const {
    return QTest::qWaitFor(
        [&] {
          const auto images = named("remoteImage");
          return std::all_of(images.cbegin(), images.cend(), [](QQuickItem* image) {
            return image->property("source").toString().isEmpty() ||
                   image->property("status").toInt() == 1;
          });
        },
        5000);
  }
  QPointF centreOf(QQuickItem* item) const {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  }

  std::unique_ptr<platform::files::StorageNetworkAccessManagerFactory> network;
  std::unique_ptr<test::QmlHarness> harness;
};

// The user's configuration folder for one test (where the maps key and the desktop's folders are
// set), the real one again afterwards.
class ConfigHome {
 public:
  explicit ConfigHome(const QString& path)
      : m_had(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")), m_old(qgetenv("XDG_CONFIG_HOME")) {
    QDir().mkpath(path + QStringLiteral("/marovine"));
    qputenv("XDG_CONFIG_HOME", path.toUtf8());
  }
  ~ConfigHome() {
    if (m_had)
      qputenv("XDG_CONFIG_HOME", m_old);
    else
      qunsetenv("XDG_CONFIG_HOME");
  }
  ConfigHome(const ConfigHome&) = delete;
  ConfigHome& operator=(const ConfigHome&) = delete;

 private:
  bool m_had;
  QByteArray m_old;
};

// The maps key as its member sets it: a file only they may read.
void writeMapsKey(const QString& key) {
  QFile file(platform::MapsKeySetting::defaultPath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(key.toUtf8());
  file.close();
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// What the app hands the desktop to open, noted (and opened nowhere) while it lives.
class OpenedUrls {
 public:
  OpenedUrls()
      : m_before(setSystemUrlOpener([this](const QUrl& url) {
          urls << url;
          return true;
        })) {}
  ~OpenedUrls() { setSystemUrlOpener(m_before); }
  OpenedUrls(const OpenedUrls&) = delete;
  OpenedUrls& operator=(const OpenedUrls&) = delete;
  QList<QUrl> urls;

 private:
  SystemUrlOpener m_before;
};

bool webEngineLoaded() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngine");
}

TEST_F(ChatRoomMediaViewTest, EveryKindOfMessageHasItsOwnView) {
  const QString tall = uploaded("tall", QSize(100, 200), Qt::red);
  QStringList album;
  for (int i = 0; i < 7; ++i)
    album << uploaded(QStringLiteral("a%1").arg(i), QSize(80, 60), Qt::blue);
  putMessage("img",
             Message{.senderId = uid("bob"),
                     .type = MessageType::image,
                     .content = tall,
                     .aspectRatio = 0.5,
                     .caption = QStringLiteral("الجدار 🧗 北壁")},
             40);
  putMessage("alb",
             Message{.senderId = uid("ann"),
                     .type = MessageType::image,
                     .content = album.first(),
                     .media = album},
             26.8);
  putMessage("voice",
             Message{.senderId = uid("bob"),
                     .type = MessageType::audio,
                     .content = "https://example.org/v.m4a",
                     .duration = 14},
             30);
  putMessage("place",
             Message{.senderId = uid("bob"),
                     .type = MessageType::location,
                     .content = QStringLiteral("North gate 北门"),
                     .location = GeoPoint{10.5, 190}},
             29);
  putMessage(
      "pin",
      Message{.type = MessageType::system, .content = QStringLiteral("【ann】 pinned a message")},
      28);
  putMessage("tx",
             Message{.senderId = uid("bob"),
                     .type = MessageType::transfer,
                     .content = "0xabc123",
                     .amount = 0.25},
             27);
  putMessage("video",
             Message{.senderId = uid("bob"),
                     .type = MessageType::video,
                     .content = "https://videos.example/clip.mp4",
                     .caption = QStringLiteral("Summit 頂上")},
             25.9);
  Message link{.senderId = uid("ann"),
               .type = MessageType::text,
               .content = QStringLiteral("Route for Saturday https://trails.example/ridge")};
  link.linkPreview = models::MessageLinkPreview{.url = "https://trails.example/ridge",
                                                .title = QStringLiteral("North ridge & lake"),
                                                .description = "Six miles along the ridge",
                                                .siteName = "Trails"};
  putMessage("link", link, 26.5);
  const QString face = uploaded("face", QSize(64, 64), Qt::green);
  run(store.doc("users/" + uid("bob")).update({{"photos", Value::array({face})}}));
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 8; }));
  run(ann.settled());
  show(ann);
  // The sender's avatar is the member's photo.
  EXPECT_EQ(harness->find("messageRow_img")->findChild<QQuickItem*>("avatar")->property("photoUrl"),
            face);

  // A picture keeps its shape before it loads: 200 wide at ratio 0.5.
  QQuickItem* single = find("singleImage_img");
  ASSERT_TRUE(single);
  EXPECT_EQ(single->width(), 200);
  EXPECT_EQ(single->height(), 400);
  // Seven pictures: two rows, "+3" on the fourth cell.
  ASSERT_TRUE(find("albumGrid_alb"));
  EXPECT_EQ(find("albumGrid_alb")->height(), 258);
  // The voice line is a 140th of the width per second.
  ASSERT_TRUE(find("voiceBubble_voice"));
  EXPECT_NEAR(find("voiceLength")->width(), 14 * 430 / 140.0, 0.5);
  // A place past the date line is shown within range.
  ASSERT_TRUE(find("locationBubble_place"));
  EXPECT_EQ(find("locationPoint")->property("text").toString(), "10.50000, -170.00000");
  // The member's own name in a notice reads "you", in bold without its brackets.
  const QString notice = harness->find("messageRow_pin")
                             ->findChild<QQuickItem*>("systemText")
                             ->property("text")
                             .toString();
  EXPECT_EQ(notice, "<b>" + tr("you") + "</b> pinned a message");
  ASSERT_TRUE(find("transferBubble_tx"));
  EXPECT_EQ(find("transferAmount")->property("text").toString(), "0.25 ETH");
  // A video is a poster with a play mark, never its address as text.
  ASSERT_TRUE(find("videoBubble_video"));
  EXPECT_FALSE(find("bubble_video"));
  EXPECT_EQ(find("videoCaption")->property("text").toString(), QStringLiteral("Summit 頂上"));
  OpenedUrls opened;
  harness->click(find("videoPoster"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.urls.isEmpty(); }, 2000));
  EXPECT_EQ(opened.urls.first(), QUrl("https://videos.example/clip.mp4"));
  ASSERT_TRUE(picturesLoaded());
  harness->root()->findChild<QQuickItem*>("messageList")->setProperty("contentY", -2000);
  grabBoth("media_top");
  harness->root()
      ->findChild<QQuickItem*>("messageList")
      ->metaObject()
      ->invokeMethod(harness->root()->findChild<QQuickItem*>("messageList"),
                     "positionViewAtBeginning");
  grabBoth("media_bottom");
}

// A text bubble is as wide as its text on one line, up to three quarters of the row; a longer
// text wraps inside it. A text of 4,000 characters (emoji, CJK and Arabic among its words) and a
// reply quoting it wrap within that width without a binding loop on the bubble's width; a short
// text keeps the bubble to its own width.
TEST_F(ChatRoomMediaViewTest, LongTextsWrapWithinTheirBubblesWithoutABindingLoop) {
  const QString words = QStringLiteral(u"walk 🌲 歩く北壁 مشي الجدار ").repeated(200).left(4000);
  putMessage("long", Message{.senderId = uid("bob"), .content = words}, 30);
  putMessage("mine", Message{.senderId = uid("ann"), .content = words}, 20);
  putMessage("reply",
             Message{.senderId = uid("ann"),
                     .type = MessageType::quote,
                     .content = "Yes 👍",
                     .quoteId = "long"},
             10);
  putMessage("short", Message{.senderId = uid("bob"), .content = QStringLiteral(u"مرحبا 👋")}, 5);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 4; }));
  run(ann.settled());
  test::LogCapture log(false);
  show(ann);
  QQuickItem* list = harness->root()->findChild<QQuickItem*>("messageList");
  // The rows are made at one width, then the window grows: each bubble measures itself again.
  harness->window().resize(600, 880);
  harness->root()->setSize(QSizeF(600, 880));
  harness->waitForFrame();
  const qreal maxWidth = 0.75 * 600;
  const struct {
    const char* id;
    int row;  // newest first
    bool wraps;
  } cases[] = {{"long", 3, true}, {"mine", 2, true}, {"reply", 1, false}, {"short", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, c.row), Q_ARG(int, 0));
    harness->waitForFrame();
    QQuickItem* bubble = find(QStringLiteral("bubble_") + c.id);
    ASSERT_TRUE(bubble);
    QQuickItem* text = test::findItem(bubble, "bubbleText");
    EXPECT_LE(bubble->width(), maxWidth);
    EXPECT_LE(text->property("contentWidth").toReal(), bubble->width() - 32 + 0.5);
    if (c.wraps) {
      EXPECT_EQ(bubble->width(), maxWidth);
      EXPECT_GT(text->property("lineCount").toInt(), 40);
    } else {
      EXPECT_EQ(text->property("lineCount").toInt(), 1);
    }
  }
  // The reply's quote is cut to its lines and holds the bubble at the strip's widest.
  QQuickItem* reply = find("bubble_reply");
  ASSERT_TRUE(reply);
  QQuickItem* quoted = test::findItem(reply, "quotePreview");
  ASSERT_TRUE(quoted);
  EXPECT_EQ(quoted->property("lineCount").toInt(), 2);
  // Its two lines stand one under the other, not drawn over each other.
  EXPECT_GE(quoted->property("contentHeight").toReal(),
            2 * QFontMetricsF(quoted->property("font").value<QFont>()).height());
  EXPECT_NEAR(reply->width(), 260 + 32, 0.5);
  // The short text's bubble hugs it.
  QQuickItem* shortText = test::findItem(find("bubble_short"), "bubbleText");
  EXPECT_NEAR(find("bubble_short")->width(), shortText->property("implicitWidth").toReal() + 32,
              0.5);
  EXPECT_FALSE(log.contains("Binding loop")) << log.text().toStdString();
  grabBoth("long_texts");
}

// A shared place's map is the map service's plain view (no marker) at zoom 16, centred on the
// point as the row shows it: the latitude held within ±90, the longitude brought within ±180.
TEST_F(ChatRoomMediaViewTest, APlacesMapIsCentredOnItsPointAtZoom16WithoutAMarker) {
  ConfigHome config(workspace.path("config"));
  writeMapsKey(QStringLiteral("k&y=1"));
  const struct {
    const char* id;
    double latitude;
    double longitude;
    const char* centre;
  } cases[] = {
      {"gate", 10.5, 190, "10.5,-170"},
      {"pole", 95, 12.25, "90,12.25"},
      {"south", -91, 0, "-90,0"},
      {"harbour", -33.8688, 151.2093, "-33.8688,151.2093"},
      {"twice", 0.00001, -540, "0.00001,-180"},
  };
  double minutesAgo = 20;
  for (const auto& c : cases) {
    putMessage(QString::fromLatin1(c.id),
               Message{.senderId = uid("bob"),
                       .type = MessageType::location,
                       .content = QStringLiteral("Spot 場所 مكان"),
                       .location = GeoPoint{c.latitude, c.longitude}},
               minutesAgo--);
  }
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(
      waitFor([&] { return ann.timeline().messageList().size() == qsizetype(std::size(cases)); }));
  const QStringList rows = ids(ann);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const int row = int(rows.indexOf(QString::fromLatin1(c.id)));
    ASSERT_GE(row, 0);
    const QUrl map = ann.actions().locationMapUrl(role(ann, row, "latitude").toDouble(),
                                                  role(ann, row, "longitude").toDouble());
    EXPECT_EQ(map.scheme(), "https");
    EXPECT_EQ(map.path(), "/maps/embed/v1/view");
    const QUrlQuery query(map);
    QStringList keys;
    for (const auto& item : query.queryItems()) keys << item.first;
    EXPECT_EQ(keys, QStringList({"key", "center", "zoom"})) << "a view: no marker, no search";
    EXPECT_EQ(query.queryItemValue("key", QUrl::FullyDecoded), "k&y=1");
    EXPECT_EQ(query.queryItemValue("center"), QString::fromLatin1(c.centre));
    EXPECT_EQ(query.queryItemValue("zoom"), "16");
  }
}

// Without a maps key a place keeps its drawn tile with the point, and no web view is made; with a
// key, a room without places makes none either. (The web view itself is not made here: the tests
// run without the map service.)
TEST_F(ChatRoomMediaViewTest, WithoutAKeyAPlaceIsADrawnTileAndARoomWithoutPlacesMakesNoWebView) {
  ConfigHome config(workspace.path("config"));
  for (const bool keyed : {false, true}) {
    SCOPED_TRACE(keyed ? "a key, no place" : "a place, no key");
    const models::Room r = roomNamed(keyed ? "talk" : "walk");
    const QString roomId = *r.id;
    if (keyed) {
      writeMapsKey(QStringLiteral("key-1"));
      put("hi", "bob", QStringLiteral("مرحبا 你好 👋"), 3, roomId);
      putMessage("pic",
                 Message{.senderId = uid("bob"),
                         .type = MessageType::image,
                         .content = uploaded("pic", QSize(60, 40), Qt::blue),
                         .aspectRatio = 1.5},
                 2, roomId);
    } else {
      putMessage("place",
                 Message{.senderId = uid("bob"),
                         .type = MessageType::location,
                         .content = QStringLiteral("North gate 北门 🚪"),
                         .location = GeoPoint{59.437, 24.745}},
                 3, roomId);
      // Enough talk after it that the place stands far above the newest end.
      for (int i = 0; i < 16; ++i)
        put(QStringLiteral("t%1").arg(i), i % 2 ? "bob" : "ann",
            QStringLiteral("Line %1 — سطر 行").arg(i), 2 - i * 0.1, roomId);
    }
    ChatRoomLogic& ann = open("ann", r);
    ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == (keyed ? 2 : 17); }));
    show(ann);
    if (keyed) {
      EXPECT_TRUE(named("locationMapLoader").isEmpty());
    } else {
      QQuickItem* list = find("messageList");
      // Out of sight (kept built by the list, or not built at all): no map asked for.
      if (QQuickItem* far = find("locationBubble_place")) {
        EXPECT_FALSE(far->property("inSight").toBool());
      }
      QMetaObject::invokeMethod(list, "positionViewAtEnd");
      harness->waitForFrame();
      QQuickItem* bubble = find("locationBubble_place");
      ASSERT_TRUE(bubble);
      EXPECT_TRUE(bubble->property("inSight").toBool());
      EXPECT_TRUE(bubble->property("mapUrl").toUrl().isEmpty());
      EXPECT_FALSE(test::findItem(bubble, "locationMapLoader")->property("active").toBool());
      EXPECT_TRUE(test::findItem(bubble, "locationTile")->isVisible());
      EXPECT_EQ(test::findItem(bubble, "locationPoint")->property("text").toString(),
                "59.43700, 24.74500");
      EXPECT_EQ(bubble->height(), 86 + test::findItem(bubble, "locationName")->height());
      grabBoth("location_tile");
      // The tile is the map's stand-in: a tap on it opens the map search on the point.
      OpenedUrls opened;
      harness->click(test::findItem(bubble, "locationTile"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.urls.isEmpty(); }, 2000));
      EXPECT_EQ(opened.urls.first(), mapsSearchUri("59.437,24.745"));
    }
    EXPECT_FALSE(webEngineLoaded());
    harness.reset();
    run(ann.settled());
    close(r);
  }
}

// A transfer's tap opens its transaction's page on the block explorer, and only for a hash: any
// other content opens nothing.
TEST_F(ChatRoomMediaViewTest, ATransferOpensItsExplorerPageOnlyForAHexHash) {
  const struct {
    const char* id;
    const char* content;
  } others[] = {{"word", "not a hash"}, {"path", "0xabc/../../login"}, {"bare", "abc123"}};
  double minutesAgo = 10;
  for (const auto& c : others) {
    putMessage(QString::fromLatin1(c.id),
               Message{.senderId = uid("bob"),
                       .type = MessageType::transfer,
                       .content = QString::fromLatin1(c.content),
                       .amount = 1},
               minutesAgo--);
  }
  putMessage("hash",
             Message{.senderId = uid("ann"),
                     .type = MessageType::transfer,
                     .content = "0x5cAfe01",
                     .amount = 0.5},
             1);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 4; }));
  show(ann);
  OpenedUrls opened;
  // The others first: once the hash's page has opened, nothing before it did.
  for (const char* id : {"word", "path", "bare", "hash"}) {
    QQuickItem* bubble = find(QStringLiteral("transferBubble_") + id);
    ASSERT_TRUE(bubble) << id;
    QTest::qWait(qApp->styleHints()->mouseDoubleClickInterval() + 50);  // taps, not a double
    harness->click(bubble);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.urls.isEmpty(); }, 2000));
  EXPECT_EQ(opened.urls, QList<QUrl>{QUrl("https://etherscan.io/tx/0x5cAfe01")});
}

// A voice message still on its way shows the spinner in place of its play mark; a recall notice
// names the member who recalled, in bold, and the member's own name reads "you".
TEST_F(ChatRoomMediaViewTest, AVoiceMessageOnItsWaySpinsAndARecallOfOnesOwnReadsYou) {
  Message sending{.roomId = QStringLiteral("r"),
                  .senderId = uid("ann"),
                  .type = MessageType::audio,
                  .content = "https://example.org/out.m4a",
                  .duration = 6,
                  .createdAt = DateTime::fromMicros(clock().nowMicros() - 60'000'000, true),
                  .status = MessageStatus::sending};
  run(store.doc("rooms/r/messages/out").set(models::toFirestore(sending)));
  putMessage("in",
             Message{.senderId = uid("bob"),
                     .type = MessageType::audio,
                     .content = "https://example.org/in.m4a",
                     .duration = 9},
             3);
  putMessage("mine",
             Message{.type = MessageType::system,
                     .content = models::buildMessageRecallContent(QStringLiteral("ann"))},
             2.5);
  putMessage("theirs",
             Message{.type = MessageType::system,
                     .content = models::buildMessageRecallContent(QStringLiteral("بوب 🌙"))},
             2);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] {
    return ann.timeline().messageList().size() == 4 && !ann.timeline().nameOf(uid("ann")).isEmpty();
  }));
  show(ann);
  const struct {
    const char* id;
    bool spinning;
  } voices[] = {{"out", true}, {"in", false}};
  for (const auto& v : voices) {
    SCOPED_TRACE(v.id);
    QQuickItem* bubble = find(QStringLiteral("voiceBubble_") + v.id);
    ASSERT_TRUE(bubble);
    EXPECT_EQ(test::findItem(bubble, "voiceSending")->isVisible(), v.spinning);
    EXPECT_EQ(test::findItem(bubble, "voicePlay")->isVisible(), !v.spinning);
  }
  const auto notice = [&](const QString& id) {
    return find("messageRow_" + id)
        ->findChild<QQuickItem*>("systemText")
        ->property("text")
        .toString();
  };
  // The notice's words around the name, as the catalogue has them.
  const auto recalled = [](const QString& boldName) {
    return models::messageRecallText(QStringLiteral("@@"))
        .toHtmlEscaped()
        .replace(QStringLiteral("@@"), "<b>" + boldName + "</b>");
  };
  EXPECT_EQ(notice("mine"), recalled(tr("you")));
  EXPECT_EQ(notice("theirs"), recalled(QStringLiteral("بوب 🌙")));
  grabBoth("voice_sending_and_recalls");
}

// The viewer of a room's pictures saves the one shown into the member's Pictures/Marovine folder;
// a picture the storage no longer has (404) says it could not be saved.
TEST_F(ChatRoomMediaViewTest, TheViewerSavesARoomPictureIntoPicturesAndSaysWhenItCannot) {
  ConfigHome config(workspace.path("config"));
  const QString pictures = workspace.path("home/Pictures");
  {
    QFile dirs(workspace.path("config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_PICTURES_DIR=\"" + pictures.toUtf8() + "\"\n");
  }
  const QString kept = uploaded("kept", QSize(64, 48), Qt::red);
  const QString gone = uploaded("gone", QSize(40, 40), Qt::blue);
  run(std::make_shared<backend::FileStore>(workspace.backendFile())
          ->remove(members["ann"].caller, "rooms/r/gone"));
  putMessage("kept",
             Message{.senderId = uid("bob"),
                     .type = MessageType::image,
                     .content = kept,
                     .aspectRatio = 64.0 / 48},
             5);
  putMessage("gone", Message{.senderId = uid("bob"), .type = MessageType::image, .content = gone},
             4);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 2; }));
  show(ann);
  harness->click(find("singleImage_gone"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("activityMedia_save") != nullptr; }, 5000));
  harness->waitForFrame();
  harness->click(find("activityMedia_save"));
  ASSERT_TRUE(waitFor([&] { return test::toastTexts().contains(tr("failedToSaveImage")); }));
  EXPECT_FALSE(QDir(pictures + "/Marovine").exists() &&
               !QDir(pictures + "/Marovine").entryList(QDir::Files).isEmpty());

  QQuickItem* pager = find("activityMediaPager");
  pager->setProperty("currentIndex", 1 - pager->property("currentIndex").toInt());
  harness->waitForFrame();
  harness->click(find("activityMedia_save"));
  ASSERT_TRUE(waitFor([&] { return test::toastTexts().contains(tr("imageSaved")); }));
  const QStringList saved = QDir(pictures + "/Marovine").entryList(QDir::Files);
  ASSERT_EQ(saved.size(), 1);
  EXPECT_EQ(QImage(pictures + "/Marovine/" + saved.first()).size(), QSize(64, 48));
}

// Albums lay their pictures out in rows of 128 px, 2 px apart, 260 px wide: two side by side, a
// third across the whole width under them, a fourth beside the third. A single picture whose
// shape is not known is a 120 px square.
TEST_F(ChatRoomMediaViewTest, AlbumsOfTwoThreeAndFourAndAPictureOfUnknownShape) {
  QStringList pictures;
  for (int i = 0; i < 4; ++i)
    pictures << uploaded(QStringLiteral("p%1").arg(i), QSize(90, 60), Qt::blue);
  const QRect topLeft(0, 0, 129, 128), topRight(131, 0, 129, 128);
  const struct {
    const char* id;
    QList<QRect> cells;
  } albums[] = {
      {"two", {topLeft, topRight}},
      {"three", {topLeft, topRight, QRect(0, 130, 260, 128)}},
      {"four", {topLeft, topRight, QRect(0, 130, 129, 128), QRect(131, 130, 129, 128)}},
  };
  double minutesAgo = 30;
  for (const auto& album : albums) {
    putMessage(QString::fromLatin1(album.id),
               Message{.senderId = uid("bob"),
                       .type = MessageType::image,
                       .content = pictures.first(),
                       .media = pictures.first(album.cells.size())},
               minutesAgo--);
  }
  putMessage("small",
             Message{.senderId = uid("ann"),
                     .type = MessageType::image,
                     .content = uploaded("small", QSize(40, 30), Qt::red),
                     .caption = QStringLiteral(u"小さい 🐚")},
             1);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 4; }));
  run(ann.settled());
  show(ann);
  for (const auto& album : albums) {
    SCOPED_TRACE(album.id);
    QQuickItem* grid = find(QStringLiteral("albumGrid_") + album.id);
    ASSERT_TRUE(grid && grid->isVisible());
    EXPECT_EQ(grid->width(), 260);
    EXPECT_EQ(grid->height(), album.cells.size() > 2 ? 258 : 128);
    for (qsizetype i = 0; i < album.cells.size(); ++i) {
      QQuickItem* cell = test::findItem(grid, QStringLiteral("albumCell_%1").arg(i));
      ASSERT_TRUE(cell) << i;
      EXPECT_EQ(QRectF(cell->x(), cell->y(), cell->width(), cell->height()), QRectF(album.cells[i]))
          << i;
      EXPECT_EQ(cell->property("badge").toString(), QString()) << "four or fewer: no badge";
    }
    EXPECT_EQ(test::findItem(grid, QStringLiteral("albumCell_%1").arg(album.cells.size())),
              nullptr);
  }
  QQuickItem* small = find("singleImage_small");
  ASSERT_TRUE(small);
  EXPECT_EQ(QSizeF(small->width(), small->height()), QSizeF(120, 120));
  EXPECT_EQ(find("imageBubble_small")->width(), 120);
  ASSERT_TRUE(picturesLoaded());
  grabBoth("albums");
}

// The list reuses the rows that scroll out of sight for a row of the same kind: scrolling through
// texts and pictures, a picture's bubble is never thrown away for a text's (and made again for
// the next picture).
TEST_F(ChatRoomMediaViewTest, ScrollingReusesPictureRowsForPictures) {
  const QString picture = uploaded("p", QSize(80, 60), Qt::blue);
  for (int i = 0; i < 45; ++i) {
    const QString id = QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0'));
    if (i % 3 == 0) {
      putMessage(id,
                 Message{.senderId = uid("bob"),
                         .type = MessageType::image,
                         .content = picture,
                         .aspectRatio = 4.0 / 3},
                 60 - i);
    } else {
      putMessage(id,
                 Message{.senderId = uid("bob"), .content = QStringLiteral(u"Text 北 %1").arg(i)},
                 60 - i);
    }
  }
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 45; }));
  run(ann.settled());
  show(ann);
  QQuickItem* list = harness->root()->findChild<QQuickItem*>("messageList");
  QSet<QString> seen;
  int thrownAway = 0;
  QSet<QQuickItem*> watched;
  QList<QMetaObject::Connection> connections;
  const auto watch = [&] {
    QList<QQuickItem*> queue{harness->root()};
    while (!queue.isEmpty()) {
      QQuickItem* item = queue.takeFirst();
      queue << item->childItems();
      if (!item->objectName().startsWith(QLatin1String("imageBubble_"))) continue;
      seen.insert(item->objectName());
      if (watched.contains(item)) continue;
      watched.insert(item);
      connections << QObject::connect(item, &QObject::destroyed, [&thrownAway] { ++thrownAway; });
    }
  };
  watch();
  const qreal originY = list->property("originY").toReal();
  for (qreal y = list->property("contentY").toReal(); y > originY; y -= 250) {
    list->setProperty("contentY", std::max(originY, y - 250));
    harness->waitForFrame();
    watch();
  }
  for (const auto& connection : connections) QObject::disconnect(connection);
  EXPECT_EQ(seen.size(), 15) << "every picture row was shown";
  EXPECT_EQ(thrownAway, 0);
}

// The room's viewer: it zooms to twice the zoom that covers the window, and a tap on the photo
// closes it (a tap beside the photo does not).
TEST_F(ChatRoomMediaViewTest, TheViewerZoomsToTwiceTheCoverAndATapOnThePhotoClosesIt) {
  putMessage("img",
             Message{.senderId = uid("bob"),
                     .type = MessageType::image,
                     .content = uploaded("wide", QSize(400, 200), Qt::red),
                     .aspectRatio = 2.0},
             5);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 1; }));
  show(ann);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QQuickItem* image = find("singleImage_img")->findChild<QQuickItem*>("remoteImage");
        return image && image->property("status").toInt() == 1;
      },
      5000));
  // The picture flies from its cell into the viewer, and is gone once it has landed.
  const auto shuttle = [&] {
    return test::findItem(harness->window().contentItem(), "photoHeroShuttle");
  };
  QQuickItem* single = find("singleImage_img");
  const QPointF cell = single->mapToScene(QPointF(0, 0));
  {
    // On the tests' own clock, so a busy machine cannot carry the flight on before it is looked at.
    test::AnimationClock animations;
    harness->click(single);
    ASSERT_TRUE(shuttle());
    EXPECT_LT(QLineF(shuttle()->mapToScene(QPointF(0, 0)), cell).length(), 40) << "from the cell";
    animations.advance(std::chrono::milliseconds(600));
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return shuttle() == nullptr; }, 3000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("activityMediaViewer") != nullptr; }, 3000));
  QQuickItem* page = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        page = find("activityMediaPage_0");
        return page && page->property("coverZoom").toDouble() > 1;
      },
      5000));
  // 400 × 200 in 430 × 880: whole at zoom 1, covering at 880/200 ÷ 430/400.
  const double cover = (880.0 / 200) / (430.0 / 400);
  EXPECT_NEAR(page->property("coverZoom").toDouble(), cover, 1e-6);
  EXPECT_NEAR(page->property("maxZoom").toDouble(), 2 * cover, 1e-6);
  grabBoth("photo_viewer");
  // A room's pictures offer saving alone.
  EXPECT_TRUE(find("activityMedia_save"));
  EXPECT_FALSE(find("activityMedia_share"));
  EXPECT_FALSE(find("activityMedia_open"));
  // Beside the photo (the black above it): the viewer stays.
  QTest::mouseClick(&harness->window(), Qt::LeftButton, {}, QPoint(215, 200));
  QTest::qWait(qApp->styleHints()->mouseDoubleClickInterval() + 100);
  EXPECT_TRUE(find("activityMediaViewer"));
  QTest::mouseClick(&harness->window(), Qt::LeftButton, {}, QPoint(215, 440));
  EXPECT_TRUE(QTest::qWaitFor([&] { return find("activityMediaViewer") == nullptr; }, 3000));
  // With less motion asked for, the viewer opens without a flight.
  systemAppearance().setReducedMotion(true);
  harness->click(find("singleImage_img"));
  EXPECT_FALSE(shuttle());
  EXPECT_TRUE(QTest::qWaitFor([&] { return find("activityMediaViewer") != nullptr; }, 3000));
  systemAppearance().setReducedMotion(false);
}

// A picture the app will not send says why under it; its error mark sends nothing again.
TEST_F(ChatRoomMediaViewTest, ARefusedPictureSaysWhyAndItsMarkSendsNothing) {
  ChatRoomLogic& ann = open("ann");
  show(ann);
  run(ann.images().sendImagesNow({picture("huge.png", test::pngClaimingSize(30000, 30000))},
                                 QStringLiteral("لقطة 📷")));
  const Message m = ann.timeline().messageList().at(0).message;
  ASSERT_EQ(m.status, MessageStatus::failed);
  QTest::qWait(400);  // the row's entrance
  harness->waitForFrame();
  QQuickItem* reason = find("imageRefusal");
  ASSERT_TRUE(reason);
  EXPECT_TRUE(reason->isVisible());
  EXPECT_EQ(reason->property("text").toString(), tr("chatImageTooLarge"));
  const int puts = storage->puts;
  harness->click(find("imageStatusMark"));
  run(ann.settled());
  EXPECT_EQ(ann.timeline().messageList().at(0).message.status, MessageStatus::failed);
  EXPECT_EQ(storage->puts, puts);
  EXPECT_EQ(ann.composer().menuIndex(), 0) << "the click landed on the mark";
  grabBoth("refused_picture");
}

TEST_F(ChatRoomMediaViewTest, ReactionChipsStandInTheOrderTheirEmojisFirstCameIn) {
  put("a", "bob", "chips", 5);
  // "😂" (U+1F602) comes first although "👍" (U+1F44D) sorts before it.
  run(store.doc("rooms/r/messages/a")
          .update({{"reactions", MapValue{{"z", "😂"}, {"y", "👍"}, {"x", "😂"}}}}));
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 1; }));
  const QVariantList chips = role(ann, 0, "reactions").toList();
  ASSERT_EQ(chips.size(), 2);
  EXPECT_EQ(chips[0].toMap().value("emoji").toString(), "😂");
  EXPECT_EQ(chips[0].toMap().value("count").toInt(), 2);
  EXPECT_EQ(chips[1].toMap().value("emoji").toString(), "👍");
}

TEST_F(ChatRoomMediaViewTest, RightClickOpensAMessagesActionsAndEscapeUndoesStepByStep) {
  put("a", "bob", QStringLiteral("مرحبا 👋 你好"), 5);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 1; }));
  show(ann);
  // Out of sight past the title from the first frame: the room's opening does not sweep the
  // action bar across the title.
  QQuickItem* actionBar = find("messageActionBar");
  EXPECT_GE(actionBar->x(), actionBar->parentItem()->width());
  QQuickItem* bubble = find("bubble_a");
  ASSERT_TRUE(bubble);
  QTest::mouseClick(&harness->window(), Qt::RightButton, {}, centreOf(bubble).toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ann.actions().selectedMessageId() == "a"; }, 2000));
  QTest::qWait(300);
  harness->waitForFrame();
  EXPECT_TRUE(find("messageActionBar")->isEnabled());

  ann.composer().toggleMenu(2);
  harness->waitForFrame();
  ASSERT_TRUE(find("emojiPanel"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return find("emoji_0") && find("emojiPanelSlot")->height() >= 300; }, 5000));
  grabBoth("emoji_panel");
  // Escape: first the panel, then the selection, then the room; the same with the composer's
  // field holding the focus, where the member was typing.
  QSignalSpy back(find("view"), SIGNAL(backRequested()));
  for (const char* focused : {"view", "composerField"}) {
    SCOPED_TRACE(focused);
    // Selecting or toggling again would undo them: the first round starts from the right-click.
    if (ann.actions().selectedMessageId().isEmpty()) ann.actions().selectMessage("a");
    if (ann.composer().menuIndex() != 2) ann.composer().toggleMenu(2);
    QQuickItem* holder = find(QString::fromLatin1(focused));
    holder->forceActiveFocus();
    back.clear();
    harness->pressKey(Qt::Key_Escape);
    EXPECT_EQ(ann.composer().menuIndex(), 0);
    EXPECT_EQ(ann.actions().selectedMessageId(), "a");
    harness->pressKey(Qt::Key_Escape);
    EXPECT_EQ(ann.actions().selectedMessageId(), "");
    EXPECT_EQ(back.count(), 0);
    EXPECT_TRUE(holder->hasActiveFocus());
    harness->pressKey(Qt::Key_Escape);
    EXPECT_EQ(back.count(), 1);
  }
}

// A tap on a message's bubble is the bubble's; a tap where no message is drops the selection and
// closes the panel, wherever the list stands.
TEST_F(ChatRoomMediaViewTest, ATapOnARowIsTheRowsAndATapBesideTheMessagesIsTheBackgrounds) {
  for (int i = 0; i < 40; ++i)
    put(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')), i % 2 ? "bob" : "ann",
        QStringLiteral("Line %1 — سطر 行").arg(i), 40 - i);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 40; }));
  show(ann);
  const auto tapBubble = [&](const QString& id) {
    QQuickItem* bubble = find("bubble_" + id);
    if (!bubble || !bubble->isVisible()) return false;
    const QPointF at = centreOf(bubble);
    // Not under the bar, nor cut off by the composer.
    if (at.y() < 80 || at.y() > find("messageList")->height() - 20) return false;
    QTest::qWait(qApp->styleHints()->mouseDoubleClickInterval() + 50);
    QTest::mouseClick(&harness->window(), Qt::LeftButton, {}, at.toPoint());
    return true;
  };
  // At the newest end, then scrolled half way up the history.
  QQuickItem* list = find("messageList");
  for (const qreal scrolled : {0.0, 0.5}) {
    SCOPED_TRACE(scrolled);
    const qreal bottom = list->property("contentY").toReal();
    list->setProperty("contentY", bottom - scrolled * (list->property("contentHeight").toReal() -
                                                       list->height()));
    harness->waitForFrame();
    QString tapped;
    for (int i = 39; i >= 0 && tapped.isEmpty(); --i) {
      const QString id = QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0'));
      if (tapBubble(id)) tapped = id;
    }
    ASSERT_FALSE(tapped.isEmpty());
    EXPECT_EQ(ann.actions().selectedMessageId(), tapped) << "the bubble's tap selects it";
    ann.actions().clearMessageSelection();
  }
  // Few messages: the room's background lies above them.
  harness.reset();
  run(ann.settled());
  close(room);
  put("lone", "bob", QStringLiteral("alone 🌙"), 1, QStringLiteral("quiet"));
  ChatRoomLogic& quiet = open("ann", roomNamed("quiet"));
  ASSERT_TRUE(waitFor([&] { return quiet.timeline().messageList().size() == 1; }));
  show(quiet);
  ASSERT_TRUE(tapBubble("lone"));
  EXPECT_EQ(quiet.actions().selectedMessageId(), "lone");
  quiet.composer().toggleMenu(1);
  QTest::qWait(qApp->styleHints()->mouseDoubleClickInterval() + 50);
  QTest::mouseClick(&harness->window(), Qt::LeftButton, {}, QPoint(215, 300));
  EXPECT_EQ(quiet.actions().selectedMessageId(), "");
  EXPECT_EQ(quiet.composer().menuIndex(), 0);
}

// Pictures that members sent load only through the address checks: the room's own storage as it
// is, never a host of this machine or its network, a local file or another scheme.
TEST_F(ChatRoomMediaViewTest, PicturesOfMessagesLoadOnlyFromAddressesThatPassTheChecks) {
  test::LoopbackWebServer inside;
  inside.pages.insert("/router.png", {.contentType = "image/png",
                                      .body = test::encoded(test::noise(QSize(40, 40), 3), "PNG")});
  const QString internal = inside.url(QStringLiteral("/router.png")).toString();
  const QString secret = picture("secret.png", test::encoded(test::noise(QSize(40, 40), 4), "PNG"));
  const QString stored = uploaded("ok", QSize(60, 40), Qt::blue);
  putMessage("own", Message{.senderId = uid("bob"), .type = MessageType::image, .content = stored},
             9);
  putMessage("lan",
             Message{.senderId = uid("bob"), .type = MessageType::image, .content = internal}, 8);
  putMessage(
      "file",
      Message{.senderId = uid("bob"), .type = MessageType::image, .content = "file://" + secret},
      7);
  // A stored row that claims to be still on its way, naming a file of the reader's.
  run(store.doc("rooms/r/messages/local")
          .set(models::toFirestore(Message{.roomId = QStringLiteral("r"),
                                           .senderId = uid("bob"),
                                           .type = MessageType::image,
                                           .content = secret,
                                           .createdAt = DateTime::now(true),
                                           .status = MessageStatus::sending})));
  putMessage("quote",
             Message{.senderId = uid("bob"),
                     .type = MessageType::quote,
                     .content = "this?",
                     .quoteId = QStringLiteral("lan")},
             5);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 5; }));
  show(ann);
  const auto remote = [&](const QString& id) {
    QQuickItem* single = find("singleImage_" + id);
    return single ? single->findChild<QQuickItem*>("remoteImage") : nullptr;
  };
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return remote("own") && remote("own")->property("status").toInt() == 1; }, 5000))
      << "the room's storage is shown";
  QTest::qWait(300);
  harness->waitForFrame();
  for (const char* id : {"lan", "file"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(remote(id));
    EXPECT_TRUE(remote(id)->property("source").toUrl().isEmpty());
  }
  EXPECT_TRUE(inside.requests.isEmpty()) << "nothing reached the inside address";
  // Bob's row is never drawn from a file of Ann's.
  for (QQuickItem* image : find("singleImage_local")->findChildren<QQuickItem*>()) {
    if (image->inherits("QQuickImage")) {
      EXPECT_TRUE(image->property("source").toUrl().isEmpty()) << image->objectName().toStdString();
    }
  }
  QQuickItem* thumb = find("bubble_quote")->findChild<QQuickItem*>("quoteThumb");
  ASSERT_TRUE(thumb);
  EXPECT_TRUE(thumb->property("source").toUrl().isEmpty());

  // Saving the inside picture fetches nothing either.
  ann.actions().selectMessage("lan");
  EXPECT_FALSE(run(ann.images().saveSelectedNow()));
  EXPECT_TRUE(inside.requests.isEmpty());
}

// Members' photos come from documents members write: the avatar loads them through the same
// checks, so a photo address naming a file of the reader's or a host inside the reader's network
// is never fetched (the person glyph stands in), while the app's storage is shown.
TEST_F(ChatRoomMediaViewTest, AvatarsLoadOnlyFromAddressesThatPassTheChecks) {
  test::LoopbackWebServer inside;
  inside.pages.insert("/me.png", {.contentType = "image/png",
                                  .body = test::encoded(test::noise(QSize(40, 40), 5), "PNG")});
  const QString secret = picture("secret.png", test::encoded(test::noise(QSize(40, 40), 6), "PNG"));
  // The checked fetch has a network here: the inside host is refused by its check, not for want
  // of a way out.
  ServiceRegistry::instance().remove<ChatLinkPreviewService>();
  ServiceRegistry::instance().put(std::make_shared<ChatLinkPreviewService>(
      ChatLinkPreviewService::Dependencies{.store = members["ann"].store,
                                           .network = std::make_shared<QNetworkAccessManager>(),
                                           .pictureFolder = workspace.path("previews")}));
  struct Case {
    const char* name;
    QString photo;
    bool shown;
  };
  const QList<Case> cases = {
      {"local file", QUrl::fromLocalFile(secret).toString(), false},
      {"inside address", inside.url(QStringLiteral("/me.png")).toString(), false},
      {"storage", uploaded("bob_photo", QSize(50, 50), Qt::red), true},
  };
  put("hello", "bob", "مرحبا 你好 👋", 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(store.doc("users/" + uid("bob")).update({{"photo_url", c.photo}}));
    ChatRoomLogic& ann = open("ann");
    // The row has its sender's name once the members' documents are read.
    ASSERT_TRUE(waitFor([&] {
      return ann.timeline().messageList().size() == 1 &&
             !ann.timeline().nameOf(uid("bob")).isEmpty();
    }));
    show(ann);
    QQuickItem* avatar = find("messageRow_hello")->findChild<QQuickItem*>("avatar");
    ASSERT_TRUE(avatar);
    QQuickItem* photo = avatar->findChild<QQuickItem*>("personPhotoImage");
    QQuickItem* glyph = avatar->findChild<QQuickItem*>("personPhotoGlyph");
    if (c.shown) {
      EXPECT_TRUE(waitFor([&] { return photo->isVisible(); }));
    } else {
      EXPECT_TRUE(waitFor([&] { return glyph->isVisible(); }));
      QTest::qWait(200);
      EXPECT_FALSE(photo->isVisible());
    }
    grabBoth(QStringLiteral("avatar_") + QString::fromLatin1(c.name).replace(' ', '_'));
    // The photo cache's warm-up takes the same way: only the storage reaches the image cache.
    QStringList warmed;
    run(CheckedPicture::warm(c.photo, [&warmed](QString url) -> QCoro::Task<> {
      warmed.append(url);
      co_return;
    }));
    EXPECT_EQ(warmed, c.shown ? QStringList{c.photo} : QStringList{});
    harness.reset();
    close(room);
  }
  EXPECT_TRUE(inside.requests.isEmpty()) << "nothing reached the inside address";
}

TEST_F(ChatRoomMediaViewTest, AttachmentAndEmojiTogglesSwitchThePanels) {
  ChatRoomLogic& ann = open("ann");
  show(ann);
  harness->click(find("attachToggle"));
  EXPECT_EQ(ann.composer().menuIndex(), 1);
  harness->waitForFrame();
  // The room belongs to an activity: no invitation entry.
  EXPECT_TRUE(find("attach_gallery"));
  EXPECT_FALSE(find("attach_invitation"));
  EXPECT_TRUE(find("attach_transfer"));
  grabBoth("attachment_panel");
  harness->click(find("emojiToggle"));
  EXPECT_EQ(ann.composer().menuIndex(), 2);
  // The panel has opened and its emojis are read.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return find("emoji_0") && find("emojiPanelSlot")->height() >= 300; }, 5000));
  harness->waitForFrame();
  harness->click(find("emoji_0"));
  EXPECT_EQ(ann.composer().text(), QStringLiteral("😀"));
  harness->click(find("emojiToggle"));
  EXPECT_EQ(ann.composer().menuIndex(), 0);
  QTest::qWait(qApp->styleHints()->mouseDoubleClickInterval() + 50);  // two clicks, not a double
  harness->click(find("attachToggle"));
  EXPECT_EQ(ann.composer().menuIndex(), 1);
  QTest::qWait(qApp->styleHints()->mouseDoubleClickInterval() + 50);
  harness->click(find("attachToggle"));
  EXPECT_EQ(ann.composer().menuIndex(), 0);
}

TEST_F(ChatRoomMediaViewTest, ADirectRoomOffersTheMembersActivitiesAndSharesOne) {
  models::Activity hike{.uid = uid("ann"),
                        .name = QStringLiteral("Hike 山"),
                        .createdAt = DateTime::fromMicros(clock().nowMicros() + 60'000'000, true),
                        .age = 30,
                        .gender = models::Gender::female};
  hike.state = models::ActivityState::scheduled;
  hike.participants = {uid("ann")};
  hike.maxParticipants = 5;
  run(store.doc("activities/hike").set(models::toFirestore(hike)));
  models::Room direct{.ownerId = uid("ann"), .createdAt = DateTime::now(true)};
  direct.id = QStringLiteral("d");
  direct.participants = {uid("ann"), uid("bob")};
  run(store.doc("rooms/d").set(models::toFirestore(direct)));
  ChatRoomLogic& ann = open("ann", direct);
  show(ann);
  harness->click(find("attachToggle"));
  // The panel has opened all the way (it slides open).
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("attachmentPanelSlot")->height() >= 96; }, 3000));
  harness->waitForFrame();
  ASSERT_TRUE(find("attach_invitation"));
  harness->click(find("attach_invitation"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ann.composer().invitationsStatus() == "ready"; }, 5000));
  harness->waitForFrame();
  const QVariantList rows = ann.composer().invitationRows();
  ASSERT_EQ(rows.size(), 2);
  // The newest first; Bob is in Climbing already; Hike has places left.
  EXPECT_EQ(rows[0].toMap().value("title").toString(), QStringLiteral("Hike 山(1/5)"));
  EXPECT_EQ(rows[0].toMap().value("state").toString(), "invite");
  EXPECT_EQ(rows[1].toMap().value("title").toString(), QStringLiteral("Climbing(2/—)"));
  EXPECT_EQ(rows[1].toMap().value("state").toString(), "joined");
  // Each activity's icon sits in the app's coloured round frame.
  ASSERT_TRUE(find("invitationBadge_0"));
  EXPECT_TRUE(test::findItem(find("invitationBadge_0"), "colorfulContainerDisc"));
  grabBoth("invitation_sheet");
  ASSERT_TRUE(find("invite_0"));
  harness->click(find("invite_0"));
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 1; }));
  const Message shared = ann.timeline().messageList().at(0).message;
  EXPECT_EQ(shared.type, MessageType::activity);
  EXPECT_EQ(shared.content, QStringLiteral("hike"));
  OverlayService::instance().dismissTop();  // the sheet's list ends with it
  run(ann.settled());
  EXPECT_EQ(run(store.doc("rooms/d").get()).data().value("last_message_id").toString(), *shared.id);
  close(direct);
}

TEST_F(ChatRoomMediaViewTest, APastedPictureGoesThroughThePreviewIntoTheRoom) {
  ChatRoomLogic& ann = open("ann");
  show(ann);
  QGuiApplication::clipboard()->setImage(test::noise(QSize(120, 60)));
  find("composerField")->forceActiveFocus();
  QTest::keyClick(&harness->window(), Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("imageSendPreview") != nullptr; }, 3000));
  harness->waitForFrame();
  EXPECT_EQ(find("previewTitle")->property("text").toString(), tr("send"));
  EXPECT_FALSE(find("previewStrip")->isVisible());
  grabBoth("send_preview");
  harness->click(find("previewSend"));
  ASSERT_TRUE(waitFor([&] {
    return ann.timeline().messageList().size() == 1 &&
           ann.timeline().messageList().at(0).message.status == MessageStatus::sent;
  }));
  EXPECT_NEAR(ann.timeline().messageList().at(0).message.aspectRatio.value_or(0), 2.0, 1e-9);
  EXPECT_EQ(ann.composer().text(), QString());  // the picture was not pasted as text
}

// Pictures still on this device, whatever their names hold and HEIC too, show in the preview and
// in the member's own bubble until they are stored; the bubble's error mark sends them again, and a
// tap on a picture that is not stored yet opens nothing.
TEST_F(ChatRoomMediaViewTest, OwnPicturesOfAnyNameShowFromTheDeviceUntilTheyAreStored) {
  ChatRoomLogic& ann = open("ann");
  show(ann);
  QList<QUrl> files{QUrl::fromLocalFile(picture("a#1.png", test::pngBytes(QSize(30, 20)))),
                    QUrl::fromLocalFile(picture("why?.jpg", test::jpegBytes(QSize(20, 30)))),
                    QUrl::fromLocalFile(picture("100%41.png", test::pngBytes(QSize(20, 20))))};
  const QByteArray heic = test::heicBytes(test::noise(QSize(160, 80)));
  // Four pictures go out as one album; without an HEVC encoder here the fourth is a PNG.
  files.append(QUrl::fromLocalFile(
      heic.isEmpty() ? picture(QStringLiteral("😀写真صورة.png"), test::pngBytes(QSize(16, 16)))
                     : picture(QStringLiteral("😀写真صورة.heic"), heic)));
  // Every picture drawn from the device, and whether all of them have loaded.
  const auto localImages = [](QQuickItem* root) {
    QList<QQuickItem*> out;
    QList<QQuickItem*> queue{root};
    while (!queue.isEmpty()) {
      QQuickItem* item = queue.takeFirst();
      if (item->inherits("QQuickImage") && item->property("source").toUrl().scheme() == "image")
        out << item;
      queue << item->childItems();
    }
    return out;
  };
  const auto allShown = [&](QQuickItem* root, qsizetype count) {
    const QList<QQuickItem*> images = localImages(root);
    return images.size() == count && std::all_of(images.begin(), images.end(), [](QQuickItem* i) {
             return i->property("status").toInt() == 1 && i->implicitWidth() > 0;
           });
  };
  ASSERT_TRUE(ann.images().offerDroppedUrls(files));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("imageSendPreview") != nullptr; }, 3000));
  harness->click(find(QStringLiteral("previewThumb_%1").arg(files.size() - 1)));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return allShown(find("imageSendPreview"), files.size() + 1); }, 5000))
      << "the large picture and every thumbnail";
  grabBoth("send_preview_local_names");

  storage->failOnPut = 1;
  harness->click(find("previewSend"));
  ASSERT_TRUE(waitFor([&] {
    return ann.timeline().messageList().size() == 1 &&
           ann.timeline().messageList().at(0).message.status == MessageStatus::failed;
  }));
  const QString id = *ann.timeline().messageList().at(0).message.id;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return find("albumGrid_" + id) && allShown(find("albumGrid_" + id), 4); }, 5000));
  grabBoth("failed_album_local");
  harness->click(test::findItem(find("albumGrid_" + id), "albumCell_0"));
  QTest::qWait(200);
  EXPECT_FALSE(find("activityMediaViewer")) << "a picture that is not stored opens nothing";
  // Nor is it offered for saving: there is nothing stored to save yet.
  ann.actions().selectMessage(id);
  harness->waitForFrame();
  ASSERT_EQ(ann.actions().selectedMessageId(), id);
  EXPECT_FALSE(find("actionSaveImage")->isVisible());
  ann.actions().clearMessageSelection();

  harness->click(find("imageStatusMark"));
  ASSERT_TRUE(waitFor([&] {
    return ann.timeline().messageList().size() == 1 &&
           ann.timeline().messageList().at(0).message.status == MessageStatus::sent;
  }));
  for (const QString& item : ann.timeline().messageList().at(0).message.imageItems())
    EXPECT_TRUE(item.startsWith("https://")) << item.toStdString();
}

TEST_F(ChatRoomMediaViewTest, DroppedPictureFilesOpenThePreviewAsOneAlbum) {
  ChatRoomLogic& ann = open("ann");
  show(ann);
  const QList<QUrl> files{
      QUrl::fromLocalFile(picture("one.png", test::pngBytes(QSize(30, 20)))),
      QUrl::fromLocalFile(picture("notes.txt", "just words")),
      QUrl::fromLocalFile(picture("two.jpg", test::jpegBytes(QSize(20, 30)))),
      QUrl::fromLocalFile(picture("three.jpg", test::jpegBytes(QSize(20, 20))))};
  QMimeData mime;
  mime.setUrls(files);
  const QPoint at(200, 400);
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&harness->window(), &enter);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&harness->window(), &drop);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("imageSendPreview") != nullptr; }, 3000));
  harness->waitForFrame();
  // The text file is no picture: three photos.
  EXPECT_EQ(find("previewTitle")->property("text").toString(),
            trParams("albumPhotoCount", {{"count", "3"}}));
  // Removing the selected last photo selects the one before it.
  harness->click(find("previewThumb_2"));
  harness->click(find("previewRemove_2"));
  harness->waitForFrame();
  EXPECT_EQ(find("previewTitle")->property("text").toString(),
            trParams("albumPhotoCount", {{"count", "2"}}));
  EXPECT_EQ(find("previewLarge")->property("source").toUrl(),
            platform::images::localPictureUrl(files[2].toLocalFile()));
  harness->click(find("previewRemove_0"));
  harness->waitForFrame();
  EXPECT_EQ(find("previewTitle")->property("text").toString(), tr("send"));
  EXPECT_FALSE(find("previewStrip")->isVisible());
  harness->click(find("previewClose"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("imageSendPreview") == nullptr; }, 3000));
  run(ann.settled());
  EXPECT_EQ(ann.timeline().messageList().size(), 0);
}

// ---- two members, two processes ----

constexpr auto kPicturePeerEnv = "MAROVINE_PICTURE_PEER";

// Bob's app in another process, on Ann's backend file: the room's screen with its pictures loaded
// from the storage, then the viewer on the picture. It says what it saw on its output.
TEST_F(ChatRoomMediaViewTest, DISABLED_PicturePeer) {
  const QStringList peer = qEnvironmentVariable(kPicturePeerEnv).split(QLatin1Char('|'));
  ASSERT_EQ(peer.size(), 2);  // backend file, room
  const platform::Caller caller = backend::test::signInMember(peer[0], QStringLiteral("bob"));
  const auto identity = std::make_shared<platform::FixedCallerIdentity>(caller);
  auto memberStore = std::make_shared<DocumentStore>(
      std::make_shared<backend::SqliteBackend>(peer[0], identity, backend::AccessRules::builtIn()));
  auto files = std::make_shared<backend::FileStore>(peer[0]);
  PluginRegistry::instance()
      .registrar(QStringLiteral("file_storage"))
      .provide(std::make_shared<platform::files::FileStorage>(files, identity));
  const auto roomSnap = run(memberStore->doc("rooms/" + peer[1]).get());
  auto logic = std::make_shared<ChatRoomLogic>(
      models::fromFirestore<models::Room>(roomSnap), std::nullopt,
      ChatRoomLogic::Dependencies{.member =
                                      [caller] {
                                        return std::optional<models::Person>(
                                            models::Person{.uid = caller.uid, .username = "bob"});
                                      },
                                  .store = memberStore});
  ChatRoomLogic& bob = ServiceRegistry::instance().put(logic, PutOptions{.tag = peer[1]});
  show(bob, files->downloadServer());
  std::puts("ready");
  std::fflush(stdout);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return bob.timeline().messageList().size() == 1 &&
               bob.timeline().messageList().at(0).message.status == MessageStatus::sent;
      },
      30000));
  const Message m = bob.timeline().messageList().at(0).message;
  QQuickItem* shown = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (QQuickItem* image : named("remoteImage")) {
          if (image->property("source").toUrl() == QUrl(*m.content) &&
              image->property("status").toInt() == 1)
            shown = image;
        }
        return shown != nullptr;
      },
      20000))
      << [&] {
           QString seen;
           for (QQuickItem* image : named("remoteImage"))
             seen += image->property("source").toString() + " " +
                     image->property("status").toString() + "; ";
           return (seen + " wanted " + *m.content).toStdString();
         }();
  std::printf("thumb %d\n", shown->property("sourceSize").toSize().width());
  std::fflush(stdout);
  bob.images().openTimelinePhotos(*m.id, *m.content);
  QQuickItem* whole = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QQuickItem* page = harness->find("activityMediaZoom_0");
        QList<QQuickItem*> queue;
        if (page) queue << page;
        whole = nullptr;
        while (!queue.isEmpty() && !whole) {
          QQuickItem* item = queue.takeFirst();
          if (item->inherits("QQuickImage")) whole = item;
          queue << item->childItems();
        }
        return whole && whole->property("status").toInt() == 1;
      },
      20000));
  const QSize full = whole->property("sourceSize").toSize();
  std::printf("full %dx%d\n", full.width(), full.height());
  std::fflush(stdout);
}

TEST_F(ChatRoomMediaViewTest, APictureSentInOneProcessShowsInTheOtherSmallFirstThenWhole) {
  if (qEnvironmentVariableIsSet(kPicturePeerEnv)) GTEST_SKIP() << "in the peer process";
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().loaded(); }));
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kPicturePeerEnv), workspace.backendFile() + "|r");
  backend::test::Helper bobsApp(QCoreApplication::applicationFilePath(),
                                {"--gtest_also_run_disabled_tests",
                                 "--gtest_filter=ChatRoomMediaViewTest.DISABLED_PicturePeer"},
                                env);
  const auto waitForLine = [&](const QString& prefix) {
    return bobsApp.waitForLine(prefix, 40000);
  };
  const auto lines = [&] { return bobsApp.lines(); };
  ASSERT_EQ(waitForLine("ready"), "ready") << lines().join('\n').toStdString();
  run(ann.images().sendImagesNow({picture("wide.png", test::pngBytes(QSize(1600, 1000)))}, ""));
  ASSERT_EQ(ann.timeline().messageList().at(0).message.status, MessageStatus::sent);
  // The row decodes the picture at the width it is drawn; the viewer takes it whole.
  EXPECT_EQ(waitForLine("thumb"), "thumb 200") << lines().join('\n').toStdString();
  EXPECT_EQ(waitForLine("full"), "full 1600x1000") << lines().join('\n').toStdString();
  EXPECT_TRUE(bobsApp.waitForExit(20000)) << lines().join('\n').toStdString();
}

}  // namespace
}  // namespace mrv
