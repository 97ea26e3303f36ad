#include <QAccessible>
#include <QClipboard>
#include <QFont>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QWindow>

#include "app/components/describe_icon.h"
#include "app/components/invitation_card/invitation_card_logic.h"
#include "app/components/invitation_card/invitation_card_palette.h"
#include "app/components/invitation_card/saved_venues.h"
#include "app/components/invitation_card/web_copy.h"
#include "app/i18n/translator.h"
#include "app/look_and_feel_fixture.h"
#include "app/models/activity.h"
#include "app/models/record/global_references.h"
#include "app/pages/root/children/invitations/create_invitation_sheet_logic.h"
#include "app/pages/root/children/invitations/invitations_logic.h"
#include "app/services/invitation_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/share_link_attribution.h"
#include "app/utils/web_share_url.h"
#include "backend/access_rules.h"
#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/steps/share_link_steps.h"
#include "backend/store_fixture.h"
#include "engine/plugin_registry.h"
#include "platform/functions/callable_functions.h"
#include "support/qml_harness.h"
#include "support/tasks.h"

namespace mrv {
namespace {

using models::Activity;
using models::ActivityState;
using namespace platform::store;

// The invitations tab over a member's connection: every write the views make is checked by the
// backend's rules as the host's. A second member reads through a connection of its own.
class InvitationCardFlowTest : public test::LookAndFeelTest, protected test::TaskHelpers {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    host = backend::test::enrolMember(workspace.backendFile(), "hana");
    guest = backend::test::enrolMember(workspace.backendFile(), "bob");
    // The host's verified cover, as the backend records it.
    run(admin.doc("users/" + host.uid)
            .set({{"uid", host.uid},
                  {"username", "Hana"},
                  {"photos", Value::array({"https://p/hana.jpg"})},
                  {"is_verified", true},
                  {"verified_images", Value::array({"https://p/hana.jpg"})}}));
    PluginRegistry::instance().clear();
    PluginRegistry::instance().registrar(QStringLiteral("document_store")).provide(connect(host));
    // The share-link steps the card's share asks for, as the backend runs them for the host.
    functionHost = std::make_shared<backend::FunctionHost>(
        admin, nullptr, std::make_shared<backend::EmbeddedAuth>(workspace.backendFile()));
    backend::registerShareLinkSteps(*functionHost);
    PluginRegistry::instance()
        .registrar(QStringLiteral("callable_functions"))
        .provide(std::make_shared<platform::functions::CallableFunctions>(
            functionHost, std::make_shared<platform::FixedCallerIdentity>(host)));
    models::resetGlobalReferences();
    const QString uid = host.uid;
    ServiceRegistry::instance().put(std::make_shared<InvitationService>(
        InvitationService::Dependencies{.signedInUid = [uid] { return uid; }}));
    auto logic = std::make_shared<InvitationsLogic>(InvitationsLogic::Dependencies{
        .member = [uid] { return std::optional<models::Person>(models::Person{.uid = uid}); }});
    tab = &ServiceRegistry::instance().put(logic);
  }
  void TearDown() override {
    OverlayService::instance().clear();
    if (tab) run(tab->settled());
    harness.reset();
    // Cards the list kept for reuse go later; they end their live views while the backend is here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    LookAndFeelTest::TearDown();
    InvitationCardPalette::assignForList({});
    models::resetGlobalReferences();
    PluginRegistry::instance().clear();
  }

