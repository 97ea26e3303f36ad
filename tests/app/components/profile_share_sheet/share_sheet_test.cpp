#include "app/components/profile_share_sheet/profile_share_sheet.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include "app/components/guest/web_guest_invitation_actions.h"
#include "app/components/invitation_card/card_fixture.h"
#include "app/i18n/translator.h"
#include "app/utils/open_link.h"
#include "app/utils/share_link_attribution.h"
#include "app/utils/web_share_url.h"
#include "engine/async.h"
#include "platform/images/image_gallery.h"
#include "platform/images/image_picker.h"
#include "platform/qr/qr_codes.h"
#include "support/file_dialog_driver.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

using models::Activity;
using namespace platform::store;

// Shares as the member meets them: the overlay host over an empty page, the backend's share-link
// steps, and pictures kept through the app's own save chooser in a home of the test's own.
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
    harness = std::make_unique<test::QmlHarness>(QSize(430, 900));
    ASSERT_TRUE(harness->loadData(R"(
import QtQuick
import Marovine
Rectangle {
    color: Theme.pageBackground
    OverlayHost { anchors.fill: parent; animated: false }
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
      EXPECT_TRUE(icon->isVisible()) << "the Outdoor symbol of an activity without icons";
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

}  // namespace
}  // namespace mrv
