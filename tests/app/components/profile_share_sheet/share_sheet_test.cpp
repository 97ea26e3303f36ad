#include "app/components/profile_share_sheet/profile_share_sheet.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "app/components/describe_icon.h"
#include "app/components/guest/web_guest_invitation_actions.h"
#include "app/components/invitation_card/card_fixture.h"
#include "app/components/profile_share_sheet/person_name_card_logic.h"
#include "app/i18n/translator.h"
#include "app/utils/open_link.h"
#include "app/utils/share_link_attribution.h"
#include "app/utils/web_share_url.h"
#include "backend/file_store.h"
#include "engine/async.h"
#include "platform/auth/auth.h"
#include "platform/files/file_storage.h"
#include "platform/files/storage_network_access.h"
#include "platform/images/image_gallery.h"
#include "platform/images/image_picker.h"
#include "platform/qr/qr_codes.h"
#include "support/file_dialog_driver.h"
#include "support/log_capture.h"
#include "support/qml_harness.h"
#include "support/test_images.h"

namespace mrv {
namespace {

using models::Activity;
using namespace platform::store;

// Shares as the member meets them: the overlay host over a page (which the dialogs blur), the
// backend's share-link steps and file storage, and pictures kept through the app's own save
// chooser in a home of the test's own.
class ShareSheetTest : public test::CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    m_oldHome = qgetenv("HOME");
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", workspace.path(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", workspace.path(QStringLiteral("home/.config")).toUtf8());
    QDir().mkpath(workspace.path(QStringLiteral("home/Pictures")));
    PluginRegistry::instance()
        .registrar(QStringLiteral("photo_library"))
        .provide<platform::images::ImageGallery>(
            std::make_shared<platform::images::DesktopImageGallery>(
                platform::images::chooseImageSaveFileWithDialog));
    PluginRegistry::instance().registrar(QStringLiteral("file_storage")).provide(storage);
    harness = std::make_unique<test::QmlHarness>(QSize(430, 900));
    harness->engine().setNetworkAccessManagerFactory(&network);
    ASSERT_TRUE(harness->loadData(R"(
import QtQuick
import Marovine
Rectangle {
    color: Theme.pageBackground
    Column {
        id: page
        anchors.fill: parent
        Repeater {
            model: 12
            delegate: Rectangle {
                required property int index
                width: page.width; height: 75
                color: index % 2 ? Theme.primaryContainer : Theme.tertiaryContainer
                ThemedText { anchors.centerIn: parent; text: "Row " + index + " 野餐 🧺" }
            }
        }
    }
    OverlayHost { anchors.fill: parent; animated: false; backdrop: page }
})")) << harness->errors().toStdString();
    harness->waitForFrame();
    harness->window().requestActivate();
  }
  void TearDown() override {
    OverlayService::instance().clear();
    harness.reset();
    qputenv("HOME", m_oldHome);
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
    CardTest::TearDown();
  }

  QQuickItem* find(const QString& name) { return test::findItem(harness->root(), name); }
  QQuickItem* waitShown(const QString& name) {
    QQuickItem* found = nullptr;
    EXPECT_TRUE(waitFor([&] {
      found = find(name);
      return found && found->isVisible() && found->width() > 0;
    })) << name.toStdString();
    harness->waitForFrame();
    return found;
  }
  MapValue indexed(const QString& link) {
    return doc("growth_share_links/" + shareLinkDocumentId(canonicalShareUrl(QUrl(link))));
  }
  void grab(const QString& name) { grabLightAndDark(*harness, QStringLiteral("share"), name); }
  static bool dialogOpen() {
    return OverlayService::instance().topLayer(OverlayService::LayerKind::Dialog) >= 0;
  }