  std::shared_ptr<DocumentStore> connect(const platform::Caller& caller) {
    return backend::test::memberStore(workspace.backendFile(), caller);
  }
  void show() {
    harness = std::make_unique<test::QmlHarness>(QSize(430, 900));
    ASSERT_TRUE(harness->loadData(R"(
import QtQuick
import Marovine
Rectangle {
    color: Theme.pageBackground
    InvitationsPage { anchors.fill: parent }
    OverlayHost { anchors.fill: parent; animated: false }
})")) << harness->errors().toStdString();
    harness->waitForFrame();
  }
  QQuickItem* find(const QString& name) { return test::findItem(harness->root(), name); }
  static QString accessibleName(QQuickItem* item) {
    QAccessibleInterface* accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return accessible ? accessible->text(QAccessible::Name) : QString();
  }
  QQuickItem* waitItem(const QString& name) {
    QQuickItem* found = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          found = find(name);
          return found && found->isVisible() && found->width() > 0;
        },
        5000))
        << name.toStdString();
    harness->waitForFrame();
    return found;
  }
  void click(const QString& name) {
    QQuickItem* item = waitItem(name);
    ASSERT_TRUE(item) << name.toStdString();
    harness->click(item);
  }
  void type(const QString& field, const QString& text) {
    click(field);
    QQuickItem* input = find(field);
    ASSERT_TRUE(input) << field.toStdString();
    input->setProperty("text", "");
    input->forceActiveFocus();
    harness->typeText(text);
  }
  // Holds the pointer on `name` until `shown` appears; the release's time stamp is past the
  // press-and-hold interval too, or it would count as a tap.
  void longPress(const QString& name, const QString& shown) {
    QQuickItem* item = waitItem(name);
    ASSERT_TRUE(item) << name.toStdString();
    const QPoint centre =
        item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    const int hold = QGuiApplication::styleHints()->mousePressAndHoldInterval() + 200;
    QTest::mousePress(item->window(), Qt::LeftButton, {}, centre);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return find(shown) != nullptr && find(shown)->isVisible(); }, 5000))
        << shown.toStdString();
    QTest::mouseRelease(item->window(), Qt::LeftButton, {}, centre, hold);
    harness->waitForFrame();
  }
  void waitGone(const QString& name) {
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return find(name) == nullptr || !find(name)->isVisible(); }, 5000))
        << name.toStdString();
  }
  MapValue stored() { return run(admin.doc("activities/" + id).get()).data(); }
  void waitStored(const std::function<bool(const MapValue&)>& condition, const char* what) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return condition(stored()); }, 5000)) << what;
  }
  void grab(const QString& name) {
    for (const bool dark : {false, true}) {
      theme().applyMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
      QTest::qWait(300);
      harness->waitForFrame();
      EXPECT_TRUE(harness->grabTo(
          outputDir() +
          QStringLiteral("/invitation_card/%1_%2.png").arg(name, dark ? "dark" : "light")));
    }
    theme().applyMode(Theme::Mode::Light);
  }

  test::TempWorkspace workspace;
  DocumentStore admin{std::make_shared<backend::SqliteBackend>(workspace.backendFile())};
  std::shared_ptr<backend::FunctionHost> functionHost;
  platform::Caller host;
  platform::Caller guest;
  InvitationsLogic* tab = nullptr;
  QString id;
  std::unique_ptr<test::QmlHarness> harness;
};

