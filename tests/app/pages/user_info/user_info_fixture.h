#pragma once

#include <QQmlContext>

#include "app/i18n/translator.h"
#include "app/models/friend.h"
#include "app/models/group.h"
#include "app/navigation/routes.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/invitation_detail/invitation_detail_fixture.h"
#include "app/pages/router/marovine_router.h"
#include "app/pages/router/page_map.h"
#include "app/pages/user_info/user_info_logic.h"
#include "app/services/direct_chat_service.h"
#include "app/services/user_service.h"
#include "backend/steps/connection_steps.h"
#include "backend/steps/explore_steps.h"
#include "backend/steps/social_steps.h"

namespace mrv::test {

// A page as its route builds it, alone in a harness with the overlay host over it.
inline std::unique_ptr<QmlHarness> routePageHarness(const PageRoute& route,
                                                    QQmlNetworkAccessManagerFactory* network) {
  const RoutePage page = PageMap().build(route);
  auto harness = std::make_unique<QmlHarness>(QSize(430, 880));
  if (network) harness->engine().setNetworkAccessManagerFactory(network);
  harness->engine().rootContext()->setContextProperty(QStringLiteral("routeProperties"),
                                                      page.properties);
  EXPECT_TRUE(harness->loadData(QStringLiteral(R"(
import QtQuick
import Marovine
Rectangle {
    width: 430; height: 880
    color: Theme.pageBackground
    Loader {
        anchors.fill: parent
        Component.onCompleted: setSource("%1", routeProperties)
    }
    OverlayHost { anchors.fill: parent; animated: false }
}
)")
                                    .arg(page.source.toString())
                                    .toUtf8()))
      << harness->errors().toStdString();
  harness->waitForFrame();
  return harness;
}

// The host (verified) and its circle on one backend file, signed in for real through the access
// rules: bob is the host's friend, carol follows the host, dan is bob's friend (a stranger to the
// host with a friend in common) and eve knows nobody. The host has a group holding bob and one
// holding nobody, and activities for every audience.
class UserInfoTest : public InvitationDetailTest {
 protected:
  void SetUp() override {
    InvitationDetailTest::SetUp();
    backend::registerExploreSteps(*functionHost);
    backend::registerSocialSteps(*functionHost);
    backend::registerConnectionSteps(*functionHost);
    for (const char* name : {"dan", "eve"}) {
      const QString who = QString::fromLatin1(name);
      uids.insert(
          who, run(auth->createUserWithEmailAndPassword(who + "@example.com", kPassword)).user.uid);
      run(backendStore.doc("users/" + uids[who])
              .set(models::toFirestore(models::Person{.uid = uids[who], .username = who})));
    }
    run(auth->signOut());
    befriend("host", "bob");
    befriend("bob", "dan");
    follow("carol", "host");
    addGroup("gBob", "host", {uid("bob")});
    addGroup("gNobody", "host", {});
  }
  void TearDown() override {
    harness.reset();
    for (const QString& tag : std::as_const(tags))
      ServiceRegistry::instance().remove<UserInfoLogic>(tag);
    tags.clear();
    ServiceRegistry::instance().remove<DirectChatService>(QString(), true);
    ServiceRegistry::instance().remove<MarovineRouter>(QString(), true);
    if (users) {
      run(users->settled());
      ServiceRegistry::instance().remove<UserService>(QString(), true);
    }
    users.reset();
    InvitationDetailTest::TearDown();
  }

  void befriend(const char* a, const char* b) {
    const QString x = uid(a), y = uid(b);
    run(backendStore.doc("friends/" + models::Friend::mutualFriendDocId(x, y))
            .set(models::toFirestore(
                models::Friend{.users = {std::min(x, y), std::max(x, y)},
                               .createdAt = platform::store::DateTime::now(true)})));
  }
  void follow(const char* follower, const char* followee) {
    const QString x = uid(follower), y = uid(followee);
    run(backendStore.doc("friends/" + models::Friend::followDocId(x, y))
            .set(models::toFirestore(
                models::Friend{.users = {x, y},
                               .createdAt = platform::store::DateTime::now(true),
                               .friendshipKind = models::FriendshipKind::follow})));
  }
  void addGroup(const QString& id, const char* owner, const QStringList& members) {
    run(backendStore.doc("groups/" + id)
            .set(models::toFirestore(
                models::Group{.uid = uid(owner),
                              .name = id,
                              .users = members,
                              .createdAt = platform::store::DateTime::now(true)})));
  }