  // The host signed in to the account client too, as the name card's own checks ask it.
  void signInHost() {
    auth = std::make_shared<platform::auth::Auth>(
        std::make_shared<backend::EmbeddedAuth>(workspace.backendFile()),
        workspace.profileDir(QStringLiteral("host")) + QStringLiteral("/auth_session"));
    run(auth->ready());
    run(auth->signInWithEmailAndPassword(QStringLiteral("host@example.com"),
                                         QStringLiteral("secret-1")));
    PluginRegistry::instance().registrar(QStringLiteral("auth")).provide(auth);
  }
  // A photo of the host's in file storage, by its download URL.
  QString putPhoto(const QString& name, QColor colour) {
    const platform::files::StorageReference ref = storage->ref("users/" + host + "/" + name);
    run(ref.putData(test::pngBytes(QSize(300, 400), colour), {.contentType = "image/png"}));
    return run(ref.getDownloadUrl());
  }
  QByteArray stored(const QString& path) {
    const QString url = run(storage->ref(path).getDownloadUrl());
    const auto download = storage->downloadServer()->fetch(QUrl(url));
    return download.body ? download.body->readAll() : QByteArray();
  }
  // Scans `item` as it is drawn, at three times its size.
  QString scanned(QQuickItem* item) {
    const QImage picture = run(ShareSheetLogic::capture(item, 3));
    const auto codes = run(platform::qr::ZxingQrCodes().scan(picture));
    return codes.size() == 1 ? codes.first().displayValue.value_or(QString()) : QString();
  }

  std::shared_ptr<platform::files::FileStorage> storage =
      std::make_shared<platform::files::FileStorage>(
          std::make_shared<backend::FileStore>(workspace.backendFile()), identity);
  platform::files::StorageNetworkAccessManagerFactory network{storage->downloadServer()};
  std::shared_ptr<platform::auth::Auth> auth;
  std::unique_ptr<test::QmlHarness> harness;
  test::FileDialogDriver chooser;

 private:
  QByteArray m_oldHome;
  QByteArray m_oldConfig;
};

// The card kept through the save chooser is three times its side, and the code on it reads back as
// the link, whatever the side the window leaves it.
TEST_F(ShareSheetTest, TheSavedQrCardReadsBackAsTheLinkAtEverySide) {
  const QString link = ShareLinkAttribution::activityShareHref("act-7", "coffee-walk");
  const struct {
    QSize window;
    int side;
  } cases[] = {{{300, 700}, 280}, {{384, 800}, 320}, {{500, 900}, 360}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    harness->window().resize(c.window);
    harness->waitForFrame();
    spawn(showBrandedShareQrDialog(link, {.icon = 0xE55A}, "Scan to join my event",
                                   "Café 野餐 🧺 مرحبا"));
    QQuickItem* card = waitShown("brandedQrCard");
    EXPECT_EQ(card->width(), c.side);
    harness->click(waitShown("shareDownload"));
    ASSERT_TRUE(chooser.waitForOpen());
    EXPECT_EQ(chooser.offeredName(), "marovine_qr.png");
    const QString path = workspace.path(QStringLiteral("home/Pictures/card %1").arg(c.side));
    ASSERT_TRUE(chooser.saveAs(QStringLiteral("card %1").arg(c.side)));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(path + ".png"); }));
    ASSERT_TRUE(
        waitFor([] { return test::toastTexts().contains(tr("profileShareQrSavedToGallery")); }));
    const QImage saved(path + ".png");
    EXPECT_EQ(saved.size(), QSize(3 * c.side, 3 * c.side));
    const auto codes = run(platform::qr::ZxingQrCodes().scan(saved));
    ASSERT_EQ(codes.size(), 1);
    EXPECT_EQ(codes.first().displayValue, link);
    OverlayService::instance().clear();
  }
}