TEST_F(InvitationCardFlowTest, AHostCreatesEditsAndPublishesThroughTheCardAndAStrangerFindsIt) {
  show();
  click("invitationsCreate");
  waitItem("createInvitationSheet");
  grab("create_sheet_empty");
  click("icon_Music");
  click("icon_Food");
  // A venue from the venue search joins the host's saved venues and this invitation.
  run(admin.doc("commercial_presences/lumen")
          .set({{"display_name", "Lumen Hall"}, {"published", true}, {"address", "Quay 2"}}));
  click("createTab_1");
  click("matrixAddVenue");
  waitItem("venueSearchSheet");
  grab("venue_search_hosted");
  click("venueSearchRow_lumen");
  waitGone("venueSearchSheet");
  waitItem("venueChip_lumen");
  type("createNameField", "Picnic by the pier");
  harness->waitForFrame();
  grab("create_sheet");
  // Dragging the thumb back past half way shows the activities in bold at once and chooses them
  // on release.
  {
    QQuickItem* tabSwitch = waitItem("createTabSwitch");
    QWindow* window = tabSwitch->window();
    const auto at = [&](qreal x) {
      return tabSwitch->mapToScene(QPointF(x, tabSwitch->height() / 2)).toPoint();
    };
    QTest::mousePress(window, Qt::LeftButton, {}, at(tabSwitch->width() * 0.75));
    for (qreal x = tabSwitch->width() * 0.75; x >= tabSwitch->width() * 0.2; x -= 10) {
      QTest::mouseMove(window, at(x));
      harness->waitForFrame();
    }
    EXPECT_EQ(find("createTab_0")->property("font").value<QFont>().bold(), true);
    EXPECT_EQ(find("createTab_1")->property("font").value<QFont>().bold(), false);
    grab("create_sheet_thumb_dragged");
    QTest::mouseRelease(window, Qt::LeftButton, {}, at(tabSwitch->width() * 0.2));
    harness->waitForFrame();
    EXPECT_TRUE(find("icon_Music") && find("icon_Music")->isVisible()) << "the activities";
  }
  m_clock.advance(SavedVenues::kPersistDelay);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return run(admin.doc("users/" + host.uid).get()).data().value(SavedVenues::kSavedKey) ==
               Value::array({"lumen"});
      },
      5000))
      << "saved to the host's own document, as the rules let the host";
  // The sheet is gone when the new card opens, and the success notice follows the opening.
  std::optional<bool> sheetOverOpening;
  bool noticeBeforeOpening = false;
  const QMetaObject::Connection opening =
      QObject::connect(tab, &InvitationsLogic::expandedIdChanged, [&] {
        sheetOverOpening =
            OverlayService::instance().topLayer(OverlayService::LayerKind::FullScreen) != -1;
        noticeBeforeOpening = test::toastTexts().contains(QStringLiteral("Success"));
      });
  click("createSubmit");
  waitGone("createInvitationSheet");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->expandedId().isEmpty(); }, 5000));
  QObject::disconnect(opening);
  EXPECT_EQ(sheetOverOpening, false);
  EXPECT_FALSE(noticeBeforeOpening);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return test::toastTexts().contains(QStringLiteral("Success")); }));
  id = tab->expandedId();
  const QString card = "invitationCard_" + id;
  waitItem(card);
  EXPECT_EQ(stored().value("icons"), Value::array({"Music", "Food"}));
  EXPECT_EQ(stored().value("presence_ids"), Value::array({"lumen"}));
  QTest::qWait(300);
  grab("expanded_new");

  // Start date: tomorrow.
  click("row_startDate");
  waitItem("datePickerSheet");
  grab("sheet_date");
  const QDate tomorrow = DateTime::now().toLocal().toQDateTime().date().addDays(1);
  find("datePickerSheet")
      ->setProperty("chosen", QVariantMap{{"year", tomorrow.year()},
                                          {"month", tomorrow.month()},
                                          {"day", tomorrow.day()}});
  click("datePickerConfirm");
  waitStored([](const MapValue& m) { return m.value("started_at").isTimestamp(); }, "started_at");
  // The sheet closes once its write is answered, which can be a moment after the store has it:
  // until then it would take the next tap.
  waitGone("datePickerSheet");

  // Start time: 18:30.
  click("row_startTime");
  waitItem("cardTimeSheet");
  grab("sheet_time");
  find("hourWheel")->setProperty("currentIndex", 18);
  find("minuteWheel")->setProperty("currentIndex", 30);
  click("sheetOk");
  waitStored(
      [](const MapValue& m) {
        return DateTime::fromTimestamp(m.value("started_at").toTimestamp())
                   .toLocal()
                   .toQDateTime()
                   .time() == QTime(18, 30);
      },
      "18:30");
  waitGone("cardTimeSheet");

  // Duration: two hours and a quarter.
  click("row_duration");
  waitItem("durationPickerSheet");
  grab("sheet_duration");
  find("hoursWheel")->setProperty("currentIndex", 2);
  find("minutesWheel")->setProperty("currentIndex", 1);
  click("durationOk");
  waitStored([](const MapValue& m) { return m.value("duration") == Value(2 * 3600 + 15 * 60); },
             "duration");
  waitGone("durationPickerSheet");

  // Description and name.
  click("row_description");
  waitItem("cardTextSheet");
  type("cardTextField", "Bring a blanket");
  grab("sheet_description");
  click("sheetOk");
  waitStored([](const MapValue& m) { return m.value("description") == Value("Bring a blanket"); },
             "description");
  waitGone("cardTextSheet");
  click("expandedTitle");
  waitItem("cardTextSheet");
  // The name takes twenty characters as a reader counts them, in any script; no more.
  const QString fullName =
      QStringLiteral("Picnic 東京مرحبا👍🏽👨‍👩‍👧🇯🇵!!!");
  type("cardTextField", fullName + "x");
  EXPECT_EQ(find("cardTextField")->property("text").toString(), fullName);
  EXPECT_EQ(find("cardTextCounter")->property("text").toString(), "20/20");
  grab("sheet_name_full");
  type("cardTextField", "Pier picnic");
  click("sheetOk");
  waitStored([](const MapValue& m) { return m.value("name") == Value("Pier picnic"); }, "name");
  waitGone("cardTextSheet");

  // Address: the linked venue's chip on the map. No places service finds its place here, so
  // Save takes its saved address without a point: the marker stands on no venue.
  click("row_address");
  waitItem("addressSheet");
  click("venueChip_lumen");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return find("mapPickerAddress")->property("text") == QStringLiteral("Quay 2"); },
      5000));
  click("mapPickerAddressCard");
  waitStored([](const MapValue& m) { return m.value("address") == Value("Quay 2"); },
             "the venue's address");
  EXPECT_FALSE(stored().contains("geo")) << "never the marker's point";
  waitGone("addressSheet");
  // Then the typed words, also without a point.
  click("row_address");
  waitItem("addressSheet");
  type("addressField", "Pier 3, Harbour");
  grab("sheet_address");
  click("addressUseTyped");
  waitStored([](const MapValue& m) { return m.value("address") == Value("Pier 3, Harbour"); },
             "address");
  waitGone("addressSheet");

  // Audience: all friends, and strangers too (the host is verified).
  click("row_audience");
  waitItem("audienceSheet");
  click("groupsFriendsSwitch");
  click("group_all");
  click("strangersSwitch");
  waitStored(
      [](const MapValue& m) {
        return m.value("groups") == Value::array({"all"}) &&
               m.value("allow_strangers_to_see") == Value(true);
      },
      "audience");
  grab("sheet_audience");
  OverlayService::instance().dismissTop();
  waitGone("audienceSheet");

  // Maximum participants: one more than offered, written half a second after the change.
  click("row_maxParticipants");
  waitItem("maxParticipantsSheet");
  m_clock.advance(std::chrono::milliseconds(600));
  QTest::qWait(50);
  EXPECT_TRUE(stored().value("max_participants").isNull()) << "opening writes nothing";
  grab("sheet_max_participants");
  click("numFieldPlus");
  m_clock.advance(std::chrono::milliseconds(600));
  waitStored([](const MapValue& m) { return m.value("max_participants") == Value(11); }, "max");
  OverlayService::instance().dismissTop();
  waitGone("maxParticipantsSheet");

  // Icons: Food becomes the main icon.
  click("row_icons");
  waitItem("iconsEditorSheet");
  click("icon_Food");
  grab("sheet_icons");
  click("iconsOk");
  waitStored(
      [](const MapValue& m) {
        return m.value("icons") == Value::array({"Food", "Music"});
      },
      "icons");
  waitGone("iconsEditorSheet");

  QTest::qWait(300);
  grab("expanded_ready");
  click("expandedSwitch");
  waitStored([](const MapValue& m) { return m.value("state") == Value("scheduled"); }, "published");
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab->expandedId().isEmpty(); }, 5000))
      << "publishing collapses";
  QTest::qWait(300);
  grab("collapsed_published");

  // Shared: the public copy, written through the host's connection, passes the backend's list of
  // public fields and carries no participant or audience ids.
  QGuiApplication::clipboard()->setText("before");
  click("collapsedShare");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return run(admin.doc("activities_web/" + id).get()).exists(); }, 5000));
  EXPECT_EQ(tab->expandedId(), "") << "the bar's buttons are not taps on the card";
  const MapValue copy = run(admin.doc("activities_web/" + id).get()).data();
  EXPECT_EQ(copy.value("name"), Value("Pier picnic"));
  EXPECT_EQ(copy.value("username"), Value("Hana"));
  EXPECT_FALSE(copy.contains("participants"));
  EXPECT_FALSE(copy.contains("groups"));
  // Read back a second later, the copy gives the link: on the clipboard, told, and indexed.
  m_clock.advance(card::kWebCopyReadBackDelay);
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return QGuiApplication::clipboard()->text() != QLatin1String("before"); }, 5000));
  const QString slug = stored().value("share_slug").toString();
  EXPECT_FALSE(slug.isEmpty());
  const QString link = QGuiApplication::clipboard()->text();
  EXPECT_EQ(link, ShareLinkAttribution::activityShareHref(id, slug));
  EXPECT_EQ(test::toastTexts().last(), mrv::tr(QStringLiteral("copiedLink")));
  const MapValue indexed =
      run(admin.doc("growth_share_links/" + shareLinkDocumentId(canonicalShareUrl(QUrl(link))))
              .get())
          .data();
  EXPECT_EQ(indexed.value("source_type"), Value("activity"));
  EXPECT_EQ(indexed.value("source_id"), Value(id));
  EXPECT_EQ(indexed.value("source_label"), Value("Pier picnic"));
  // Then the link's branded QR card, titled with the activity's name.
  QQuickItem* qr = waitItem("brandedQrCode");
  EXPECT_EQ(qr->property("text").toString(), link);
  EXPECT_EQ(find("brandedQrTitle")->property("text").toString(), "Pier picnic");
  grab("shared_qr_card");
  EXPECT_TRUE(OverlayService::instance().dismissTop());

  // A stranger's query, through the stranger's own connection: as Explore asks, it names the host
  // (the rules judge a query by its filters).
  auto stranger = connect(guest);
  const auto found = run(models::ActivityCollectionReference(stranger->collection("activities"))
                             .whereUid({.isEqualTo = host.uid})
                             .whereAllowStrangersToSee({.isEqualTo = true})
                             .whereState({.isEqualTo = ActivityState::scheduled})
                             .whereDeletedAt({.isNull = true})
                             .get());
  ASSERT_EQ(found.size(), 1);
  const Activity seen = found.docs().first().data();
  EXPECT_EQ(seen.name, "Pier picnic");
  EXPECT_EQ(seen.address, "Pier 3, Harbour");
  EXPECT_EQ(seen.duration, 2 * 3600 + 15 * 60);
  EXPECT_EQ(seen.maxParticipants, 11);
  EXPECT_EQ(seen.description, "Bring a blanket");
}

