/*
 * Drives a chat room's title bar from stored documents to the screen and on to the page a tap
 * opens. Each test writes the user, activity or venue documents first, then opens the room as ann
 * and waits on the title's state, since reads arrive asynchronously. Most tests also show the room
 * in a QML harness and look items up by object name. Taps go to a router registered for the test,
 * so navigation is judged by its depth and top route. To hold or fail a first read, a wrapped
 * connection replaces ann's store before the room opens.
 */
#include <QQuickItem>

#include "app/i18n/translator.h"
#include "app/navigation/routes.h"
#include "app/pages/chat_room/chat_room_title.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/overlay/overlay_service.h"
#include "chat_room_fixture.h"
#include "support/forwarding_store_backend.h"

namespace mrv {
namespace {

using namespace mrv::platform::store;

// A connection on which the live read of one document never gives its first answer, as a slow
// server keeps it waiting.
class SilentDocument : public test::ForwardingStoreBackend {
 public:
  SilentDocument(std::shared_ptr<StoreBackend> inner, QString path)
      : ForwardingStoreBackend(std::move(inner)), m_path(std::move(path)) {}
  Subscription listenDocument(QString path, DocumentCallback onData,
                              ErrorCallback onError) override {
    // Neither callback is kept or called, so the listener sees no data and no error. The returned
    // subscription has nothing to cancel. Only an exact path match is silenced; other documents
    // still reach the inner backend.
    if (path == m_path) return Subscription([] {});
    return m_inner->listenDocument(std::move(path), std::move(onData), std::move(onError));
  }

 private:
  QString m_path;
};

class ChatRoomTitleTest : public test::ChatRoomTest {
 protected:
  void SetUp() override {
    ChatRoomTest::SetUp();
    // The session is signed in before the router is built on it, and the root route is put in
    // place before a test compares depths.
    auto session = std::make_shared<test::FakeGuardSession>();
    session->signInComplete();
    router = &ServiceRegistry::instance().put(std::make_shared<MarovineRouter>(session));
    router->replaceAll({RootRoute()});
  }
  void TearDown() override {
    // The view goes first, while the router and the rooms it was shown with still exist.
    harness.reset();
    ServiceRegistry::instance().remove<MarovineRouter>();
    ChatRoomTest::TearDown();
  }
  QQuickItem* find(const QString& name) const { return harness->find(name); }
  // Takes the peer's uid, not a name, and stores the room before returning it, so a caller can
  // open it straight away. No user document is written for the peer: with "nobody" the room
  // dm_nobody exists but its peer does not.
  models::Room directRoom(const QString& peer) {
    models::Room r{.ownerId = uid("ann"), .createdAt = DateTime::now(true)};
    r.id = QStringLiteral("dm_") + peer;
    r.participants = {uid("ann"), peer};
    run(store.doc("rooms/" + *r.id).set(models::toFirestore(r)));
    return r;
  }