// A member who closes the chooser keeps nothing and is told nothing; the picture can also go to
// the clipboard, and the link again, and out as an e-mail.
TEST_F(ShareSheetTest, TheTargetsCopyTheLinkAndThePictureAndWriteAnEmail) {
  const QString link = "https://marovine.app/a/x?s=sa&g=k";
  QList<QUrl> opened;
  const SystemUrlOpener before = setSystemUrlOpener([&](const QUrl& url) {
    opened.append(url);
    return true;
  });
  spawn(showBrandedShareQrDialog(link, {}, "", " Picnic & 烧烤 "));
  waitShown("brandedQrCard");
  EXPECT_EQ(find("brandedQrTitle")->property("text").toString(), "Picnic & 烧烤");
  EXPECT_EQ(find("brandedQrCaption")->property("text").toString(), "Scan to join our events");
  harness->click(waitShown("shareDownload"));
  ASSERT_TRUE(chooser.waitForOpen());
  ASSERT_TRUE(chooser.cancel());
  ASSERT_TRUE(chooser.waitForClosed());
  QTest::qWait(100);
  EXPECT_FALSE(test::toastTexts().contains(tr("profileShareQrSaveFailed")));

  QGuiApplication::clipboard()->clear();
  harness->click(find("shareCopyPicture"));
  ASSERT_TRUE(waitFor([] { return !QGuiApplication::clipboard()->image().isNull(); }));
  const auto codes = run(platform::qr::ZxingQrCodes().scan(QGuiApplication::clipboard()->image()));
  ASSERT_EQ(codes.size(), 1);
  EXPECT_EQ(codes.first().displayValue, link);
  harness->click(find("shareCopyLink"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
  harness->click(find("shareEmail"));
  ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
  const QString mail = opened.first().toString(QUrl::FullyEncoded);
  EXPECT_EQ(mail, "mailto:?subject=Picnic%20%26%20%E7%83%A7%E7%83%A4&body=" +
                      QString::fromLatin1(QUrl::toPercentEncoding(link)));
  setSystemUrlOpener(before);
}

// Every share source records its link in the index and hands it out through the same path; the
// label of a link is the shared record's.
TEST_F(ShareSheetTest, EachSourceIndexesItsLinkAndShowsItsCard) {
  run(store.doc("users/u_bob")
          .set({{"uid", "u_bob"}, {"public_id", "bob"}, {"username", "Bob 🎈 李"}}));
  run(store.doc("commercial_presences/v1")
          .set({{"legal_entity_name", "  "}, {"display_name", " Café Nord "}}));
  const Activity picnic = put("a1", [](Activity& a) {
    a.name = "Pier picnic";
    a.icons = {};
  });
  models::Person bob{.uid = "u_bob", .publicId = " bob ", .username = "Bob 🎈 李"};
  bob.mbti = "intj";
  bob.isVerified = true;
  const models::Venue venue{.id = "v1", .displayName = "Café Nord"};
  QObject context;
  const struct {
    const char* name;
    std::function<QCoro::Task<QString>()> share;
    QString link;
    const char* type;
    QString sourceId;
    QString label;
    const char* card;
  } cases[] = {
      {"profile", [&] { return ProfileShareSheet::openForPerson(bob, &context); },
       ShareLinkAttribution::profileShare("bob").toString(), "profile", "bob", "Bob 🎈 李",
       "nameCard"},
      {"venue", [&] { return ProfileShareSheet::openForCommercialPresence(venue, &context); },
       ShareLinkAttribution::commercialShare("v1").toString(), "commercial_presence", "v1",
       "Café Nord", "commercialQrCard"},
      // Its readable name is made at this first share.
      {"activity", [&] { return ProfileShareSheet::openForActivity(picnic, &context); },
       ShareLinkAttribution::activityShareHref("a1", "pier-picnic"), "activity", "a1",
       "Pier picnic", "brandedQrCard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    spawn(c.share());
    waitShown(c.card);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.link);
    if (QQuickItem* icon = find("brandedQrCenterIcon")) {
      EXPECT_TRUE(icon->isVisible());
      EXPECT_EQ(icon->property("symbol").toInt(), iconDataForTag("Outdoor"))
          << "the symbol of an activity without icons";
    }
    EXPECT_EQ(test::toastTexts().last(), tr("copiedLink"));
    const MapValue entry = indexed(c.link);
    EXPECT_EQ(entry.value("source_type"), Value(c.type));
    EXPECT_EQ(entry.value("source_id"), Value(c.sourceId));
    EXPECT_EQ(entry.value("source_label"), Value(c.label));
    EXPECT_EQ(entry.value("last_generated_by_uid"), Value(host));
    grab(QString::fromLatin1(c.name));
    OverlayService::instance().clear();
  }
  EXPECT_EQ(doc("activities/a1").value("share_slug"), Value("pier-picnic"));
}

// A member without a public ID cannot be shared; a screen left before the index answered still
// gets the link but no card.
TEST_F(ShareSheetTest, NoPublicIdNoShareAndALeftScreenGetsNoCard) {
  QGuiApplication::clipboard()->setText("before");
  const models::Person nameless{.uid = "u_x", .publicId = "  "};
  EXPECT_EQ(run(ProfileShareSheet::openForPerson(nameless, harness->root())), QString());
  EXPECT_EQ(test::toastTexts().last(), tr("profileSharePublicIdRequired"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  EXPECT_EQ(run(store.collection("growth_share_links").get()).size(), 0);

  auto context = std::make_unique<QObject>();
  const models::Venue venue{.id = "v9", .displayName = "Kiosk"};
  auto sharing = ProfileShareSheet::openForCommercialPresence(venue, context.get());
  context.reset();  // the screen is left while the index is written
  const QString link = run(std::move(sharing));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
  EXPECT_FALSE(indexed(link).isEmpty());
  QTest::qWait(100);
  EXPECT_FALSE(dialogOpen());
}

// A visitor who is not signed in shares a public invitation from the bar under it: the activity
// gets its readable name, and the link is indexed without a member.
TEST_F(ShareSheetTest, AVisitorSharesAPublicInvitationByItsReadableName) {
  const Activity shared = put("pub1", [](Activity& a) { a.name = "Sunset 🌅 run"; });
  run(store.doc("activities_web/pub1").set({{"name", "Sunset 🌅 run"}}));
  signedIn.reset();
  WebGuestInvitationActions actions;
  actions.shareActivity(QVariant::fromValue(shared));
  waitShown("brandedQrCard");
  const QString slug = doc("activities/pub1").value("share_slug").toString();
  EXPECT_EQ(slug, "sunset-run");
  EXPECT_EQ(doc("activities_web/pub1").value("share_slug"), Value(slug));
  const QString link = QGuiApplication::clipboard()->text();
  EXPECT_EQ(link, ShareLinkAttribution::activityShareHref("pub1", slug));
  const MapValue entry = indexed(link);
  EXPECT_EQ(entry.value("source_type"), Value("activity"));
  EXPECT_FALSE(entry.contains("last_generated_by_uid"));
}

// The member's own card is kept in file storage as a picture 1080 pixels wide, made as the card
// opens and after a turn, and sent again only when what it shows changed (here: the theme).
TEST_F(ShareSheetTest, TheOwnCardIsKeptAsAPictureOnlyWhenWhatItShowsChanged) {
  signInHost();
  const QString first = putPhoto("p1.png", QColor(20, 120, 130));
  const QString second = putPhoto("p2.png", QColor(150, 40, 120));
  run(store.doc("users/" + host)
          .set({{"uid", host},
                {"public_id", "ann1"},
                {"username", " Ann 🎈 李 "},
                {"mbti", "intj"},
                {"photos", Value::array({first, second})}}));
  const models::Person me = models::Person::fromJson(doc("users/" + host));
  const QString path = PersonNameCardLogic::shotPath(host);
  const auto kept = [&]() -> std::optional<platform::files::ObjectMetadata> {
    try {
      return run(storage->ref(path).getMetadata());
    } catch (...) {
      return std::nullopt;
    }
  };
  // Opens the card and waits until the picture's signature is `signature`.
  const auto openAndAwait = [&](const QString& signature) {
    OverlayService::instance().clear();
    spawn(ProfileShareSheet::openForPerson(me, harness->root()));
    waitShown("nameCard");
    return waitFor([&] {
      m_clock.advance(std::chrono::milliseconds(1));
      const auto meta = kept();
      return meta && meta->customMetadata.value("sig") == signature;
    });
  };
  const QString rest = "|Ann 🎈 李|false|||intj|";
  ASSERT_TRUE(openAndAwait(first + rest + "light"));
  const platform::files::ObjectMetadata made = *kept();
  EXPECT_EQ(made.contentType, "image/png");
  const QImage picture = QImage::fromData(stored(path), "PNG");
  EXPECT_EQ(picture.width(), PersonNameCardLogic::kShotWidth);
  EXPECT_EQ(made.customMetadata.value("width"), "1080");
  EXPECT_EQ(made.customMetadata.value("height"), QString::number(picture.height()));
  EXPECT_GT(picture.height(), picture.width()) << "the 3:4 photo and the basics under it";
  EXPECT_TRUE(run(platform::qr::ZxingQrCodes().scan(picture)).isEmpty()) << "no code on it";
  grab("own_card");

  // Opened again unchanged: nothing is sent.
  ASSERT_TRUE(openAndAwait(first + rest + "light"));
  for (int i = 0; i < 10; ++i) {
    m_clock.advance(PersonNameCardLogic::kShotDelay);
    QTest::qWait(30);
  }
  EXPECT_EQ(kept()->generation, made.generation);

  theme().applyMode(Theme::Mode::Dark);
  ASSERT_TRUE(openAndAwait(first + rest + "dark"));
  EXPECT_GT(kept()->generation, made.generation);

  // A turn is kept a moment later, with the page's photo.
  find("nameCardPager")->setProperty("currentIndex", 1);
  m_clock.advance(PersonNameCardLogic::kShotDelay - std::chrono::milliseconds(1));
  QTest::qWait(100);
  EXPECT_TRUE(kept()->customMetadata.value("sig").startsWith(first)) << "not yet";
  EXPECT_TRUE(waitFor([&] {
    m_clock.advance(std::chrono::milliseconds(1));
    return kept()->customMetadata.value("sig") == second + rest + "dark";
  }));
  theme().applyMode(Theme::Mode::Light);
}

// The own card closed while its kept picture is being looked up: nothing is taken or sent (the
// picture was taken of the closed card's freed area).
TEST_F(ShareSheetTest, AnOwnCardClosedWhileItsPictureIsLookedUpSendsNothing) {
  signInHost();
  run(store.doc("users/" + host).set({{"uid", host}, {"public_id", "ann1"}, {"username", "Ann"}}));
  spawn(ProfileShareSheet::openForPerson(models::Person::fromJson(doc("users/" + host)),
                                         harness->root()));
  waitShown("nameCardShot");
  // With no photo to wait for, the shot goes straight to the lookup and waits there.
  m_clock.advance(PersonNameCardLogic::kShotDelay);
  OverlayService::instance().clear();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(find("nameCardShot"), nullptr);
  // Answered after the card's own lookup, which the store answers first.
  const QString path = PersonNameCardLogic::shotPath(host);
  EXPECT_THROW(run(storage->ref(path).getMetadata()), Error);
  EXPECT_THROW(run(storage->ref(path).getMetadata()), Error) << "nothing sent after the lookup";
}

// Another member's card is not kept; an own card whose picture cannot be made is only written to
// the log.
TEST_F(ShareSheetTest, OnlyTheOwnCardIsKeptAndAFailureIsLogged) {
  signInHost();
  run(store.doc("users/" + host).set({{"uid", host}, {"public_id", "ann1"}}));
  const models::Person bob{.uid = "u_bob", .publicId = "bob"};
  spawn(ProfileShareSheet::openForPerson(bob, harness->root()));
  waitShown("nameCard");
  m_clock.advance(PersonNameCardLogic::kShotDelay);
  QTest::qWait(200);
  EXPECT_FALSE(find("nameCardShot")) << "no picture of another member's card";
  OverlayService::instance().clear();

  // The member's photo is gone from storage: the picture cannot be made.
  const QString gone = putPhoto("gone.png", Qt::red);
  run(storage->ref("users/" + host + "/gone.png").remove());
  run(store.doc("users/" + host).update({{"photos", Value::array({gone})}}));
  test::LogCapture log;
  spawn(ProfileShareSheet::openForPerson(models::Person::fromJson(doc("users/" + host)),
                                         harness->root()));
  waitShown("nameCardShot");
  EXPECT_TRUE(waitFor([&] {
    m_clock.advance(std::chrono::milliseconds(1));
    return log.contains("ProfileShareSheet share card shot: ");
  })) << log.text().toStdString();
  EXPECT_TRUE(find("nameCard")->isVisible()) << "the card stays";
}

// The name card: its page dots, and the picture kept through the chooser, three times the card's
// size, whose code reads back as the link over a dark photo too.
TEST_F(ShareSheetTest, TheNameCardsDotsAndItsSavedPictureWithTheCode) {
  models::Person bob{.uid = "u_bob", .publicId = "bob", .username = "Bob 🎈 مرحبا"};
  bob.photos = {putPhoto("b1.png", QColor(30, 30, 30)), putPhoto("b2.png", QColor(90, 140, 60)),
                putPhoto("b3.png", QColor(200, 200, 200))};
  bob.isVerified = true;
  const QString link = run(ProfileShareSheet::openForPerson(bob, harness->root()));
  QQuickItem* card = waitShown("nameCard");
  QList<qreal> dots;
  for (QQuickItem* dot : find("nameCardDots")->childItems()) {
    if (auto* shape = test::findItem(dot, "nameCardDot")) dots << shape->width();
  }
  EXPECT_EQ(dots, (QList<qreal>{12, 6, 6}));
  grab("name_card");

  harness->click(waitShown("shareDownload"));
  ASSERT_TRUE(chooser.waitForOpen());
  EXPECT_EQ(chooser.offeredName(), "marovine_card_bob_p1.png");
  ASSERT_TRUE(chooser.saveAs("bob card"));
  const QString path = workspace.path("home/Pictures/bob card.png");
  ASSERT_TRUE(waitFor([&] { return QFile::exists(path); }));
  const QImage saved(path);
  EXPECT_EQ(saved.size(), QSize(qRound(3 * card->width()), qRound(3 * card->height())));
  const auto codes = run(platform::qr::ZxingQrCodes().scan(saved));
  ASSERT_EQ(codes.size(), 1);
  EXPECT_EQ(codes.first().displayValue, link);
}

// A picture that came out empty is a failure the member is told of.
TEST_F(ShareSheetTest, AnEmptyPictureIsAFailureWithItsNotice) {
  ShareSheetLogic sheet("https://marovine.app/u/x", "x",
                        {.savedText = tr("profileShareQrSavedToGallery"),
                         .failedText = tr("profileShareQrSaveFailed")});
  QQuickItem empty;
  EXPECT_FALSE(run(sheet.save(&empty)));
  EXPECT_EQ(test::toastTexts().last(), tr("profileShareQrSaveFailed"));
}

// A venue's card: the code in the hollow view reads back from the saved picture, at the card's
// own size.
TEST_F(ShareSheetTest, TheVenueCardsSavedPictureReadsBackAsTheLink) {
  const models::Venue venue{.id = "v1", .displayName = "Café Nord ☕ 北"};
  const QString link = run(ProfileShareSheet::openForCommercialPresence(venue, harness->root()));
  QQuickItem* card = waitShown("commercialQrCard");
  harness->click(waitShown("shareDownload"));
  ASSERT_TRUE(chooser.waitForOpen());
  ASSERT_TRUE(chooser.saveAs("venue"));
  const QString path = workspace.path("home/Pictures/venue.png");
  ASSERT_TRUE(waitFor([&] { return QFile::exists(path); }));
  ASSERT_TRUE(waitFor([] { return test::toastTexts().contains("Downloaded to gallery"); }));
  const QImage saved(path);
  EXPECT_EQ(saved.size(), QSize(qRound(card->width()), qRound(card->height())));
  const auto codes = run(platform::qr::ZxingQrCodes().scan(saved));
  ASSERT_EQ(codes.size(), 1);
  EXPECT_EQ(codes.first().displayValue, link);
}

// The hollow view's measures are shares of its side; a logo of blanks shows the store symbol on
// the light fill, and the code still reads.
TEST_F(ShareSheetTest, TheHollowViewsMeasuresAndItsBlankLogo) {
  test::QmlHarness view(QSize(240, 240));
  ASSERT_TRUE(view.loadData(R"(
import QtQuick
import Marovine
Rectangle {
    color: Theme.surface
    MarovineHollowQrView { objectName: "hollow"; x: 20; y: 20; side: 200; link: "https://marovine.app/p/v1?s=sc"; logoUrl: "   " }
})")) << view.errors().toStdString();
  view.waitForFrame();
  QQuickItem* code = view.find("hollowQrCode");
  QQuickItem* badge = view.find("hollowQrBadge");
  EXPECT_NEAR(code->width(), 192.8, 1e-9);
  EXPECT_NEAR(code->x(), 3.6, 1e-9);
  EXPECT_NEAR(badge->width(), 42.6, 1e-9);
  ASSERT_TRUE(waitFor([&] { return view.find("qrBadgeDisc")->property("ready").toBool(); }));
  view.waitForFrame();
  const QImage picture = view.grab();
  // Inside the ring, beside the symbol.
  const QColor fill = picture.pixelColor(120, qRound(120 + 42.6 * 0.38));
  EXPECT_EQ(fill, QColor(0xF5, 0xF7, 0xFD)) << fill.name().toStdString();
  EXPECT_EQ(view.find("qrBadgePicture")->isVisible(), false);
  const auto codes = run(platform::qr::ZxingQrCodes().scan(picture));
  ASSERT_EQ(codes.size(), 1);
  EXPECT_EQ(codes.first().displayValue, "https://marovine.app/p/v1?s=sc");
}

// A card over a cover: the texts cast their shadows, the centre shows the cover darkened, and the
// code still reads; a cover of blanks is no cover.
TEST_F(ShareSheetTest, ACardOverACoverShadowsItsTextsAndShowsTheCoverInItsCentre) {
  const QString cover = putPhoto("cover.png", QColor(20, 160, 160));
  const QString link = ShareLinkAttribution::activityShareHref("a9", "");
  const struct {
    const char* name;
    QString cover;
    bool hasCover;
  } cases[] = {{"cover", cover, true}, {"blank_cover", "   ", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    spawn(showBrandedShareQrDialog(link, {.coverUrl = c.cover, .icon = iconDataForTag("Outdoor")},
                                   "Scan to join my event", "Bonfire 🔥 夜"));
    QQuickItem* card = waitShown("brandedQrCard");
    EXPECT_EQ(find("brandedQrTitleShadow")->isVisible(), c.hasCover);
    EXPECT_EQ(find("brandedQrCaptionShadow")->isVisible(), c.hasCover);
    EXPECT_EQ(find("qrBadgePicture")->isVisible(), c.hasCover);
    ASSERT_TRUE(waitFor([&] { return find("qrBadgeDisc")->property("ready").toBool(); }));
    if (c.hasCover) {
      ASSERT_TRUE(waitFor([&] {
        return find("brandedQrCover")->property("status").toInt() == 1;  // Image.Ready
      }));
    }
    QTest::qWait(100);
    harness->waitForFrame();
    const QImage picture = run(ShareSheetLogic::capture(card, 1));
    QQuickItem* badge = find("brandedQrCenterIcon");
    const QPointF centre =
        badge->mapToItem(card, QPointF(badge->width() / 2, badge->height() * 0.88));
    // The cover multiplied with black at 10 %, then under black at 36 %.
    const QColor expected =
        c.hasCover ? QColor(20 * 0.576, 160 * 0.576, 160 * 0.576) : theme().tertiaryContainer();
    // The card's ground beside the content, and the badge's inside beside the symbol.
    const QPoint ground(qRound(card->width() * 0.05), qRound(card->height() / 2));
    for (const QPoint at : {ground, centre.toPoint()}) {
      const QColor seen = picture.pixelColor(at);
      EXPECT_NEAR(seen.red(), expected.red(), 12) << seen.name().toStdString();
      EXPECT_NEAR(seen.green(), expected.green(), 12) << seen.name().toStdString();
      EXPECT_NEAR(seen.blue(), expected.blue(), 12) << seen.name().toStdString();
    }
    EXPECT_EQ(scanned(card), link);
    grab(QString::fromLatin1(c.name));
    OverlayService::instance().clear();
  }
}

}  // namespace
}  // namespace mrv