// The create sheet as a member meets it: scene pictures behind the catalogue icons' cards, a strip
// that scrolls its current anchor into sight (at once while the carousel is dragged, smoothly
// otherwise) and stands still when the desktop asks for reduced motion, and a name counted as a
// reader counts it.
TEST_F(InvitationCardFlowTest, TheCreateSheetPlaysScenesWithAStripThatFollowsAndCountsTheName) {
  show();
  click("invitationsCreate");
  QQuickItem* sheetItem = waitItem("createInvitationSheet");
  auto* logic =
      qobject_cast<CreateInvitationSheetLogic*>(sheetItem->property("logic").value<QObject*>());
  ASSERT_TRUE(logic);
  EXPECT_EQ(accessibleName(waitItem("slideshowEmptyMark")), "Marovine");
  for (const DescribeIconScene& scene : kDescribeIconScenes()) click("icon_" + scene.tag);
  ASSERT_EQ(logic->playlist().size(), kDescribeIconScenes().size());
  // Whether the carousel came to rest with the card at `index` in the middle.
  const auto carouselShows = [&](int index) {
    QQuickItem* list = find("carouselList");
    const double begin = list->property("preferredHighlightBegin").toDouble();
    const double slot = list->property("slotWidth").toDouble();
    return QTest::qWaitFor(
        [&] {
          return std::abs(list->property("contentX").toDouble() - (index * slot - begin)) < 1;
        },
        5000);
  };

  QQuickItem* picture = waitItem("carouselPicture_Pets");
  EXPECT_TRUE(QTest::qWaitFor([&] { return picture->property("status").toInt() == 1; }, 5000))
      << "the bundled scene picture loads (Image.Ready)";
  EXPECT_EQ(accessibleName(find("anchor_0")), "M " + tr("outdoor"));
  EXPECT_EQ(accessibleName(find("anchor_14")), "s " + tr("pets"));

  // Fifteen anchors are wider than the strip: the last one chosen was scrolled into sight.
  QQuickItem* scroller = waitItem("indicatorScroller");
  const auto offset = [&] { return scroller->property("contentX").toDouble(); };
  const double most =
      scroller->property("contentWidth").toDouble() - scroller->property("width").toDouble();
  ASSERT_GT(most, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(offset() - most) < 1; }, 5000));
  EXPECT_TRUE(carouselShows(14));
  grab("create_sheet_scenes");

  // Taking another item away leaves carousel and strip on the card they showed.
  logic->pickIndicator(5);
  EXPECT_TRUE(carouselShows(5));
  click("icon_Kids");
  EXPECT_EQ(logic->indicatorIndex(), 5);
  EXPECT_EQ(find("carouselList")->property("currentIndex").toInt(), 5);
  EXPECT_TRUE(carouselShows(5));
  click("icon_Kids");

  // Scrubbing: glyph and dot switch and the strip jumps, at once.
  logic->setIndicatorIndex(0, true);
  EXPECT_DOUBLE_EQ(offset(), 0);
  EXPECT_DOUBLE_EQ(find("indicator-icon-0")->scale(), 1);
  EXPECT_DOUBLE_EQ(find("indicator-dot-14")->scale(), 1);
  EXPECT_FALSE(find("indicator-icon-14")->isVisible());
  // Settled on another anchor: an elastic switch, and the strip slides to centre it.
  logic->setIndicatorIndex(7, false);
  EXPECT_LT(find("indicator-icon-7")->scale(), 1) << "switching, not yet switched";
  EXPECT_DOUBLE_EQ(offset(), 0) << "sliding, not yet there";
  const double centred = 7 * 28 + 20 + 14 - scroller->width() / 2;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return std::abs(offset() - centred) < 1 && find("indicator-icon-7")->scale() == 1 &&
               find("indicator-dot-7")->scale() == 0;
      },
      5000));

  // Reduced motion: the strip no longer advances by itself, and goes on once it is allowed.
  systemAppearance().setReducedMotion(true);
  m_clock.advance(std::chrono::seconds(20));
  EXPECT_EQ(logic->indicatorIndex(), 7);
  systemAppearance().setReducedMotion(false);
  m_clock.advance(CreateInvitationSheetLogic::kAutoAdvance);
  EXPECT_EQ(logic->indicatorIndex(), 8);
  EXPECT_TRUE(carouselShows(logic->indicatorIndex())) << "the carousel follows the strip";
  // A pointer held on the carousel stops the advance until it lifts; tapping the card in the
  // middle leaves it where it is.
  {
    QQuickItem* carousel = find("createCarousel");
    const QPoint middle =
        carousel->mapToScene(QPointF(carousel->width() / 2, carousel->height() / 2)).toPoint();
    QTest::mousePress(carousel->window(), Qt::LeftButton, {}, middle);
    m_clock.advance(std::chrono::seconds(20));
    EXPECT_EQ(logic->indicatorIndex(), 8) << "held";
    QTest::mouseRelease(carousel->window(), Qt::LeftButton, {}, middle);
    EXPECT_EQ(logic->indicatorIndex(), 8);
    m_clock.advance(CreateInvitationSheetLogic::kAutoAdvance);
    EXPECT_EQ(logic->indicatorIndex(), 9) << "lifted";
    EXPECT_TRUE(carouselShows(9));
  }

  // Twenty characters as a reader sees them, in any script; a twenty-first is refused.
  const QString name =
      QStringLiteral("Picnic 東京مرحبا👍🏽👨‍👩‍👧🇯🇵!!!");
  type("createNameField", name);
  EXPECT_EQ(tab->name(), name);
  EXPECT_EQ(find("createNameCounter")->property("text").toString(), "20/20");
  harness->typeText("x");
  EXPECT_EQ(tab->name(), name);
  EXPECT_EQ(find("createNameField")->property("text").toString(), name);
  grab("create_sheet_full_name");
}

