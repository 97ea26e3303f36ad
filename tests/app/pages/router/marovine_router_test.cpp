/*
 * Drives MarovineRouter, a list model whose rows are the open pages, against a fake session whose
 * state decides what the route guards let through. The checks move from the fixed route list and
 * page map to stack changes, tasks that wait for a page to close, guard redirects and the tabs of
 * the root page. Router and test share one session object, so a test must set the session before
 * the navigation call that it should affect. The last test needs neither of them and asks a
 * PageMap directly for the source and properties of a page.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSet>
#include <QSignalSpy>

#include "app/navigation/routes.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/router/marovine_router.h"
#include "app/pages/router/route_guard.h"
#include "app/pages/router/tabs_router.h"
#include "engine/error.h"
#include "support/tasks.h"

namespace mrv {
namespace {

using test::FakeGuardSession;

// Keeps the given order, which for a stack runs from the bottom page to the top one.
QStringList names(std::initializer_list<const char*> list) {
  QStringList out;
  for (const char* name : list) out << QString::fromLatin1(name);
  return out;
}

models::Room sampleRoom() {
  models::Room room;
  room.id = QStringLiteral("room1");
  return room;
}

// The session is declared first because members are initialized in declaration order and the
// router takes the session. A fresh session is signed out, so tests that need a member call
// signInComplete() themselves.
class MarovineRouterTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeGuardSession> session = std::make_shared<FakeGuardSession>();
  MarovineRouter router{session};
};

// Compares by position, so moving a route or swapping two guards fails as much as dropping one.
// The expected list is a vector of pairs rather than a map because ProfileConnectionsRoute occurs
// twice in it.
TEST_F(MarovineRouterTest, TheRouteListHasEveryRouteWithItsGuardsAndEveryRouteFindsAPage) {
  const QStringList loggedIn{QStringLiteral("LoggedInGuard")};
  const QStringList guest{QStringLiteral("GuestGuard")};
  const QStringList profile{QStringLiteral("LoggedInGuard"), QStringLiteral("ProfileFilledGuard")};
  const std::vector<std::pair<const char*, QStringList>> expected = {
      {"VideoSplashRoute", {}},
      {"RootRoute", profile},
      {"LandingRoute", guest},
      {"PhoneAuthRoute", guest},
      {"VerificationCodeRoute", guest},
      {"EmailAuthRoute", guest},
      {"RegisterRoute", loggedIn},
      {"EmailVerificationRoute", loggedIn},
      {"BasicInformationRoute", loggedIn},
      {"UploadPhotoRoute", loggedIn},
      {"EditProfileRoute", profile},
      {"NotificationChatSettingsRoute", loggedIn},
      {"DebugNotificationRoute", loggedIn},
      {"SystemLanguageRoute", loggedIn},
      {"AccountSecurityRoute", loggedIn},
      {"ThemeModeRoute", loggedIn},
      {"StoreRoute", loggedIn},
      {"UserInfoRoute", loggedIn},
      {"ProfileConnectionsRoute", loggedIn},
      {"CommercialPresenceProfileRoute", loggedIn},
      {"PresenceFollowersRoute", loggedIn},
      {"ProfileConnectionsRoute", loggedIn},
      {"StoreGroupInfoRoute", loggedIn},
      {"AddFriendRoute", loggedIn},
      {"SearchStoreRoute", loggedIn},
      {"SearchFriendRoute", loggedIn},
      {"InboxRoute", loggedIn},
      {"ChatRoomRoute", loggedIn},
      {"FlagRoute", loggedIn},
      {"InvitationInfoRoute", {}},
      {"ExpertRoute", {QStringLiteral("LoggedInGuard"), QStringLiteral("StaffGuard")}},
      {"MarovineAIChatRoute", loggedIn},
      {"UserSupportRoute", loggedIn},
      {"ButlerServiceRoute", loggedIn},
      {"InvestorPortalRoute", loggedIn},
      {"FaceVerificationRoute", loggedIn},
      {"ActivityPreviewRoute", {}},
  };
  const std::vector<RouteConfig> routes = router.routes();
  // Must stop the test on a mismatch, since the loop below uses one index for both lists.
  ASSERT_EQ(routes.size(), expected.size());
  for (size_t i = 0; i < routes.size(); ++i) {
    EXPECT_EQ(routes[i].name, QString::fromLatin1(expected[i].first)) << i;
    QStringList guards;
    for (const auto& guard : routes[i].guards) guards << guard->name();
    EXPECT_EQ(guards, expected[i].second) << expected[i].first;
    // Exactly the first route may be marked initial.
    EXPECT_EQ(routes[i].initial, i == 0) << expected[i].first;
    EXPECT_TRUE(router.pageMap().contains(routes[i].name)) << expected[i].first;
  }

  const RouteConfig& root = routes[1];
  QStringList children;
  for (const RouteConfig& child : root.children) {
    // The asterisk marks the initial child, so a single list comparison checks both the order and
    // the starting tab: "ChatRoute*" must come second and no other name may carry the mark.
    children << child.name + (child.initial ? QStringLiteral("*") : QString());
    EXPECT_TRUE(child.guards.empty());
    EXPECT_TRUE(router.pageMap().contains(child.name)) << child.name.toStdString();
  }
  EXPECT_EQ(children, names({"ProfileRoute", "ChatRoute*", "ExploreRoute", "InvitationsRoute",
                             "StaysRoute", "FleaMarketRoute"}));
  // The tabs show the same routes, in the root view's index order.
  EXPECT_EQ(
      QSet<QString>(MarovineRouter::kRootTabs.begin(), MarovineRouter::kRootTabs.end()).size(), 6);
  // The six children have distinct names, so finding each of them among the six distinct tabs
  // makes both sets equal. The order is not compared, because it differs: ChatRoute is at index 1
  // among the children but at index 2 among the tabs.
  for (const RouteConfig& child : root.children)
    EXPECT_TRUE(MarovineRouter::kRootTabs.contains(child.name));

  EXPECT_TRUE(router.pageMap().contains(QStringLiteral("DebugNotificationRoute")));
}

// The fixture's router was built signed out and the second one after sign-in, yet both hold just
// the splash. With a single entry left, pop() returns false and leaves it in place, even when a
// result is passed.
TEST_F(MarovineRouterTest, StartsOnTheSplashWhateverTheAuthStateAndNeverPopsItsLastPage) {
  session->signInComplete();
  MarovineRouter signedIn(session);
  EXPECT_EQ(signedIn.stackNames(), names({"VideoSplashRoute"}));
  EXPECT_EQ(router.stackNames(), names({"VideoSplashRoute"}));
  EXPECT_FALSE(router.canPop());
  EXPECT_FALSE(router.pop(QStringLiteral("x")));
  EXPECT_EQ(router.depth(), 1);
}

TEST_F(MarovineRouterTest, PushReplacePopAndReplaceAllKeepTheModelInStep) {
  session->signInComplete();
  // The spies start after the splash row exists, so it is not counted. Two pushes and the replace
  // give three insertions, and the replace alone gives the one removal: a replaced page is
  // reported as a row removed and a row inserted, not as changed data.
  QSignalSpy inserted(&router, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&router, &QAbstractItemModel::rowsRemoved);

  EXPECT_TRUE(router.push(ThemeModeRoute()));
  EXPECT_TRUE(router.push(InboxRoute()));
  EXPECT_TRUE(router.replace(SystemLanguageRoute()));
  EXPECT_EQ(router.stackNames(),
            names({"VideoSplashRoute", "ThemeModeRoute", "SystemLanguageRoute"}));
  EXPECT_TRUE(router.canPop());
  EXPECT_EQ(inserted.size(), 3);
  EXPECT_EQ(removed.size(), 1);

  EXPECT_TRUE(router.pop());
  EXPECT_EQ(router.topRouteName(), QStringLiteral("ThemeModeRoute"));
  // Row 0 is the bottom of the stack, so the last row is the top page.
  const QModelIndex top = router.index(router.rowCount() - 1);
  EXPECT_EQ(top.data(MarovineRouter::PageSourceRole).toUrl().fileName(),
            QStringLiteral("ThemeModePage.qml"));

  // The list runs from bottom to top: ChatRoomRoute ends up as the visible page and RootRoute lies
  // beneath it. Both earlier entries, the splash and ThemeModeRoute, are gone.
  router.replaceAll({RootRoute(), ChatRoomRoute(sampleRoom(), QStringLiteral("m7"))});
  EXPECT_EQ(router.stackNames(), names({"RootRoute", "ChatRoomRoute"}));
  EXPECT_EQ(router.rowCount(), 2);
  EXPECT_EQ(router.routeAt(1).argsAs<ChatRoomRouteArgs>()->targetMessageId, QStringLiteral("m7"));
  // Every row has its own key, so the view never mixes up two pages of one route.
  EXPECT_NE(router.index(0).data(MarovineRouter::EntryKeyRole),
            router.index(1).data(MarovineRouter::EntryKeyRole));
}

// The wait belongs to one stack entry and ends when that entry leaves the stack, whichever call
// removes it. Only pop() can hand over a value; the other ways end the wait with an invalid
// QVariant.
TEST_F(MarovineRouterTest,
       PushAndAwaitCloseEndsWithThePopResultOrWithNoneWhenThePageGoesOtherwise) {
  session->signInComplete();
  QCoro::Task<QVariant> picked = router.pushAndAwaitClose(UserInfoRoute(QStringLiteral("u2")));
  EXPECT_EQ(router.topRouteName(), QStringLiteral("UserInfoRoute"));
  EXPECT_FALSE(picked.isReady());
  router.push(InboxRoute());
  router.pop();
  EXPECT_FALSE(picked.isReady());  // a page above it closed, not this one
  router.pop(QStringLiteral("friend added"));
  EXPECT_EQ(test::await(picked), QVariant(QStringLiteral("friend added")));

  QCoro::Task<QVariant> replaced = router.pushAndAwaitClose(InboxRoute());
  router.replace(AddFriendRoute());
  EXPECT_FALSE(test::await(replaced).isValid());

  QCoro::Task<QVariant> reset = router.pushAndAwaitClose(InboxRoute());
  router.replaceAll({RootRoute()});
  EXPECT_FALSE(test::await(reset).isValid());

  // Redirected by its guard: the route never opens and the wait ends at once.
  session->user.reset();
  // Only the new request meets the guards. RootRoute stays in the stack although the session is
  // now signed out, and LandingRoute is pushed above it in place of InboxRoute.
  QCoro::Task<QVariant> refused = router.pushAndAwaitClose(InboxRoute());
  EXPECT_FALSE(test::await(refused).isValid());
  EXPECT_EQ(router.stackNames(), names({"RootRoute", "LandingRoute"}));
}

TEST_F(MarovineRouterTest, AWaiterThatNavigatesWhenItsPageClosesSeesTheStackAlreadyChanged) {
  session->signInComplete();
  QStringList seen;
  // The router and the output list are parameters, not captures. Captures live in the lambda
  // object, a temporary that is gone after this statement, while the suspended coroutine still
  // needs both. The task runs at once up to its co_await, so ThemeModeRoute is already open when
  // pop() is called below.
  auto flow = [](MarovineRouter& r, QStringList& out) -> QCoro::Task<> {
    co_await r.pushAndAwaitClose(ThemeModeRoute());
    out = r.stackNames();
    r.push(InboxRoute());
  }(router, seen);
  router.pop();
  // Lets the flow run to its end, so that its own push has happened before the stack is checked.
  test::await(flow);
  EXPECT_EQ(seen, names({"VideoSplashRoute"}));
  EXPECT_EQ(router.stackNames(), names({"VideoSplashRoute", "InboxRoute"}));
}

// One row of the redirect table. The session function is applied only after stackBefore has been
// opened, and replaceAll chooses whether the asked route replaces the whole stack or is pushed on
// top of it.
struct RedirectCase {
  const char* name;
  std::function<void(FakeGuardSession&)> session;
  QStringList stackBefore;  // opened with everyone let through
  std::function<PageRoute()> asked;
  bool replaceAll;
  QStringList stackAfter;
};

// Each case runs in two phases on the same router: a complete member opens the starting stack,
// then the session is switched to the state under test and the route is asked for. The pages
// already open are not checked again.
TEST_F(MarovineRouterTest, ARedirectOpensItsTargetAndLeavesTheAskedRouteUnopened) {
  const auto signedOut = [](FakeGuardSession&) {};
  const auto complete = [](FakeGuardSession& s) { s.signInComplete(); };
  const RedirectCase cases[] = {
      {"member page, signed out: landing pushed", signedOut, names({"VideoSplashRoute"}),
       [] { return ThemeModeRoute(); }, false, names({"VideoSplashRoute", "LandingRoute"})},
      {"root at cold start, signed out", signedOut, names({"VideoSplashRoute"}),
       [] { return RootRoute(); }, true, names({"LandingRoute"})},
      {"root at cold start, record loading with the hint",
       [](FakeGuardSession& s) {
         // Only the user is set, without a member record. The hint alone decides this state: with
         // it RootRoute opens, and without it, in the next case, LandingRoute does.
         s.user = FakeGuardSession::verifiedUser();
         s.hint = true;
       },
       names({"VideoSplashRoute"}), [] { return RootRoute(); }, true, names({"RootRoute"})},
      {"root at cold start, record loading without the hint",
       [](FakeGuardSession& s) { s.user = FakeGuardSession::verifiedUser(); },
       names({"VideoSplashRoute"}), [] { return RootRoute(); }, true, names({"LandingRoute"})},
      {"root with a blank username",
       [](FakeGuardSession& s) {
         // Has to come first, because the next line dereferences the member.
         s.signInComplete();
         s.member->username.clear();
       },
       names({"VideoSplashRoute"}), [] { return RootRoute(); }, true,
       names({"BasicInformationRoute"})},
      {"profile editor without an e-mail: register goes through its own guard",
       [](FakeGuardSession& s) {
         // The user stays and only the e-mail goes, so the LoggedInGuard on RegisterRoute still
         // lets the redirect target open.
         s.signInComplete();
         s.user->email.reset();
       },
       names({"VideoSplashRoute", "RootRoute"}), [] { return EditProfileRoute(); }, false,
       names({"VideoSplashRoute", "RootRoute", "RegisterRoute"})},
      {"sign-in page for a known member: root replaces the top page", complete,
       names({"VideoSplashRoute", "InvitationInfoRoute"}), [] { return PhoneAuthRoute(); }, false,
       names({"VideoSplashRoute", "RootRoute"})},
      {"activity detail while signed out", signedOut, names({"VideoSplashRoute"}),
       [] { return InvitationInfoRoute(models::Activity()); }, false,
       names({"VideoSplashRoute", "InvitationInfoRoute"})},
  };
  for (const RedirectCase& c : cases) {
    *session = FakeGuardSession();
    // The reset above assigns into the shared object instead of pointing session at a new one,
    // because the router holds that same object and would not see a replacement.
    session->signInComplete();
    QList<PageRoute> before;
    for (const QString& name : c.stackBefore) {
      // InvitationInfoRoute is built with an activity to show; for the other starting pages the
      // bare name is enough.
      before << (name == QStringLiteral("InvitationInfoRoute")
                     ? PageRoute(InvitationInfoRoute(models::Activity()))
                     : PageRoute(name));
    }
    router.replaceAll(before);
    // A wrong starting stack would make the result below meaningless, so the test stops here.
    ASSERT_EQ(router.stackNames(), c.stackBefore) << c.name;

    *session = FakeGuardSession();
    c.session(*session);
    const PageRoute asked = c.asked();
    if (c.replaceAll) {
      router.replaceAll({asked});
    } else {
      router.push(asked);
    }
    EXPECT_EQ(router.stackNames(), c.stackAfter) << c.name;
  }
}

// A user without a member record is not treated as a member. PhoneAuthRoute sends a complete
// member to RootRoute, whereas here the session is signed out once and the landing page opens as
// asked.
TEST_F(MarovineRouterTest, GuestGuardOnLandingSignsOutAZombieAndShowsLanding) {
  session->user = FakeGuardSession::verifiedUser();
  EXPECT_TRUE(router.push(LandingRoute()));
  EXPECT_EQ(session->zombieSignOuts, 1);
  EXPECT_EQ(router.stackNames(), names({"VideoSplashRoute", "LandingRoute"}));
}

// ChatRoute has a page in the page map, but push() accepts only routes from the top level of the
// list, and ChatRoute is a child of RootRoute. The refusal leaves the stack as it was.
TEST_F(MarovineRouterTest, ARouteWithoutAnEntryInTheListDoesNotOpen) {
  session->signInComplete();
  EXPECT_FALSE(router.push(ChatRoute()));  // a tab, not a page of the stack
  EXPECT_EQ(router.depth(), 1);
}

TEST_F(MarovineRouterTest, TheRootTabsStartOnChatAndBuildEachTabOnceWhenFirstShown) {
  session->signInComplete();
  router.replaceAll({RootRoute()});
  TabsRouter* tabs = router.tabsAt(0);
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(router.index(0)
                .data(MarovineRouter::PagePropertiesRole)
                .toMap()
                .value(QStringLiteral("tabs"))
                .value<QObject*>(),
            tabs);
  EXPECT_EQ(tabs->rowCount(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(tabs->routeNameAt(i), MarovineRouter::kRootTabs[i]);
  EXPECT_EQ(tabs->activeIndex(), 2);
  EXPECT_EQ(tabs->activeRouteName(), QStringLiteral("ChatRoute"));
  // Lists the indexes of the tabs built so far, in ascending order.
  const auto built = [tabs] {
    QList<int> indexes;
    for (int i = 0; i < tabs->rowCount(); ++i) {
      if (tabs->isBuilt(i)) indexes << i;
    }
    return indexes;
  };
  EXPECT_EQ(built(), QList<int>{2});
  // A tab that has not been shown has no page source, so there is nothing for a view to load yet.
  EXPECT_FALSE(tabs->index(0).data(TabsRouter::PageSourceRole).isValid());

  QSignalSpy changed(tabs, &TabsRouter::activeIndexChanged);
  tabs->setActiveIndex(0);
  tabs->setActiveIndex(2);
  tabs->setActiveIndex(2);
  tabs->setActiveIndex(6);
  tabs->setActiveIndex(-1);
  // Of the five calls only 2 to 0 and 0 to 2 change anything. Repeating 2 is no change, and 6 and
  // -1 lie outside the valid range of 0 to 5 and are ignored.
  EXPECT_EQ(changed.size(), 2);
  EXPECT_EQ(built(), (QList<int>{0, 2}));
  EXPECT_EQ(tabs->index(0).data(TabsRouter::PageSourceRole).toUrl().fileName(),
            QStringLiteral("ExplorePage.qml"));
  EXPECT_EQ(tabs->fadeDuration(), 300);

  // Pages on top of the root keep its tabs alive; closing the root page ends them.
  router.push(InboxRoute());
  router.pop();
  EXPECT_EQ(router.tabsAt(0), tabs);
  // A QPointer turns null when its object is destroyed, whereas the raw pointer would dangle.
  QPointer<TabsRouter> watch(tabs);
  router.replaceAll({LandingRoute()});
  // No event loop runs here, so an object given to deleteLater() would live on until its
  // deferred-delete event is delivered; this call delivers it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull());
}

TEST(PageMapTest, PagesReceiveTheFieldsOfTheirRouteAndAWrongRecordIsRefused) {
  const PageMap map;
  // Reads the nested "arguments" map. Pages that take their fields as direct properties have no
  // such key and would give an empty map.
  const auto arguments = [&map](const PageRoute& route) {
    return map.build(route).properties.value(QStringLiteral("arguments")).toMap();
  };
  EXPECT_FALSE(
      arguments(ChatRoomRoute(sampleRoom())).value(QStringLiteral("targetMessageId")).isValid());
  const QVariantMap withTarget = arguments(ChatRoomRoute(sampleRoom(), QStringLiteral("m7")));
  EXPECT_EQ(withTarget.value(QStringLiteral("targetMessageId")), QStringLiteral("m7"));
  EXPECT_EQ(withTarget.value(QStringLiteral("room")).value<models::Room>().id,
            QStringLiteral("room1"));
  // The venue pages are built: they take their fields as properties of their own.
  const RoutePage venue = map.build(CommercialPresenceProfileRoute(QStringLiteral("v1"), true));
  EXPECT_TRUE(venue.source.toString().endsWith(QStringLiteral("VenueProfilePage.qml")));
  // Compares the whole map, so an extra property fails too. The second constructor argument, true,
  // does not reach the page.
  EXPECT_EQ(venue.properties, (QVariantMap{{QStringLiteral("presenceId"), QStringLiteral("v1")}}));
  EXPECT_EQ(
      map.build(StoreGroupInfoRoute(QStringLiteral("v1"), QStringLiteral("pr_v1"))).properties,
      (QVariantMap{{QStringLiteral("presenceId"), QStringLiteral("v1")},
                   {QStringLiteral("roomId"), QStringLiteral("pr_v1")}}));
  EXPECT_EQ(arguments(VerificationCodeRoute(QStringLiteral("+1"), QStringLiteral("vid"),
                                            QStringLiteral("a1b2")))
                .value(QStringLiteral("forceResendingToken")),
            QStringLiteral("a1b2"));

  EXPECT_EQ(map.build(SystemLanguageRoute()).source.fileName(),
            QStringLiteral("SystemLanguagePage.qml"));
  EXPECT_EQ(map.build(ExpertRoute()).source.fileName(), QStringLiteral("ExpertPage.qml"));

  // Three ways to be refused, each with an Error: a route that lacks its arguments, one that
  // carries the arguments of another route, and a name that the map does not know.
  EXPECT_THROW(map.build(PageRoute(QStringLiteral("ChatRoomRoute"))), Error);
  EXPECT_THROW(map.build(PageRoute(QStringLiteral("UserInfoRoute"), StoreGroupInfoRouteArgs{})),
               Error);
  EXPECT_THROW(map.build(PageRoute(QStringLiteral("NoSuchRoute"))), Error);
}

}  // namespace
}  // namespace mrv
