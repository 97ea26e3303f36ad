#include <QQuickItem>

#include "app/i18n/translator.h"
#include "app/navigation/routes.h"
#include "app/pages/chat_room/chat_room_title.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/router/marovine_router.h"
#include "chat_room_fixture.h"

namespace mrv {
namespace {

using namespace mrv::platform::store;

class ChatRoomTitleTest : public test::ChatRoomTest {
 protected:
  void SetUp() override {
    ChatRoomTest::SetUp();
    auto session = std::make_shared<test::FakeGuardSession>();
    session->signInComplete();
    router = &ServiceRegistry::instance().put(std::make_shared<MarovineRouter>(session));
    router->replaceAll({RootRoute()});
  }
  void TearDown() override {
    harness.reset();
    ServiceRegistry::instance().remove<MarovineRouter>();
    ChatRoomTest::TearDown();
  }
  QQuickItem* find(const QString& name) const { return harness->find(name); }
  models::Room directRoom(const QString& peer) {
    models::Room r{.ownerId = uid("ann"), .createdAt = DateTime::now(true)};
    r.id = QStringLiteral("dm_") + peer;
    r.participants = {uid("ann"), peer};
    run(store.doc("rooms/" + *r.id).set(models::toFirestore(r)));
    return r;
  }

  MarovineRouter* router = nullptr;
  std::unique_ptr<test::QmlHarness> harness;
};

// Each kind of room shows its own picture in the title, and a tap on it opens the page it names.
TEST_F(ChatRoomTitleTest, EachTitleShowsItsPictureAndOpensItsPage) {
  const qint64 nowSeconds = clock().nowMicros() / 1'000'000;
  run(store.doc("users/" + uid("bob")).update({{"onlined_at", Timestamp{nowSeconds - 5 * 60, 0}}}));
  // Started yesterday for an hour: ended, though its state still says scheduled.
  run(store.doc("activities/act")
          .update({{"icons", Value::array({"Hiking"})},
                   {"started_at", Timestamp{nowSeconds - 86'400, 0}},
                   {"duration", 3600}}));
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
  const QList<Case> cases = {
      {"peer", directRoom(uid("bob")), "chatRoomPeerPhoto", UserInfoRoute::kName},
      {"activity_ended", room, "chatRoomActivityIcon", InvitationInfoRoute::kName},
      {"venue", venueRoom, "chatRoomVenueLogo", StoreGroupInfoRoute::kName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatRoomLogic& ann = open("ann", c.room);
    harness = test::showRoom(ann, QSize(430, 200));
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
    ASSERT_EQ(router->depth(), before + 1);
    EXPECT_EQ(router->topRouteName(), QLatin1String(c.route));
    router->pop();
    harness.reset();
    close(c.room);
  }
}

TEST_F(ChatRoomTitleTest, TheTitleSaysWhenThePeerWasLastOnlineInWordsAndWhatItIs) {
  const qint64 nowSeconds = clock().nowMicros() / 1'000'000;
  run(store.doc("users/" + uid("bob"))
          .update({{"onlined_at", Timestamp{nowSeconds - 3 * 3600, 0}}}));
  ChatRoomLogic& ann = open("ann", directRoom(uid("bob")));
  ASSERT_TRUE(waitFor([&] { return ann.titleBar().subtitle().contains("3"); }));
  EXPECT_TRUE(ann.titleBar().subtitle().contains("hour"))
      << ann.titleBar().subtitle().toStdString();
  EXPECT_EQ(ann.titleBar().title(), "bob");

  // An activity room opens the activity's detail page with the activity as read.
  ChatRoomLogic& inActivity = open("ann", room);
  ASSERT_TRUE(waitFor([&] { return inActivity.titleBar().state() == ChatRoomTitle::Ready; }));
  EXPECT_FALSE(inActivity.titleBar().ended()) << "no start: it has not ended";
  EXPECT_EQ(inActivity.titleBar().activityIcon(), "Outdoor") << "an activity without icons";
  inActivity.titleBar().open();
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
  harness->click(find("chatRoomTitleText"));
  EXPECT_EQ(router->depth(), before) << "nobody to open";
}

}  // namespace
}  // namespace mrv