TEST_F(InvitationCardFlowTest, CardStates) {
  const DateTime now = DateTime::now(true);
  const auto put = [&](const QString& doc, const std::function<void(Activity&)>& change) {
    Activity a{.uid = host.uid,
               .name = doc,
               .createdAt = now,
               .age = 30,
               .gender = models::Gender::female};
    a.participants = {host.uid};
    a.icons = {"Music", "Food"};
    change(a);
    run(admin.doc("activities/" + doc).set(models::toFirestore(a)));
  };
  put("Draft", [](Activity& a) { a.createdAt = a.createdAt.addSecs(-40); });
  put("Ready", [&](Activity& a) {
    a.createdAt = a.createdAt.addSecs(-30);
    a.startedAt = now.addSecs(86400);
    a.duration = 5400;
    a.address = "Pier 3";
    a.groups = {"all"};
    a.state = ActivityState::notScheduled;
  });
  put("Weekly", [&](Activity& a) {
    a.createdAt = a.createdAt.addSecs(-20);
    a.startedAt = now.addSecs(-86400);
    a.duration = 3600;
    a.address = "Gym";
    a.groups = {"all"};
    a.weeklyRepeat = true;
    a.repeatOnWeekdays = {1, 3, 5};
    a.state = ActivityState::scheduled;
  });
  show();
  waitItem("invitationCard_Weekly");
  QTest::qWait(300);
  grab("collapsed_states");
  tab->toggleExpanded("Weekly");
  QTest::qWait(400);
  grab("expanded_weekly");
  tab->toggleExpanded("Draft");
  QTest::qWait(400);
  grab("expanded_draft");
}