  // Borrowed from the service registry, which is given the shared pointer in SetUp; valid until
  // TearDown removes it.
  MarovineRouter* router = nullptr;
  std::unique_ptr<test::QmlHarness> harness;
};

// Each kind of room shows its own picture in the title, and a tap on it opens the page it names.
TEST_F(ChatRoomTitleTest, EachTitleShowsItsPictureAndOpensItsPage) {
  // Integer division drops the fraction of a second, as the timestamps below are whole seconds
  // with zero nanoseconds.
  const qint64 nowSeconds = clock().nowMicros() / 1'000'000;
  run(store.doc("users/" + uid("bob")).update({{"onlined_at", Timestamp{nowSeconds - 5 * 60, 0}}}));
  // Started yesterday for an hour: ended, though its state still says scheduled.
  run(store.doc("activities/act")
          .update({{"icons", Value::array({"Hiking"})},
                   {"started_at", Timestamp{nowSeconds - 86'400, 0}},
                   {"duration", 3600}}));
  // The document id v1 is what follows "pr_" in the room id pr_v1 used below.
  run(store.doc("commercial_presences/v1")
          .set({{"display_name", "Harbour Café 港湾"},
                {"logo_url", "https://cdn.example/logo.png"}}));
  models::Room venueRoom = roomNamed("pr_v1");
  struct Case {
    const char* name;
    models::Room room;
    const char* picture;
    const char* route;
  };
  // Building the list already runs directRoom, so bob's room is stored before the first case
  // opens.
  const QList<Case> cases = {
      {"peer", directRoom(uid("bob")), "chatRoomPeerPhoto", UserInfoRoute::kName},
      {"activity_ended", room, "chatRoomActivityIcon", InvitationInfoRoute::kName},
      {"venue", venueRoom, "chatRoomVenueLogo", StoreGroupInfoRoute::kName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatRoomLogic& ann = open("ann", c.room);
    harness = test::showRoom(ann, QSize(430, 200));
    // Ready alone is not enough for the pictures grabbed below: the title must have text, and for
    // the peer the last-online line must have arrived too. The other two cases do not wait for a
    // subtitle.
    ASSERT_TRUE(waitFor([&] {
      return ann.titleBar().state() == ChatRoomTitle::Ready && !ann.titleBar().title().isEmpty() &&
             (QLatin1String(c.name) != QLatin1String("peer") ||
              !ann.titleBar().subtitle().isEmpty());
    }));
    harness->waitForFrame();
    EXPECT_TRUE(find(c.picture)->isVisible());
    EXPECT_TRUE(find("chatRoomBell")->isVisible());
    grabLightAndDark(*harness, "chat_room", QStringLiteral("title_") + c.name);
    const int before = router->depth();
    harness->click(find("chatRoomTitlePicture"));
    // An assertion rather than an expectation: if no page had opened, the pop below would act on
    // the route beneath.
    ASSERT_EQ(router->depth(), before + 1);
    EXPECT_EQ(router->topRouteName(), QLatin1String(c.route));
    router->pop();
    // The view is dropped before its room closes, and the next case builds a new one.
    harness.reset();
    close(c.room);
  }
}

TEST_F(ChatRoomTitleTest, TheTitleSaysWhenThePeerWasLastOnlineInWordsAndWhatItIs) {
  const qint64 nowSeconds = clock().nowMicros() / 1'000'000;
  // 3 * 3600 = 10,800 seconds ago, which the subtitle must put as a 3 with the word "hour", not as
  // a clock time alone.
  run(store.doc("users/" + uid("bob"))
          .update({{"onlined_at", Timestamp{nowSeconds - 3 * 3600, 0}}}));
  ChatRoomLogic& ann = open("ann", directRoom(uid("bob")));
  ASSERT_TRUE(waitFor([&] { return ann.titleBar().subtitle().contains("3"); }));
  EXPECT_TRUE(ann.titleBar().subtitle().contains("hour"))
      << ann.titleBar().subtitle().toStdString();
  EXPECT_EQ(ann.titleBar().title(), "bob");

  // An activity room opens the activity's detail page with the activity as read.
  ChatRoomLogic& inActivity = open("ann", room);
  // This room opens while the direct room is still open; each logic has a title bar of its own.
  ASSERT_TRUE(waitFor([&] { return inActivity.titleBar().state() == ChatRoomTitle::Ready; }));
  EXPECT_FALSE(inActivity.titleBar().ended()) << "no start: it has not ended";
  EXPECT_EQ(inActivity.titleBar().activityIcon(), "Outdoor") << "an activity without icons";
  inActivity.titleBar().open();
  // Routes are indexed from zero at the bottom, so depth - 1 is the page just opened.
  const auto* args = router->routeAt(router->depth() - 1).argsAs<InvitationInfoRouteArgs>();
  ASSERT_NE(args, nullptr);
  EXPECT_EQ(args->activity.name, "Climbing");
}

TEST_F(ChatRoomTitleTest, APeerWhoIsGoneShowsSoWithoutABell) {
  ChatRoomLogic& ann = open("ann", directRoom("nobody"));
  harness = test::showRoom(ann, QSize(430, 200));
  ASSERT_TRUE(waitFor([&] { return ann.titleBar().state() == ChatRoomTitle::Missing; }));
  harness->waitForFrame();
  EXPECT_EQ(find("chatRoomTitleText")->property("text").toString(), tr("userNotExists"));
  EXPECT_FALSE(find("chatRoomBell")->isVisible());
  EXPECT_FALSE(find("chatRoomTitlePicture")->isVisible());
  const int before = router->depth();
  // The picture is hidden in this state, so the tap lands on the text instead.
  harness->click(find("chatRoomTitleText"));
  EXPECT_EQ(router->depth(), before) << "nobody to open";
}

// Before its first read a direct room's title spins while an activity's keeps an empty place; a
// peer that cannot be read shows the full error card, fitted into the bar.
TEST_F(ChatRoomTitleTest, BeforeTheFirstReadAndAfterAFailedOneTheTitleShowsWhatItsKindAsks) {
  enum class Read { Silent, Fails };
  struct Case {
    const char* name;
    bool direct;
    Read read;
    bool spinner;
    bool errorCard;
  };
  const QList<Case> cases = {
      {"activity_waiting", false, Read::Silent, false, false},
      {"peer_waiting", true, Read::Silent, true, false},
      {"peer_unreadable", true, Read::Fails, false, true},
  };
  // Kept so that every case can put ann's own connection back when it ends.
  const auto annsOwn = members["ann"].store;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const models::Room r = c.direct ? directRoom(uid("bob")) : room;
    // Must be the very document this kind of title reads: the peer's user for a direct room, the
    // activity otherwise. With another path the read would succeed and the case would prove
    // nothing.
    const QString path = c.direct ? "users/" + uid("bob") : QStringLiteral("activities/act");
    std::shared_ptr<StoreBackend> connection;
    if (c.read == Read::Silent)
      connection = std::make_shared<SilentDocument>(backendOf("ann"), path);
    else
      connection = std::make_shared<test::UnreadableDocument>(backendOf("ann"), path);
    // Swapped before open, so the title's first listen already meets the wrapper. The room itself
    // was written through the fixture's own store and is not held up.
    members["ann"].store = std::make_shared<DocumentStore>(connection);
    ChatRoomLogic& ann = open("ann", r);
    harness = test::showRoom(ann, QSize(430, 200));
    if (c.errorCard) {
      ASSERT_TRUE(waitFor([&] { return ann.titleBar().state() == ChatRoomTitle::Failed; }));
    }
    // A silent read brings no state change to wait for, so a fixed pause gives a wrong picture,
    // text or card time to show up.
    QTest::qWait(100);
    harness->waitForFrame();
    EXPECT_EQ(find("chatRoomTitleLoading")->isVisible(), c.spinner);
    EXPECT_FALSE(find("chatRoomTitlePicture")->isVisible());
    EXPECT_FALSE(find("chatRoomTitleText")->isVisible());
    QQuickItem* card = find("errorReportCard");
    // The card may not exist at all when there is no error, so a null item counts as not shown.
    EXPECT_EQ(card != nullptr && card->isVisible(), c.errorCard);
    if (c.errorCard) {
      EXPECT_FALSE(card->property("compact").toBool());
      // An item's height leaves out its scale, so the drawn height is the product: a card 97 high
      // at scale 0.5 is drawn 48.5 high, just within the limit. The mapped rectangle below takes
      // the scale into account by itself.
      EXPECT_LE(card->height() * card->scale(), 48.5);
      const QRectF inBar =
          card->mapRectToItem(find("chatRoomTopBar"), QRectF(0, 0, card->width(), card->height()));
      EXPECT_GE(inBar.top(), 0);
      EXPECT_LE(inBar.bottom(), find("chatRoomTopBar")->height());
      grabLightAndDark(*harness, "chat_room", QStringLiteral("title_") + c.name);
    }
    harness.reset();
    close(r);
    members["ann"].store = annsOwn;
  }
}

// Through the view: the bell's sheet saves each push switch at once and stays open; a duration
// mutes and closes it; the crossed-out bell then unmutes at once, without a sheet.
TEST_F(ChatRoomTitleTest, TheBellsSheetSavesItsSwitchesAndTheCrossedOutBellUnmutes) {
  ChatRoomLogic& ann = open("ann");
  harness = test::showRoom(ann);
  ASSERT_TRUE(waitFor([&] { return ann.titleBar().state() == ChatRoomTitle::Ready; }));
  harness->waitForFrame();
  harness->click(find("chatRoomBell"));
  ASSERT_TRUE(waitFor([&] { return find("muteSheet") != nullptr; }));
  QTest::qWait(300);  // the sheet rises
  harness->waitForFrame();
  // Reads the stored document afresh on each call, so the checks see what was saved and not only
  // what the room's logic holds.
  const auto settingsDoc = [&] {
    return run(store.doc("rooms/r/settings/" + uid("ann")).get()).data();
  };
  const struct {
    const char* toggle;
    const char* key;
  } switches[] = {
      {"muteSwitchMentionsToggle", "mention_push_enabled"},
      {"muteSwitchRepliesToggle", "reply_push_enabled"},
      {"muteSwitchBroadcastsToggle", "broadcast_push_enabled"},
  };
  for (const auto& sw : switches) {
    SCOPED_TRACE(sw.key);
    // (The open sheet is a task of the room's: nothing waits for the room to settle here.)
    harness->click(find(QString::fromLatin1(sw.toggle)));
    ASSERT_TRUE(
        waitFor([&] { return settingsDoc().value(QString::fromLatin1(sw.key)) == Value(false); }));
    // The sheet and the toggle are looked up again after the save rather than kept from before the
    // click.
    EXPECT_TRUE(find("muteSheet")) << "a switch leaves the sheet open";
    EXPECT_FALSE(find(QString::fromLatin1(sw.toggle))->property("checked").toBool());
  }
  harness->click(find("muteChoice_4"));  // always
  // Waiting for the room to settle works here because choosing a duration closes the sheet, which
  // ends the task that kept the room busy.
  run(ann.settled());
  ASSERT_TRUE(waitFor([&] { return ann.settings().muted(); }));
  ASSERT_TRUE(waitFor([] { return OverlayService::instance().dialogCount() == 0; }));
  harness->waitForFrame();
  EXPECT_EQ(settingsDoc().value("mention_push_enabled"), Value(false)) << "the switches stay";

  // The same item as before, but the room is muted now, so the tap unmutes instead of raising the
  // sheet.
  harness->click(find("chatRoomBell"));
  run(ann.settled());
  ASSERT_TRUE(waitFor([&] { return !ann.settings().muted(); }));
  EXPECT_EQ(OverlayService::instance().dialogCount(), 0) << "no sheet";
  // Unmuting takes the field out of the document; a stored false would fail here.
  EXPECT_FALSE(settingsDoc().contains("muted"));
}

}  // namespace
}  // namespace mrv
