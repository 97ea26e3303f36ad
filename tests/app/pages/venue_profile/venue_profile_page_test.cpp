/*
 * Tests the venue page's controller and its QML view against a store file on disk that enforces
 * read rules. The fixture writes members, a friendship, invitations and the venue "cafe" through
 * the population's own store, then gives the page a connection signed in as "me". Most tests edit
 * documents through the first store and wait for the page, which sees them through the second. A
 * test opens a controller first and shows the view after it, because the view is handed a bare
 * pointer to that controller. Time-driven steps move only with the test clock, while store traffic
 * is awaited by polling. Process-wide registries, the overlay service and the link opener are
 * shared between tests, so they are set and undone around them.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "../explore/explore_population.h"
#include "app/components/maps_search.h"
#include "app/components/venue_follow.h"
#include "app/components/venue_map/map_sheet_logic.h"
#include "app/i18n/translator.h"
#include "app/look_and_feel_fixture.h"
#include "app/models/record/global_references.h"
#include "app/navigation/routes.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/invitation_detail/invitation_info_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/pages/venue_profile/venue_profile_logic.h"
#include "app/services/fake_device_position.h"
#include "app/services/followed_venues_service.h"
#include "app/services/invitation_service.h"
#include "app/services/location_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/presence_chat_service.h"
#include "app/stored_pictures.h"
#include "app/utils/open_link.h"
#include "app/utils/share_link_attribution.h"
#include "backend/sqlite_backend.h"
#include "engine/completer.h"
#include "engine/plugin_registry.h"
#include "support/forwarding_store_backend.h"
#include "support/qml_harness.h"
#include "support/tasks.h"

namespace mrv::test {
namespace {

using namespace platform::store;

// "me" on its own connection, with a friend (f1), a verified stranger (s) and a stranger who is
// not verified (u), each hosting an invitation at the venue "cafe".
class VenueProfileTest : public LookAndFeelTest, protected TaskHelpers {
 protected:
  // The records are committed before "me" connects, and the connection exists before the services
  // that take its store. The page's data goes in through the population's store, so the rules that
  // bind "me" do not limit what a test can set up.
  void SetUp() override {
    LookAndFeelTest::SetUp();
    population = std::make_unique<ExplorePopulation>(workspace.backendFile());
    for (const char* name : {"me", "f1", "u"}) population->member(name, false);
    population->member("s", true);
    population->friends("me", "f1");
    // Gives an edit that puts an invitation at the venue. It holds only the pointer to the name,
    // which is enough because the callers pass string literals.
    const auto atCafe = [](const char* name) {
      return [name](MapValue& d) {
        d.insert("presence_ids", Value::array({"cafe"}));
        d.insert("name", name);
        d.insert("address", "Vana-Posti 8, Tallinn");
      };
    };
    // The only one of these invitations given a position here: the distance text and the
    // coordinates of the map search in later tests both come from this geo point.
    population->invitation("f1_at_cafe", "f1", [&](MapValue& d) {
      atCafe("Board games night")(d);
      d.insert("icons", Value::array({"Games", "Coffee"}));
      d.insert("duration", 10800);
      d.insert("max_participants", 6);
      d.insert("description", "Bring your favourite game; the cafe has plenty too.");
      d.insert("geo", GeoPoint{48.87, 2.35});
    });
    // The control for the venue filter: "me" may read it as a friend's, so it stays off the page
    // only because it is not at the cafe.
    population->invitation("f1_elsewhere", "f1");
    // The control for the visibility rule: it is at the cafe, but its host is no friend and it is
    // not opened to strangers. It appears in a list only after a test makes the two friends.
    population->invitation("u_friends_only", "u", atCafe("Quiet reading hour"));
    // A photo of the stranger's class, as its cover.
    QImage cover(640, 400, QImage::Format_RGB32);
    // A gradient that stays within a colour byte: the last pixel, x 639 and y 399, gets red 120 +
    // 79 = 199 and green 80 + 79 = 159.
    for (int y = 0; y < cover.height(); ++y)
      for (int x = 0; x < cover.width(); ++x)
        cover.setPixel(x, y, qRgb(120 + x / 8, 80 + y / 5, 60));
    // Covers load only from the app's storage, as uploads leave them.
    const QString coverUrl = pictures.url(QStringLiteral("latte.png"), cover);
    // Visible to "me" without a friendship because it allows strangers. It has no geo point, which
    // lets a test check that the distance is then hidden.
    population->invitation("s_open", "s", [&](MapValue& d) {
      atCafe("Saturday latte art class")(d);
      d.insert("allow_strangers_to_see", true);
      d.insert("icons", Value::array({"Coffee", "Arts"}));
      d.insert("duration", 5400);
      d.insert("max_participants", 4);
      d.insert("advanced_cover_url", coverUrl);
    });
    population->commit();
    // The legal name differs from the display name so that tests can tell which of the two the
    // title shows. The gallery files do not exist; the pager tests need only the number of slides.
    run(population->store()
            .doc("commercial_presences/cafe")
            .set({{"display_name", "Cafe Lumen"},
                  {"published", true},
                  {"founded_year", 1998},
                  {"headquarters", "Tallinn"},
                  {"address", "Vana-Posti 8, Tallinn, Estonia"},
                  {"public_bio", "Coffee, cake and a long table for board games."},
                  {"website_url", "cafelumen.example"},
                  {"legal_entity_name", "Lumen Coffee OÜ"},
                  {"gallery_urls",
                   Value::array({"file:///nowhere/1.jpg", "file:///nowhere/2.jpg"})}}));
    me = population->as("me");
    // The app's services as "me" has them: the invitation cards and their footers use them.
    auto& plugins = PluginRegistry::instance();
    // The registry outlives a single test, so entries left in it are dropped before this test's
    // store and functions are provided.
    plugins.clear();
    plugins.registrar(QStringLiteral("document_store")).provide(me.store);
    plugins.registrar(QStringLiteral("callable_functions")).provide(me.functions);
    models::resetGlobalReferences();
    // The uid is asked for through a callback, so the service does not keep a copy made at
    // construction.
    ServiceRegistry::instance().put(std::make_shared<InvitationService>(
        InvitationService::Dependencies{.signedInUid = [this] { return population->uid("me"); }}));
    // The one the follow chip finds, as the app's.
    followed = &ServiceRegistry::instance().put(
        std::make_shared<FollowedStoresService>(FollowedStoresService::Dependencies{
            .store = me.store, .signedInUid = [this]() -> std::optional<QString> {
              // Read at every call, so a test can become a visitor by setting the flag after SetUp
              // and before it opens the page.
              if (signedOut) return std::nullopt;
              return population->uid("me");
            }}));
  }
  // Taken down from the outside in: the QML scene holds a bare pointer to the controller, and the
  // controller holds one to the follow service. Removing the service or the controller earlier
  // would leave the layer above it with a dangling pointer.
  void TearDown() override {
    harness.reset();
    logic.reset();
    ServiceRegistry::instance().remove<FollowedStoresService>({}, true);
    followed = nullptr;
    OverlayService::instance().clear();
    LookAndFeelTest::TearDown();
    models::resetGlobalReferences();
    PluginRegistry::instance().clear();
  }

  // Replaces the current controller and waits until it has settled, so callers can check state at
  // once. The reference returned is good only until the next open() or a reset of logic. The chat
  // service is taken from chatPage here, so a test that needs one must set it before calling.
  VenueProfileLogic& open(const QString& id) {
    logic = std::make_unique<VenueProfileLogic>(
        id, VenueProfileLogic::Dependencies{.store = me.store,
                                            .functions = me.functions,
                                            .followed = followed,
                                            .signedInUid = [this]() -> std::optional<QString> {
                                              if (signedOut) return std::nullopt;
                                              return population->uid("me");
                                            },
                                            .location = &location,
                                            .chat = chatPage});
    // Both conditions are needed: the status may be decided while other work, such as counting
    // followers, is still under way.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return logic->idle() && logic->status() != "loading"; }, 10000));
    return *logic;
  }
  // Sorted, for tests that care which invitations are listed and not in what order; listedIds()
  // keeps the page's order.
  static QStringList invitationIds(const VenueProfileLogic& logic) {
    QStringList out;
    for (const QVariant& row : logic.invitations()) out.append(row.toMap().value("id").toString());
    out.sort();
    return out;
  }
  // Needs open() first, since the view gets whatever controller exists now. Opening another one
  // afterwards would leave this scene with a pointer to the destroyed one.
  void show() {
    harness = std::make_unique<QmlHarness>(QSize(430, 880));
    pictures.use(harness->engine());
    // Set before the QML is loaded so that the view's binding to venueLogic finds its value the
    // first time it is evaluated.
    harness->engine().rootContext()->setContextProperty("venueLogic", logic.get());
    ASSERT_TRUE(
        harness->loadData("import QtQuick\nimport Marovine\n"
                          "VenueProfileView { width: 430; height: 880; logic: venueLogic }\n"))
        << harness->errors().toStdString();
    harness->waitForFrame();
  }
  void grabBoth(const QString& name) { grabLightAndDark(*harness, "venue_profile", name); }
  // The page with the overlay host over it, as the app shows them.
  void showWithOverlays() {
    harness = std::make_unique<QmlHarness>(QSize(430, 880));
    pictures.use(harness->engine());
    harness->engine().rootContext()->setContextProperty("venueLogic", logic.get());
    // The host is declared after the view, and later siblings are painted on top in QML, so sheets
    // and dialogs cover the page. Animation is off so that grabs do not catch a layer halfway in.
    ASSERT_TRUE(
        harness->loadData("import QtQuick\nimport Marovine\n"
                          "Item { width: 430; height: 880\n"
                          "  VenueProfileView { anchors.fill: parent; logic: venueLogic }\n"
                          "  OverlayHost { anchors.fill: parent; animated: false } }\n"))
        << harness->errors().toStdString();
    harness->waitForFrame();
  }
  // Scrolls the page so that `item` is on screen, `above` pixels below the top when it can.
  void reveal(QQuickItem* item, qreal above = 200) {
    // The position is taken relative to the scrolled content and not the window, so the result
    // does not depend on how far the page is scrolled already. Clicks go to where an item is on
    // screen, so tests call this before tapping something further down.
    auto* scroller = harness->find("venueScroller");
    auto* content = scroller->property("contentItem").value<QQuickItem*>();
    const qreal y = item->mapToItem(content, QPointF(0, 0)).y();
    // The furthest the page can scroll. Content shorter than the viewport would give a negative
    // number, and the clamp below requires its upper bound not to be less than 0.
    const qreal most =
        std::max<qreal>(0, scroller->property("contentHeight").toReal() - scroller->height());
    // For an item at 900 in content 1500 high with a viewport of 880, the wish is 900 - 200 = 700
    // but the limit is 620, so the item ends up 280 below the top.
    scroller->setProperty("contentY", std::clamp<qreal>(y - above, 0, most));
    harness->waitForFrame();
  }
  // Scrolls to the first invitation card.
  void revealCards() { reveal(harness->find("venueTabsSlot")); }
  // The ids listed, in the page's order.
  static QStringList listedIds(const VenueProfileLogic& logic) {
    QStringList out;
    for (const QVariant& row : logic.invitations()) out.append(row.toMap().value("id").toString());
    return out;
  }
  // Order counts here. It returns at the first match, so it shows that a list was reached, not
  // that it stays; a test that expects no change has to wait a fixed time and compare afterwards.
  bool waitForListed(const QStringList& ids) {
    return QTest::qWaitFor([&] { return listedIds(*logic) == ids; }, 10000);
  }

  // Declared first because the members below are built on its file. Members are destroyed in
  // reverse order, so the workspace goes last, after everything that may still have the file open.
  TempWorkspace workspace;
  std::unique_ptr<ExplorePopulation> population;
  StoredPictures pictures{workspace.backendFile()};
  ExplorePopulation::Connection me;
  // Not owned: the registry holds the service, and the pointer is cleared in TearDown once the
  // service has been removed.
  FollowedStoresService* followed = nullptr;
  std::unique_ptr<VenueProfileLogic> logic;
  bool signedOut = false;
  // Null unless a test provides a chat service, and read only when open() builds the controller.
  PresenceChatService* chatPage = nullptr;
  // Shared with the location service below, which is constructed from it and therefore has to be
  // declared after it.
  std::shared_ptr<FakeDevicePosition> device = std::make_shared<FakeDevicePosition>();
  LocationService location{device};
  std::unique_ptr<QmlHarness> harness;
};

// The page lists what the viewer may read; a friends-only invitation of a stranger is never sent
// to it, and the backend refuses the query that would have fetched it.
TEST_F(VenueProfileTest, ListsOnlyInvitationsTheViewerMaySee) {
  // The blanks around the id are deliberate: the page must trim them to find the document,
  // otherwise the status would not be "ready".
  auto& page = open("  cafe ");
  EXPECT_EQ(page.status(), "ready");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return invitationIds(page) == QStringList({"f1_at_cafe", "s_open"});
      },
      10000))
      << invitationIds(page).join(",").toStdString();
  // The query by venue alone also matches the friends-only invitation, and the backend refuses it
  // as a whole instead of leaving that row out. A page that asked this way would get nothing at
  // all, not a shorter list.
  EXPECT_EQ(errorOf(me.store->collection("activities")
                        .whereArrayContains(FieldPath("presence_ids"), "cafe")
                        .get()),
            "permission-denied");
}

TEST_F(VenueProfileTest, TheFollowToggleChangesTheRealFollowerCount) {
  WriteBatch batch = population->store().batch();
  // Three other followers, so the expected counts are 3 before the member's own follow, 4 with it
  // and 3 again after the unfollow.
  for (int i = 0; i < 3; ++i) {
    batch.set(population->store().doc(QStringLiteral("users/fan%1").arg(i)),
              {{"followed_commercial_presence_ids", Value::array({"cafe"})}});
  }
  run(batch.commit());
  auto& page = open("cafe");
  EXPECT_EQ(page.followerCount(), 3);
  const auto uid = [this] { return std::optional<QString>(population->uid("me")); };
  // The member's own follow moves the count at once, before it is counted again.
  EXPECT_TRUE(run(toggleCommercialPresenceFollow(*followed, "cafe", logic.get(), uid)));
  EXPECT_TRUE(page.following());
  EXPECT_EQ(page.followerCount(), 4);
  // Makes the page count again now that the stored lists include "me". The result must stay 4;
  // adding the member's own follow on top of a count that already has it would give 5.
  page.followToggled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.idle(); }));
  EXPECT_EQ(page.followerCount(), 4);
  EXPECT_FALSE(run(toggleCommercialPresenceFollow(*followed, "cafe", logic.get(), uid)));
  EXPECT_FALSE(page.following());
  EXPECT_EQ(page.followerCount(), 3);
  EXPECT_EQ(toastTexts(), QStringList({"Place followed", "Place unfollowed"}));
}

TEST_F(VenueProfileTest, AVisitorWhoTapsFollowIsAskedToSignInAndFollowsNothing) {
  // Set before the page is opened, so the controller finds nobody signed in from its first read
  // on.
  signedOut = true;
  open("cafe");
  showWithOverlays();
  harness->click(harness->find("venueFollowButton"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return harness->find("alertDialog") != nullptr; }));
  harness->waitForFrame();
  // The text is compared through the translator, so rewording the message does not break the test
  // while using another key does.
  EXPECT_EQ(harness->find("alertMessage")->property("text").toString(),
            tr(QStringLiteral("guestLoginRequiredMessageFollowPlace")));
  grabBoth("venue_guest_follow");
  harness->click(harness->find("alertAction_notNow"));
  // Whatever the tap started has to end before the state is checked, otherwise a late follow could
  // slip past the checks below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return logic->idle(); }));
  EXPECT_FALSE(logic->following());
  EXPECT_EQ(logic->followerCount(), 0);
  // Looks at the stored record itself, past the page and its service: the member's document still
  // exists while the app is signed out, and must not have gained the list.
  EXPECT_FALSE(run(population->store().doc("users/" + population->uid("me")).get())
                   .data()
                   .contains("followed_commercial_presence_ids"));
}

// The pager slides on the controller's beat and by hand; a swipe moves the beat's next slide on.
TEST_F(VenueProfileTest, TheHeroPagerSlidesEveryFourSecondsWrapsAndSwipesByHand) {
  // Three photos, so that moving on from the last slide and returning to the first can be told
  // apart from stepping back by one.
  run(population->store()
          .doc("commercial_presences/cafe")
          .update({{"gallery_urls", Value::array({"file:///nowhere/1.jpg", "file:///nowhere/2.jpg",
                                                  "file:///nowhere/3.jpg"})}}));
  auto& page = open("cafe");
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.heroUrls().size() == 3; }));
  show();
  auto* pager = harness->find("venueHeroPager");
  const auto shown = [&] { return pager->property("currentIndex").toInt(); };
  EXPECT_EQ(page.heroIndex(), 0);
  // An edit of the venue that keeps its photos keeps the beat.
  m_clock.advance(VenueProfileLogic::kHeroInterval - std::chrono::milliseconds(1000));
  // The two clock steps around this edit add up to exactly one interval. If the edit restarted the
  // beat, only 1000 ms would have counted by the check below and the index would still be 0.
  run(population->store().doc("commercial_presences/cafe").update({{"headquarters", "Tartu"}}));
  // The edit has to reach the page before the clock moves on, or the test would not show that the
  // beat survives it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.headquartersText().contains("Tartu"); }));
  m_clock.advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(page.heroIndex(), 1);
  EXPECT_EQ(shown(), 1);
  // A swipe that settles on the next slide.
  pager->setProperty("currentIndex", 2);
  // Here the change runs the other way: the pager was moved and the controller must take over its
  // index.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.heroIndex() == 2; }, 5000));
  // The index may change while the pager is still sliding, so its coming to rest is awaited
  // separately before the clock moves.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !pager->property("moving").toBool(); }, 5000));
  m_clock.advance(VenueProfileLogic::kHeroInterval);
  EXPECT_EQ(page.heroIndex(), 0) << "wraps to the first";
  EXPECT_EQ(shown(), 0);
  // A gallery that shrinks below the slide on screen goes back to the first.
  m_clock.advance(VenueProfileLogic::kHeroInterval);
  // The second of two beats, taking the index from 0 to 2, which the gallery of one photo below no
  // longer has.
  m_clock.advance(VenueProfileLogic::kHeroInterval);
  ASSERT_EQ(page.heroIndex(), 2);
  run(population->store()
          .doc("commercial_presences/cafe")
          .update({{"gallery_urls", Value::array({"file:///nowhere/1.jpg"})}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.heroUrls().size() == 1; }));
  EXPECT_EQ(page.heroIndex(), 0);
  // With a single photo there is nothing to page through, so the dots are hidden.
  EXPECT_FALSE(harness->find("venueHeroDots")->isVisible());
}

TEST_F(VenueProfileTest, MissingUnpublishedAndBlankVenuesSayWhy) {
  // No "published" field is written at all: a venue that does not say it is published counts as
  // unpublished.
  run(population->store().doc("commercial_presences/draft").set({{"display_name", "Draft"}}));
  EXPECT_EQ(open("gone").status(), "notFound");
  EXPECT_EQ(open("draft").status(), "unpublished");
  // An id from a link or a message that names no document: the page says so, and never throws.
  for (const QString& id :
       {QStringLiteral("  "), QStringLiteral(".."), QStringLiteral("a/b"), QString(1501, u'x')})
    EXPECT_EQ(open(id).status(), "invalid") << id.left(20).toStdString();
  // Shows the controller opened last, the one for the overlong id, so the status message is
  // checked for an invalid id.
  show();
  EXPECT_TRUE(harness->find("venueProfileStatus")->isVisible());
}

// The member's own store, except that reads of the member's record wait for `gate`, as a slow
// server's would, and the venue documents delivered to listeners are counted.
class SlowMemberRecord : public ForwardingStoreBackend {
 public:
  SlowMemberRecord(std::shared_ptr<StoreBackend> inner, QString memberPath)
      : ForwardingStoreBackend(std::move(inner)), m_memberPath(std::move(memberPath)) {}

  // Only the exact path of the member's record waits; other reads go straight through. The gate
  // stays open once completed, so later reads of that record are not held up.
  QCoro::Task<DocumentData> getDocument(QString path, Source source) override {
    if (path == m_memberPath) co_await gate;
    auto read = m_inner->getDocument(path, source);
    co_return co_await std::move(read);
  }
  Subscription listenDocument(QString path, DocumentCallback onData,
                              ErrorCallback onError) override {
    // Decided before the path is moved into the inner call, after which the string can no longer
    // be relied on. The prefix matches any venue, not just the one under test.
    const bool venue = path.startsWith(QLatin1String("commercial_presences/"));
    return m_inner->listenDocument(
        std::move(path),
        [this, venue, onData = std::move(onData)](const DocumentData& data) {
          // The callback writes to this object, so the backend has to outlive the subscriptions
          // made through it; the stores in the test share ownership of it.
          if (venue) ++venueSnapshots;
          onData(data);
        },
        std::move(onError));
  }

  // Completed by the test, which thereby chooses when the member's record may be read.
  Completer<> gate;
  int venueSnapshots = 0;

 private:
  QString m_memberPath;
};

// The venue may answer before the member's followed list is read: a follower of an unpublished
// venue still gets the full page, and only a member who does not follow it is turned away.
TEST_F(VenueProfileTest, AnUnpublishedVenueWaitsForTheFollowedListBeforeTurningAwayTheMember) {
  run(population->store().doc("commercial_presences/draft").set({{"display_name", "Draft"}}));
  struct Case {
    bool follows;
    const char* status;
  };
  for (const Case& c : {Case{false, "unpublished"}, Case{true, "ready"}}) {
    SCOPED_TRACE(c.follows ? "follower" : "not a follower");
    // Merged, so the rest of the member's record is kept. Both cases write the list, which also
    // stops the first one from leaking into the second.
    run(population->store()
            .doc("users/" + population->uid("me"))
            .set({{"followed_commercial_presence_ids",
                   c.follows ? Value::array({"draft"}) : Value::array({})}},
                 SetOptions::merged()));
    // Wraps the backend of the connection of "me", so the same read rules apply and only the
    // timing differs.
    auto slow =
        std::make_shared<SlowMemberRecord>(me.store->backend(), "users/" + population->uid("me"));
    auto store = std::make_shared<DocumentStore>(slow);
    // A service of its own, because the fixture's may already have read the followed list through
    // the store that is not slowed down.
    FollowedStoresService fresh(FollowedStoresService::Dependencies{
        .store = store, .signedInUid = [this] { return std::optional(population->uid("me")); }});
    logic = std::make_unique<VenueProfileLogic>(
        "draft", VenueProfileLogic::Dependencies{
                     .store = store,
                     .functions = me.functions,
                     .followed = &fresh,
                     .signedInUid = [this] { return std::optional(population->uid("me")); },
                     .location = &location});
    // Once this holds, the venue has answered while the member's record is still held back, which
    // is the order of events the test is about.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow->venueSnapshots > 0; }));
    EXPECT_EQ(logic->status(), "loading") << "nothing is decided before the list is read";
    slow->gate.complete();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logic->idle() && logic->status() != "loading"; }));
    EXPECT_EQ(logic->status(), c.status);
    // A member who is turned away sees the id from the link, "draft", and not the venue's name
    // "Draft", so the name of an unpublished venue is not given away.
    EXPECT_EQ(logic->title(), c.follows ? "Draft" : "draft");
    // The controller holds a bare pointer to the service declared in this loop body, so it must go
    // before the iteration ends and takes the service with it.
    logic.reset();
  }
}

TEST_F(VenueProfileTest, TheViewFollowsOnTapAndIsGrabbedInBothModes) {
  open("cafe");
  ASSERT_TRUE(waitForListed({"f1_at_cafe", "s_open"}));
  show();
  auto* title = harness->find("venueTitle");
  ASSERT_NE(title, nullptr);
  // The legal name from the record wins over the display name "Cafe Lumen".
  EXPECT_EQ(title->property("text").toString(), "Lumen Coffee OÜ");
  ASSERT_NE(harness->find("profileInvitationCard_s_open"), nullptr);
  EXPECT_EQ(harness->find("profileInvitationCard_u_friends_only"), nullptr);
  grabBoth("venue");
  harness->click(harness->find("venueFollowButton"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return logic->following() && logic->idle(); }, 10000));
  // Nobody else follows the cafe in this test, so the count goes from 0 to 1.
  EXPECT_EQ(harness->find("venueFollowersChip")->property("countText").toString(), "1");
  grabBoth("venue_following");
}

// A member opens an invitation at the venue, asks to join from its footer and closes it again;
// only one card is open at a time.
TEST_F(VenueProfileTest, AMemberExpandsAnInvitationAsksToJoinAndCollapsesIt) {
  open("cafe");
  // The distance on a card needs the device's position, which arrives on its own schedule and is
  // not covered by the wait in open().
  ASSERT_TRUE(QTest::qWaitFor([&] { return logic->viewerPosition().isValid(); }, 5000));
  ASSERT_TRUE(waitForListed({"f1_at_cafe", "s_open"}));
  showWithOverlays();
  // Looked up afresh on every use, so the test does not keep a pointer to a card that the list may
  // have replaced in the meantime.
  const auto card = [&](const char* id) {
    return harness->find(QStringLiteral("profileInvitationCard_") + id);
  };
  const auto expanded = [&](const char* id) { return card(id)->property("expanded").toBool(); };
  ASSERT_NE(card("s_open"), nullptr);
  // Searched inside the card and not in the whole scene, because the cards use the same object
  // names for their parts.
  EXPECT_EQ(findItem(card("f1_at_cafe"), "profileCardDistance")->property("text").toString(),
            "1.4 miles away");
  EXPECT_FALSE(findItem(card("s_open"), "profileCardDistance")->isVisible()) << "no meeting point";
  revealCards();
  grabBoth("venue_cards_collapsed");

  reveal(card("f1_at_cafe"));
  harness->click(findItem(card("f1_at_cafe"), "profileCardExpand"));
  EXPECT_EQ(logic->selectedActivityId(), "f1_at_cafe");
  ASSERT_TRUE(expanded("f1_at_cafe"));
  // The card opens at once, but its members are loaded afterwards, so they get a wait of their
  // own.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return findItem(card("f1_at_cafe"), "profileCardMember_" + population->uid("f1")); },
      5000));
  reveal(card("f1_at_cafe"), 8);
  grabBoth("venue_card_expanded");
  // The map search opens outside and leaves the card open.
  QStringList opened;
  // Replaces the opener for the whole process and records the address instead of starting a
  // browser. Returning true reports that the link was taken.
  const SystemUrlOpener previous = setSystemUrlOpener([&](const QUrl& url) {
    opened << url.toString();
    return true;
  });
  QQuickItem* map = findItem(card("f1_at_cafe"), "mapPreviewOpen");
  reveal(map);
  harness->click(map);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 5000));
  // Put back as soon as the tap has been seen: the replacement refers to a local list and must not
  // outlive it.
  setSystemUrlOpener(previous);
  // The search uses the stored coordinates and not the invitation's address text.
  EXPECT_EQ(opened, QStringList{InvitationInfoLogic::mapsSearchUrl(48.87, 2.35)});
  EXPECT_TRUE(expanded("f1_at_cafe"));

  reveal(card("s_open"));
  harness->click(findItem(card("s_open"), "profileCardExpand"));
  EXPECT_FALSE(expanded("f1_at_cafe")) << "one open card at a time";
  ASSERT_TRUE(expanded("s_open"));
  reveal(card("s_open"), 8);
  grabBoth("venue_card_expanded_cover");

  // The footer offers to join because the host is somebody else and "me" is not taking part.
  QQuickItem* apply = findItem(card("s_open"), "applyToJoinButton");
  ASSERT_NE(apply, nullptr);
  reveal(apply);
  harness->click(apply);
  ASSERT_TRUE(QTest::qWaitFor([&] { return harness->find("joinRequestSheet") != nullptr; }, 5000));
  EXPECT_TRUE(expanded("s_open")) << "the footer's own tap does not close the card";
  harness->waitForFrame();
  // The sheet is left without sending a request, so the invitation is unchanged for the steps
  // below.
  harness->click(harness->find("joinRequestCancel"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return harness->find("joinRequestSheet") == nullptr; }, 5000));
  harness->click(findItem(card("s_open"), "applyFooterShare"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            ShareLinkAttribution::activityShareHref("s_open"));
  // Then its QR card, closed again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return harness->find("brandedQrCard") != nullptr; }, 5000));
  // The QR card lies over the page and would take the next tap, so it has to be gone before the
  // card is touched again.
  OverlayService::instance().dismissTop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return harness->find("brandedQrCard") == nullptr; }, 5000));

  reveal(card("s_open"));
  // Taps the title and not the expand button, which shows that either of them closes an open card.
  harness->click(findItem(card("s_open"), "profileCardTitle"));
  EXPECT_FALSE(expanded("s_open")) << "a second tap closes it";
  EXPECT_EQ(logic->selectedActivityId(), "");
}

// The page's invitations follow their documents: the member's own new one comes in, a friend's
// cancelled one leaves, a rescheduled or ongoing one stays, and the latest start is listed first
// with an invitation without a start last.
TEST_F(VenueProfileTest, InvitationsAreListedLatestStartFirstAndFollowTheirDocuments) {
  // Moved ahead of the others. With "mine_soon" at 1,800,000,000 below, the expected order also
  // shows that the friend's invitation, which keeps its default start, lies between the two.
  run(population->store()
          .doc("activities/s_open")
          .update({{"started_at", Timestamp{1'950'000'000, 0}}}));
  auto& page = open("cafe");
  ASSERT_TRUE(waitForListed({"s_open", "f1_at_cafe"}));

  // Adds an invitation hosted by "me" and commits it at once, so each call reaches the open page
  // as a change of its own. Without a start, the field the helper may have filled in is removed,
  // since a missing start is the case to test.
  const auto own = [&](const QString& id, std::optional<qint64> start, const char* state) {
    population->invitation(id, "me", [&](MapValue& d) {
      d.insert("presence_ids", Value::array({"cafe"}));
      d.insert("state", state);
      if (start) {
        d.insert("started_at", Timestamp{*start, 0});
      } else {
        d.remove("started_at");
      }
    });
    population->commit();
  };
  own("mine_soon", 1'800'000'000, "scheduled");
  own("mine_unset", std::nullopt, "scheduled");
  // Its start is the latest of all, so it would head the list if its state were not checked. Its
  // absence below therefore proves the filter on the state and not a matter of order.
  own("mine_draft", 2'000'000'000, "incomplete");
  EXPECT_TRUE(waitForListed({"s_open", "f1_at_cafe", "mine_soon", "mine_unset"}))
      << listedIds(page).join(",").toStdString();

  run(population->store().doc("activities/f1_at_cafe").update({{"state", "ongoing"}}));
  run(population->store().doc("activities/s_open").update({{"state", "rescheduled"}}));
  // The expected list is the same as before, so waiting for it would succeed at once and prove
  // nothing. The pause gives a wrong removal time to show up.
  QTest::qWait(300);
  EXPECT_EQ(listedIds(page), QStringList({"s_open", "f1_at_cafe", "mine_soon", "mine_unset"}));
  // A deleted invitation keeps its document and only gets a deletion time, so the page has to look
  // at that field and cannot rely on the document disappearing.
  run(population->store()
          .doc("activities/f1_at_cafe")
          .update({{"deleted_at", Timestamp{1'800'000'000, 0}}}));
  // The invitation still exists and is still readable, but it has moved to another venue and no
  // longer belongs on this page.
  run(population->store()
          .doc("activities/mine_soon")
          .update({{"presence_ids", Value::array({"elsewhere"})}}));
  EXPECT_TRUE(waitForListed({"s_open", "mine_unset"})) << listedIds(page).join(",").toStdString();
  show();
  revealCards();
  EXPECT_NE(harness->find("profileInvitationCard_mine_unset"), nullptr);
}

// Others' invitations are listed in every state the page lists (rescheduled and ongoing too); a
// new one at the venue comes in on the page's beat, and one that is called off leaves at once.
TEST_F(VenueProfileTest, OthersInvitationsInEveryListedStateAndNewOnesComeInOnTheBeat) {
  run(population->store().doc("activities/f1_at_cafe").update({{"state", "ongoing"}}));
  run(population->store().doc("activities/s_open").update({{"state", "rescheduled"}}));
  auto& page = open("cafe");
  ASSERT_TRUE(waitForListed({"f1_at_cafe", "s_open"})) << listedIds(page).join(",").toStdString();

  // Given the latest start, so that once it is listed it must come first.
  population->invitation("s_new", "s", [](MapValue& d) {
    d.insert("presence_ids", Value::array({"cafe"}));
    d.insert("allow_strangers_to_see", true);
    d.insert("started_at", Timestamp{2'100'000'000, 0});
  });
  population->commit();
  // A real pause while the test clock stands still: listeners get time to deliver, but the page's
  // beat does not come round.
  QTest::qWait(200);
  EXPECT_FALSE(listedIds(page).contains("s_new")) << "asked for on the beat only";
  m_clock.advance(VenueProfileLogic::kInvitationsRefresh);
  EXPECT_TRUE(waitForListed({"s_new", "f1_at_cafe", "s_open"}))
      << listedIds(page).join(",").toStdString();
  // The clock is not moved again, so this removal cannot come from the beat; the page must be
  // following the documents it already lists.
  run(population->store().doc("activities/s_new").update({{"state", "cancelled"}}));
  EXPECT_TRUE(waitForListed({"f1_at_cafe", "s_open"})) << listedIds(page).join(",").toStdString();
}

// The stored follower count is only the fallback: the members counted are shown, the backend is
// asked once per page to count again, and a count that cannot be made shows the stored one.
TEST_F(VenueProfileTest, TheFollowersAreCountedTheStoredCountHealedOnceAndKeptAsFallback) {
  // Counts calls of the backend step registered below. The step changes no data, so the number on
  // the page cannot come from it.
  int recounts = 0;
  population->steps()->registerStep(
      VenueProfileLogic::kRecountStep,
      [&](backend::CallContext, QVariant data) -> QCoro::Task<QVariant> {
        EXPECT_EQ(data.toMap().value("presenceId"), "cafe");
        ++recounts;
        co_return QVariant();
      });
  // The stored 5 differs from the three followers written below, so each check shows which source
  // the page used: 3 when counted, 5 as the fallback.
  run(population->store().doc("commercial_presences/cafe").update({{"follower_count", 5}}));
  WriteBatch batch = population->store().batch();
  for (int i = 0; i < 3; ++i) {
    batch.set(population->store().doc(QStringLiteral("users/fan%1").arg(i)),
              {{"followed_commercial_presence_ids", Value::array({"cafe"})}});
  }
  run(batch.commit());
  auto& page = open("cafe");
  EXPECT_EQ(page.followerCount(), 3);
  // Two more rounds of counting on the same page, which must not lead to further requests to the
  // backend.
  page.followToggled(false);
  page.followToggled(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.idle(); }));
  EXPECT_EQ(recounts, 1) << "once per page";
  open("cafe");
  EXPECT_EQ(recounts, 2) << "a new page asks again";

  // Nothing can be read: the stored count stands in.
  auto broken = std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
      workspace.backendFile() + QStringLiteral(".missing/none.db")));
  // Built on a database in a directory that does not exist, so its reads fail. Only the follow
  // service gets this store; the controller keeps the working one, or the venue itself would not
  // load.
  auto unreadable = std::make_shared<FollowedStoresService>(FollowedStoresService::Dependencies{
      .store = broken, .signedInUid = [this] { return std::optional(population->uid("me")); }});
  logic = std::make_unique<VenueProfileLogic>(
      "cafe", VenueProfileLogic::Dependencies{
                  .store = me.store,
                  .functions = me.functions,
                  .followed = unreadable.get(),
                  .signedInUid = [this] { return std::optional(population->uid("me")); },
                  .location = &location});
  ASSERT_TRUE(QTest::qWaitFor([&] { return logic->idle() && logic->status() == "ready"; }));
  EXPECT_EQ(logic->followerCount(), 5);
  // Dropped here because the follow service it points to is local to this test and gone before
  // TearDown runs.
  logic.reset();
}

// A follow or unfollow the backend refuses says why in a toast and leaves the state as it was.
TEST_F(VenueProfileTest, ARefusedFollowOrUnfollowSaysWhyAndChangesNothing) {
  open("cafe");
  // Gives the other member something to unfollow, so that the refusal of an unfollow can be tested
  // too.
  run(population->store()
          .doc("users/" + population->uid("f1"))
          .update({{"followed_commercial_presence_ids", Value::array({"bar"})}}));
  // Another member's lists, which the backend refuses to write as "me".
  const auto f1 = [this] { return std::optional(population->uid("f1")); };
  // The service believes it is signed in as f1 while its store is connected as "me". That mismatch
  // is what makes the backend refuse both writes.
  FollowedStoresService others({.store = me.store, .signedInUid = f1});
  for (const auto& [venue, follow] : {std::pair{"cafe", true}, std::pair{"bar", false}}) {
    // Toasts pile up, so they are cleared to let each round expect exactly one.
    OverlayService::instance().clear();
    // The result is the state after the attempt, not whether it succeeded. A refused follow gives
    // false, since the venue is still not followed, and a refused unfollow gives true.
    EXPECT_EQ(run(toggleCommercialPresenceFollow(others, venue, logic.get(), f1, follow)), !follow)
        << venue;
    EXPECT_EQ(others.isFollowing(venue), !follow) << venue;
    const QStringList toasts = toastTexts();
    ASSERT_EQ(toasts.size(), 1) << venue;
    // The failure's own text, not the done one.
    EXPECT_FALSE(toasts.first().isEmpty());
    EXPECT_NE(toasts.first(), tr(QStringLiteral("storeFollowedToast")));
    EXPECT_NE(toasts.first(), tr(QStringLiteral("storeUnfollowedToast")));
  }
}

// A friends-only invitation of a host who is no friend is not listed, and is listed as soon as
// the two become friends.
TEST_F(VenueProfileTest, AHostWhoBecomesAFriendHasTheirFriendsOnlyInvitationListed) {
  auto& page = open("cafe");
  ASSERT_TRUE(waitForListed({"f1_at_cafe", "s_open"}));
  // Only the host is set; nothing opens the invitation to strangers, so the answer depends on the
  // friendship alone.
  models::Activity friendsOnly;
  friendsOnly.uid = population->uid("u");
  EXPECT_FALSE(page.canViewerSeeActivity(friendsOnly));
  population->friends("me", "u");
  population->commit();
  // The test clock is not moved, so the listing has to follow from the new friendship and not from
  // the page's regular refresh.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return invitationIds(page).contains("u_friends_only"); }, 10000))
      << invitationIds(page).join(",").toStdString();
}

// Expanding a card checks the invitation again: one deleted since closes with its toast; one the
// member may no longer see (the friendship ended) closes with the friends-only hint.
TEST_F(VenueProfileTest, ExpandingADeletedOrNoLongerVisibleInvitationClosesItWithAToast) {
  auto& page = open("cafe");
  ASSERT_TRUE(waitForListed({"f1_at_cafe", "s_open"}));
  run(population->store()
          .doc("activities/s_open")
          .update({{"deleted_at", Timestamp{1'800'000'000, 0}}}));
  // Works whether or not the deletion has reached the list yet, because expanding reads the
  // invitation again.
  page.toggleSelected("s_open");
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.idle(); }, 5000));
  EXPECT_EQ(page.selectedActivityId(), "");
  EXPECT_EQ(toastTexts(), QStringList({tr(QStringLiteral("activityNotExists"))}));
  OverlayService::instance().clear();

  // Still listed a moment, as the friendship's end reaches the page.
  page.toggleSelected("f1_at_cafe");
  EXPECT_EQ(page.selectedActivityId(), "f1_at_cafe");
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.idle(); }, 5000));
  EXPECT_EQ(page.selectedActivityId(), "f1_at_cafe") << "a friend's stays open";
  // A friendship's document id is both uids joined by a hyphen, the smaller first: "a1" and "b2"
  // give "a1-b2" whichever of them is "me". The local name hides the fixture's connection in this
  // test.
  const QString me = population->uid("me"), f1 = population->uid("f1");
  run(population->store().doc("friends/" + (me < f1 ? me + "-" + f1 : f1 + "-" + me)).remove());
  // The card is still open, so this first toggle closes it and the second opens it again. Only
  // opening runs the check, which now finds the friendship gone.
  page.toggleSelected("f1_at_cafe");
  page.toggleSelected("f1_at_cafe");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return page.idle() && page.selectedActivityId().isEmpty(); }, 5000));
  EXPECT_EQ(toastTexts(), QStringList({tr(QStringLiteral("activityShareFriendsOnlyHint"))}));
}

// The followers chip opens the venue's followers page; the chatting chip counts the venue's
// chatting members live (a real number by its whole part) and opens the venue's group chat.
TEST_F(VenueProfileTest, TheChipsOpenTheFollowersPageAndTheChatAndCountTheChattingLive) {
  // Signed in before the router is made from it, so that opening a page is not stopped for lack of
  // a member.
  auto session = std::make_shared<FakeGuardSession>();
  session->signInComplete(population->uid("me"));
  auto router = std::make_shared<MarovineRouter>(session);
  ServiceRegistry::instance().put(router);
  QStringList opened;
  PresenceChatService::Dependencies chatDeps;
  chatDeps.store = me.store;
  chatDeps.uid = [this]() -> std::optional<QString> { return population->uid("me"); };
  // Records which room would be opened instead of going there, so the chat chip can be tested
  // without a chat page.
  chatDeps.openRoom = [&](models::Room room) { opened.append(room.id.value_or(QString())); };
  chatDeps.callStep = [](QString, QVariantMap) -> QCoro::Task<> { co_return; };
  PresenceChatService chat(chatDeps);
  // The room already exists with "me" among its participants, so the chip is expected to open it
  // by its own id and not to make another.
  run(population->store()
          .doc("rooms/pr_cafe")
          .set({{"owner_id", population->uid("s")},
                {"presence_id", "cafe"},
                {"participants", Value::array({population->uid("me")})},
                {"created_at", Timestamp::fromMicros(FakeClock::kDefaultStartMicros)},
                {"deleted_at", nullptr}}));
  // Distinguishes cutting off from rounding: 4.9 must read as 4, where rounding would give 5.
  run(population->store().doc("commercial_presences/cafe").update({{"chatting_count", 4.9}}));
  // Set before open(), which hands the pointer to the controller as it builds it.
  chatPage = &chat;
  open("cafe");
  show();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return harness->find("venueChattingChip")->property("countText").toString() == "4"; }));
  // Changed while the page is on screen, so the chip must follow the record live, and the number
  // is now stored as text.
  run(population->store().doc("commercial_presences/cafe").update({{"chatting_count", "12"}}));
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return harness->find("venueChattingChip")->property("countText").toString() == "12";
  })) << "a count held as text reads as the record reads it";
  grabBoth("venue_stats");

  harness->click(harness->find("venueFollowersChip"));
  EXPECT_EQ(router->topRouteName(), QLatin1String(PresenceFollowersRoute::kName));
  const auto* followers = router->routeAt(router->depth() - 1).argsAs<PresenceFollowersRouteArgs>();
  EXPECT_EQ(followers->presenceId, "cafe");
  // The record already loaded is passed on with the id, so the followers page has the venue from
  // the start.
  ASSERT_TRUE(followers->presence) << "the page's record goes along";
  EXPECT_EQ(followers->presence->id, "cafe");
  harness->click(harness->find("venueChattingChip"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 5000));
  EXPECT_EQ(opened, QStringList({"pr_cafe"}));
  // The router is registered for the whole process, so it is taken out again for the tests that
  // follow.
  ServiceRegistry::instance().remove<MarovineRouter>();
}

// Scrolling collapses the hero under the app bar: the title comes in from 0.04 on, the tab bar
// stays pinned under the app bar.
TEST_F(VenueProfileTest, ScrollingCollapsesTheHeroShowsTheTitleAndPinsTheTabs) {
  open("cafe");
  show();
  auto* scroller = harness->find("venueScroller");
  // The distance over which the hero shrinks to the 56 pixels of the app bar. A hero 256 high
  // would give 200, so a scroll value of 0.05 would mean 10 pixels.
  const qreal range = harness->find("venueHero")->height() - 56;
  const auto scrollTo = [&](double t) {
    scroller->setProperty("contentY", t * range);
    harness->waitForFrame();
  };
  auto* title = harness->find("venueCollapsedTitle");
  scrollTo(0.03);
  EXPECT_FALSE(title->isVisible());
  scrollTo(0.05);
  EXPECT_TRUE(title->isVisible());
  // The tolerance is a little wider than the 0.006 below which moves are not written, because the
  // stored value may trail the real one by up to that much.
  EXPECT_NEAR(logic->collapseT(), 0.05, 0.007);
  // Only 0.002 further than the last position, so the old value must be kept.
  scrollTo(0.052);
  EXPECT_NEAR(logic->collapseT(), 0.05, 1e-9) << "a move under 0.006 is not written";
  // Scrolls past the end of the collapse: the value stops at 1.0 and the tab bar must stay at 56
  // instead of moving on with the content.
  scrollTo(1.4);
  EXPECT_EQ(logic->collapseT(), 1.0);
  EXPECT_EQ(harness->find("venueTabBar")->y(), 56);
  EXPECT_EQ(title->property("text").toString(), "Lumen Coffee OÜ");
  grabBoth("venue_collapsed");
}

// Pages of one venue stacked on one another share its controller, registered under the venue's
// tag; another venue's page has its own.
TEST_F(VenueProfileTest, PagesOfOneVenueShareTheControllerRegisteredUnderItsTag) {
  EXPECT_EQ(VenueProfileLogic::tagFor(" cafe "), "CommercialPresenceProfileLogic|cafe|false");
  run(population->store()
          .doc("commercial_presences/roastery")
          .set({{"display_name", "North Roastery"}, {"published", true}}));
  // No controller is passed in here, unlike in show(): each page has to find or create its own
  // through the registry.
  harness = std::make_unique<QmlHarness>(QSize(430, 880));
  pictures.use(harness->engine());
  ASSERT_TRUE(harness->loadData(
      "import QtQuick\nimport Marovine\n"
      "Item { width: 430; height: 880\n"
      "  VenueProfilePage { objectName: \"a\"; presenceId: \"cafe\"; anchors.fill: parent }\n"
      "  VenueProfilePage { objectName: \"b\"; presenceId: \"cafe\"; anchors.fill: parent }\n"
      "  VenueProfilePage { objectName: \"c\"; presenceId: \"roastery\"; anchors.fill: parent } "
      "}\n"))
      << harness->errors().toStdString();
  const auto logicOf = [&](const char* page) {
    return findItem(harness->find(page), "venueProfileView")->property("logic").value<QObject*>();
  };
  auto& registry = ServiceRegistry::instance();
  ASSERT_NE(logicOf("a"), nullptr);
  // The first two pages must hold the very same object, not two that look alike; the third shows
  // that sharing goes by venue and not by page type.
  EXPECT_EQ(logicOf("a"), logicOf("b"));
  EXPECT_NE(logicOf("a"), logicOf("c"));
  EXPECT_EQ(registry.tryFind<VenueProfileLogic>(VenueProfileLogic::tagFor("cafe")), logicOf("a"));
  EXPECT_EQ(registry.tryFind<VenueProfileLogic>(VenueProfileLogic::tagFor("roastery")),
            logicOf("c"));
  // Destroying the scene destroys all its pages, and with the last one the controller must leave
  // the registry as well.
  harness.reset();
  EXPECT_EQ(registry.tryFind<VenueProfileLogic>(VenueProfileLogic::tagFor("cafe")), nullptr);
}

TEST(VenueProfileLinksTest, WebsitesOpenOnlyAsWebPagesAndAddressesOnlyAsTheMapSearch) {
  struct Case {
    const char* stored;
    const char* opened;  // nullptr: refused
  };
  // An address without a scheme is trimmed and gets https, while one with http or https is kept as
  // written, capitals included. Blank text, other schemes, a missing host and a blank inside the
  // host are refused.
  const QList<Case> cases = {
      {"  cafelumen.example/menu ", "https://cafelumen.example/menu"},
      {"HTTPS://Lumen.Example/A", "HTTPS://Lumen.Example/A"},
      {"http://lumen.example", "http://lumen.example"},
      {"", nullptr},
      {"   ", nullptr},
      {"javascript:alert(1)", nullptr},
      {"https://", nullptr},
      {"http://exa mple.com", nullptr},
  };
  for (const Case& c : cases) {
    // This call decides whether a website may be opened; the normalised text is compared only for
    // those that may.
    const auto uri = VenueProfileLogic::websiteLaunchUri(QString::fromUtf8(c.stored));
    if (!c.opened) {
      // The message reads the value only when the check fails, and it fails only when there is a
      // value to read.
      EXPECT_FALSE(uri.has_value()) << c.stored << " -> " << uri->toString().toStdString();
    } else {
      ASSERT_TRUE(uri.has_value()) << c.stored;
      EXPECT_EQ(VenueProfileLogic::normalizeWebsiteUrl(QString::fromUtf8(c.stored)),
                QString::fromUtf8(c.opened));
    }
  }
  // An address is only ever the query of the https map search: its "&", "#" and "?" cannot add
  // keys, a fragment or another page.
  const QUrl maps = mapsSearchUri(" Vana-Posti 8 & Co, #2?x=1 ");
  // The outer blanks are cut, then each space becomes %20, "&" becomes %26, "#" becomes %23, "?"
  // becomes %3F and "=" becomes %3D; the comma stays as it is.
  EXPECT_EQ(maps.scheme(), "https");
  EXPECT_EQ(maps.toString(QUrl::FullyEncoded),
            "https://www.google.com/maps/search/"
            "?api=1&query=Vana-Posti%208%20%26%20Co,%20%232%3Fx%3D1");
  EXPECT_FALSE(maps.hasFragment());
}

class VenueAboutTest : public VenueProfileTest {
 protected:
  void SetUp() override {
    VenueProfileTest::SetUp();
    previous = setSystemUrlOpener([this](const QUrl& url) {
      opened.append(url.toString(QUrl::FullyEncoded));
      // Read at each call, so one test can have links accepted first and refused later.
      return desktopTakesIt;
    });
  }
  void TearDown() override {
    // Undone first, because the replacement writes to this fixture and must not be called once it
    // is being taken down.
    setSystemUrlOpener(previous);
    VenueProfileTest::TearDown();
  }
  // Waits for the controller after the click, as the outcome of opening a link and its toast may
  // come later. A missing item ends only this helper, not the test that called it.
  void tap(const char* objectName) {
    auto* item = harness->find(objectName);
    ASSERT_NE(item, nullptr) << objectName;
    harness->click(item);
    EXPECT_TRUE(QTest::qWaitFor([&] { return logic->idle(); }, 5000));
  }

  SystemUrlOpener previous;
  QStringList opened;
  bool desktopTakesIt = true;
};

TEST_F(VenueAboutTest, TheAboutTabOpensTheWebsiteAndTheMapAndSharesTheVenuesLink) {
  open("cafe");
  show();
  EXPECT_FALSE(harness->find("venueAbout")->isVisible());
  tap("venueTab_about");
  ASSERT_TRUE(harness->find("venueAbout")->isVisible());
  // The cards are not merely hidden: with the about tab open they do not exist.
  EXPECT_FALSE(harness->find("profileInvitationCard_s_open")) << "the invitations are not listed";
  EXPECT_EQ(harness->find("venueBio")->property("text").toString(),
            "Coffee, cake and a long table for board games.");
  EXPECT_FALSE(harness->find("venueNoFacts")->isVisible());
  grabBoth("venue_about");
  auto* scroller = harness->find("venueScroller");
  // The facts are at the lower end of the tab, so the page is scrolled as far as it goes for the
  // second picture and back to the top for the taps below.
  scroller->setProperty("contentY",
                        scroller->property("contentHeight").toReal() - scroller->height());
  grabBoth("venue_about_facts");
  scroller->setProperty("contentY", 0);

  tap("venueWebsite");
  tap("venueAddress");
  // The website was stored without a scheme and is opened with https, and the address is opened
  // only as a map search.
  EXPECT_EQ(
      opened,
      QStringList({"https://cafelumen.example",
                   mapsSearchUri("Vana-Posti 8, Tallinn, Estonia").toString(QUrl::FullyEncoded)}));
  EXPECT_TRUE(toastTexts().isEmpty());

  // The desktop refusing either one is said; nothing else changes.
  desktopTakesIt = false;
  tap("venueWebsite");
  tap("venueAddress");
  EXPECT_EQ(toastTexts(),
            QStringList({"The website address could not be opened.", "Could not open the map."}));

  tap("venueShare");
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            ShareLinkAttribution::commercialShare("cafe").toString());
  // Checked with contains, because the two failure toasts from above are still in the list.
  EXPECT_TRUE(toastTexts().contains("Link copied"));
}

TEST_F(VenueAboutTest, AVenueThatGivesNoFactsSaysSoAndAWebsiteThatIsNoPageIsRefused) {
  // The website is stored but is a script and not a page. It does not count as a fact, so the tab
  // can say that there are none.
  run(population->store()
          .doc("commercial_presences/bare")
          .set({{"published", true}, {"website_url", "javascript:alert(1)"}}));
  open("bare");
  EXPECT_TRUE(logic->facts().isEmpty());
  show();
  tap("venueTab_about");
  EXPECT_TRUE(harness->find("venueNoFacts")->isVisible());
  // The website can still be tapped, and the refusal comes before the desktop is asked: nothing
  // reaches the recorded addresses.
  tap("venueWebsite");
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(toastTexts(), QStringList({"The website address could not be opened."}));
  grabBoth("venue_about_bare");
}

// The map sheet comes up through the overlay host over the page; choosing another venue there
// closes it and opens that venue's page.
TEST_F(VenueProfileTest, TheMapSheetOpensOverThePageAndAnotherVenueChosenOpensItsPage) {
  run(population->store()
          .doc("commercial_presences/roastery")
          .set({{"display_name", "North Roastery"}, {"published", true}, {"address", "Tartu"}}));
  // A router is needed because choosing a venue in the sheet navigates to its page; the session is
  // signed in for the same reason.
  auto session = std::make_shared<FakeGuardSession>();
  session->signInComplete(population->uid("me"));
  auto router = std::make_shared<MarovineRouter>(session);
  ServiceRegistry::instance().put(router);
  open("cafe");
  showWithOverlays();

  harness->click(harness->find("venueMap"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return harness->find("mapSheet") != nullptr; }, 5000));
  // The overlay service answers -1 when no sheet is open, so this also shows that the sheet went
  // through it and was not drawn by the page itself.
  EXPECT_NE(OverlayService::instance().topLayer(OverlayService::LayerKind::Sheet), -1);
  ASSERT_NE(logic->mapSheet(), nullptr);
  // Set offline before the wait for the row and the picture, so neither of them depends on a
  // network.
  logic->mapSheet()->setOnline(false);
  EXPECT_EQ(logic->mapSheet()->context(), VenueProfileLogic::kMapContext);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return harness->find("venueSearchRow_roastery") != nullptr; }, 5000));
  grabBoth("venue_map_sheet");

  harness->click(harness->find("venueSearchRow_roastery"));
  // Closing the sheet and opening the new page both follow from the tap, so the controller has to
  // finish before either is checked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return logic->idle(); }, 5000));
  EXPECT_EQ(OverlayService::instance().topLayer(OverlayService::LayerKind::Sheet), -1);
  // The controller lets go of the sheet's logic as well, so the pointer used above must not be
  // kept past this point.
  EXPECT_EQ(logic->mapSheet(), nullptr);
  EXPECT_EQ(router->topRouteName(), QLatin1String(CommercialPresenceProfileRoute::kName));
  ServiceRegistry::instance().remove<MarovineRouter>();
}

}  // namespace
}  // namespace mrv::test