TEST_F(InvitationCardFlowTest, TheHostManagesTheVenuesOnTheCardAndInTheIconsSheet) {
  run(admin.doc("commercial_presences/lumen").set({{"display_name", "Lumen Hall"}}));
  run(admin.doc("commercial_presences/dock")
          .set({{"display_name", "The Old Harbour Dock Bar and Kitchen by the Pier"}}));
  Activity a{.uid = host.uid,
             .name = "Brunch",
             .createdAt = DateTime::now(true),
             .age = 30,
             .gender = models::Gender::female};
  a.participants = {host.uid};
  a.icons = {"Food", "Music"};
  a.presenceIds = {"lumen", "dock"};
  id = "Brunch";
  run(admin.doc("activities/" + id).set(models::toFirestore(a)));
  show();
  waitItem("invitationCard_Brunch");

  // The icons sheet: the chosen venues lead the main row; a tap there takes one out of the
  // choice but leaves it offered in the matrix.
  // Opened as the expanded card's icons row does, so that the collapsed face stays for later.
  auto* logic = waitItem("invitationCard_Brunch")->property("logic").value<InvitationCardLogic*>();
  ASSERT_TRUE(logic);
  logic->openEditor("icons");
  waitItem("iconsEditorSheet");
  waitItem("mainVenue_lumen");
  waitItem("mainVenue_dock");
  grab("sheet_icons_venues");
  click("mainVenue_lumen");
  waitGone("mainVenue_lumen");
  EXPECT_TRUE(find("venueChip_lumen") && find("venueChip_lumen")->isVisible());
  // A long press on a chip asks, then takes the venue off both lists.
  longPress("venueChip_dock", "alertDialog");
  grab("sheet_icons_forget_venue");
  click("alertAction_confirm");
  waitGone("venueChip_dock");
  waitGone("mainVenue_dock");
  click("sheetCancel");
  waitGone("iconsEditorSheet");
  EXPECT_EQ(stored().value("presence_ids"), Value::array({"lumen", "dock"})) << "cancelled";

  // The collapsed card: with two venues a long press on the venue control opens the manage sheet.
  longPress("collapsedVenueStack", "venueManageSheet");
  waitItem("manageVenue_dock");
  waitItem("manageVenueAdd");
  QTest::qWait(300);
  grab("sheet_manage_venues");
  click("manageVenueRemove_dock");
  waitGone("venueManageSheet");
  waitItem("alertDialog");
  click("alertAction_confirm");
  waitStored([](const MapValue& m) { return m.value("presence_ids") == Value::array({"lumen"}); },
             "one venue removed");
  // With one venue left, the long press asks at once.
  waitGone("collapsedVenue_dock");
  longPress("collapsedVenueStack", "alertDialog");
  EXPECT_EQ(find("venueManageSheet"), nullptr);
  click("alertAction_cancel");
  waitGone("alertDialog");
  EXPECT_EQ(stored().value("presence_ids"), Value::array({"lumen"}));
}

}  // namespace
}  // namespace mrv