  // Signs `viewer` in (none: signed out) with the app's member service, as the app has it.
  void viewAs(const char* viewer) {
    if (users) {
      run(users->settled());
      ServiceRegistry::instance().remove<UserService>(QString(), true);
      users.reset();
    }
    signInAs(viewer);
    if (!viewer) return;
    users = std::make_shared<UserService>(auth);
    ServiceRegistry::instance().put(users);
    run(users->login());
  }

  struct Opening {
    std::optional<QString> invitationId;
    std::optional<bool> fromScanner;
  };
  // The profile of `member` as `viewer` opens it, its controller registered (and started) under
  // the page's tag; done once its reads have answered.
  UserInfoLogic& open(const char* viewer, const char* member, Opening opening = {}) {
    viewAs(viewer);
    const QString memberUid = uid(member);
    const QString tag =
        UserInfoLogic::tagFor(memberUid, opening.fromScanner, std::nullopt, opening.invitationId);
    // Another viewer's page with the same arguments is another page: the one before goes first.
    ServiceRegistry::instance().remove<UserInfoLogic>(tag);
    auto made = std::make_shared<UserInfoLogic>(memberUid, opening.invitationId, std::nullopt,
                                                opening.fromScanner,
                                                UserInfoLogic::Dependencies::fromApp());
    UserInfoLogic& logic = ServiceRegistry::instance().put(made, PutOptions{.tag = tag});
    tags.append(tag);
    EXPECT_TRUE(waitFor([&] {
      return logic.idle() && logic.status() != "loading" && logic.invitationsStatus() != "loading";
    }));
    return logic;
  }
  static QStringList invitationIds(const UserInfoLogic& logic) {
    QStringList out;
    for (const QVariant& row : logic.invitations()) out.append(row.toMap().value("id").toString());
    return out;
  }

  // The app as its window shows it: the router's stack with the overlay host over it, the router
  // registered for the screens that navigate, and the direct-room opener the app wires.
  MarovineRouter& showApp(const PageRoute& first) {
    auto session = std::make_shared<FakeGuardSession>();
    session->signInComplete();
    MarovineRouter& router =
        ServiceRegistry::instance().put(std::make_shared<MarovineRouter>(session));
    ServiceRegistry::instance().put(
        std::make_shared<DirectChatService>(RoomOpenerDependencies::fromApp()));
    router.replaceAll({first});
    harness = std::make_unique<QmlHarness>(QSize(430, 880));
    harness->engine().setNetworkAccessManagerFactory(&network);
    harness->engine().rootContext()->setContextProperty(QStringLiteral("appRouter"), &router);
    EXPECT_TRUE(harness->loadData(R"(
import QtQuick
import Marovine
Rectangle {
    width: 430; height: 880
    color: Theme.pageBackground
    RouterView { anchors.fill: parent; router: appRouter }
    OverlayHost { anchors.fill: parent; animated: false }
}
)")) << harness->errors().toStdString();
    harness->waitForFrame();
    return router;
  }
  // The profile page alone, as the route builds it, with the overlay host over it.
  void showProfile(const UserInfoRoute& route) {
    harness.reset();
    harness = routePageHarness(route, &network);
  }
  // Pages below the top one stay alive: of several items of one name, the one on screen.
  QQuickItem* find(const QString& name) const {
    if (!harness) return nullptr;
    QList<QQuickItem*> found;
    collect(harness->root(), name, found);
    for (QQuickItem* item : std::as_const(found))
      if (item->isVisible()) return item;
    return found.isEmpty() ? nullptr : found.first();
  }
  static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    if (!item) return;
    if (item->objectName() == name) found.append(item);
    for (QQuickItem* child : item->childItems()) collect(child, name, found);
  }
  bool shown(const QString& name) {
    QQuickItem* item = find(name);
    return item && item->isVisible();
  }
  UserInfoLogic* shownLogic() {
    QQuickItem* view = find(QStringLiteral("userInfoView"));
    return view && view->isVisible() ? view->property("logic").value<UserInfoLogic*>() : nullptr;
  }

  std::shared_ptr<UserService> users;
  QStringList tags;
};

}  // namespace mrv::test
