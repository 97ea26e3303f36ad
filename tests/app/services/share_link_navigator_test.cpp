/*
 * Opens share links and activity ids against a seeded SQLite store and checks which page lands on
 * the router, which toast is shown and which visits are reported. A link is parsed, its id or
 * share name is looked up in the store, and the result is pushed as a route or reported as a
 * toast. The fixture records toasts and visits through callbacks, and the link test pops an opened
 * page before it awaits the opener's result. The last test works without the fixture, as it needs
 * real accounts and a store that applies the access rules.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "app/models/activity.h"
#include "app/navigation/routes.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/share_entries.h"
#include "app/services/share_link_navigator.h"
#include "app/services/web_deeplink_service.h"
#include "app/utils/share_link_config.h"
#include "backend/access_rules.h"
#include "backend/embedded_auth.h"
#include "backend/sqlite_backend.h"
#include "engine/fake_clock.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/auth/auth_caller_identity.h"
#include "platform/store/document_store.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv {
namespace {

using namespace platform::store;

// The extra fields are laid over the defaults and replace those of the same name, so an empty host
// with {"uid", me} gives a document hosted by me.
MapValue activityDocument(const char* host, MapValue extra = {}) {
  MapValue data{{"uid", host}, {"name", "Walk"},     {"created_at", Timestamp{1'700'000'000, 0}},
                {"age", 30},   {"gender", "female"}, {"languages", Value::array({"English"})}};
  for (const auto& [key, value] : extra) data.insert(key, value);
  return data;
}

// A store with members and activities, a router with a signed-in member, and the toasts and
// visit reports written down.
class ShareLinkNavigatorTest : public ::testing::Test, protected test::TaskHelpers {
 protected:
  // Activities live in two collections, and the seeds cover both: act9 is in "activities", act7 is
  // in "activities_web" with a share name, and act5 is deleted in "activities_web" but live in
  // "activities".
  void SetUp() override {
    session->signInComplete(QStringLiteral("me"));
    put("users/u_alice", {{"uid", "u_alice"}, {"public_id", "Alice_01"}});
    put("activities/act9", activityDocument("host1"));
    put("activities_web/act7", activityDocument("host2", {{"share_slug", "coffee-walk"}}));
    put("activities_web/act5", activityDocument("host3", {{"deleted_at", Timestamp{1, 0}}}));
    put("activities/act5", activityDocument("host3"));
  }

  void put(const char* path, const MapValue& data) {
    run(store->doc(QString::fromLatin1(path)).set(data));
  }

  // The callbacks capture the fixture and the router is passed by address, so an opening must not
  // be used after the test has ended.
  ShareLinkOpening opening() {
    return {.store = store,
            .router = &router,
            .toast = [this](const QString& key) { toasts.append(key); },
            .reportVisit = [this](const QUrl& uri) { visits.append(uri); }};
  }

  test::TempWorkspace workspace;
  std::shared_ptr<DocumentStore> store = std::make_shared<DocumentStore>(
      std::make_shared<backend::SqliteBackend>(workspace.backendFile()));
  std::shared_ptr<test::FakeGuardSession> session = std::make_shared<test::FakeGuardSession>();
  MarovineRouter router{session};
  QStringList toasts;
  QList<QUrl> visits;
};

TEST_F(ShareLinkNavigatorTest, OwnLinksOpenTheirPageAndOthersAreLeftToTheExternalOpener) {
  // For a member page the arguments read "uid invitation flags", with "-" for no invitation:
  // "host1 act9 web" is activity act9 of host1, opened from the web. For a venue they are just its
  // id.
  struct Case {
    const char* link;
    bool handled;
    const char* route;  // the page opened on top, or "" for none
    const char* args;   // its arguments
    const char* toast;
  };
  // The first four are left alone: another host, an unknown path, a host that merely begins with
  // the app's, and another scheme. In "/p/shop1/a/act9" the activity wins over the venue, and act5
  // opens from its live copy although the other is deleted. "?id=" is read as an activity, so a
  // member's public id is not found there. Ids are checked after decoding: "a%2Fb" becomes "a/b"
  // and "%2E%2E" becomes "..", and both are refused before a lookup.
  const Case cases[] = {
      {"https://example.org/u/Alice_01", false, "", "", ""},
      {"https://marovine.app/about", false, "", "", ""},
      {"https://marovine.app.evil.example/u/Alice_01", false, "", "", ""},
      {"marovine://marovine.app/u/Alice_01", false, "", "", ""},
      {"https://marovine.app/pl/ChIJ9", true, "CommercialPresenceProfileRoute",
       "google_place_ChIJ9", ""},
      {"https://marovine.app/?commercial=shop1", true, "CommercialPresenceProfileRoute", "shop1",
       ""},
      {"https://marovine.app/p/shop1/a/act9?s=pc", true, "UserInfoRoute", "host1 act9 web", ""},
      {"https://marovine.app/#/a/coffee-walk?s=a", true, "UserInfoRoute", "host2 act7 web", ""},
      {"https://marovine.app/a/act5", true, "UserInfoRoute", "host3 act5 web", ""},
      {"https://marovine.app/?id=Alice_01", true, "", "", "activityNotExists"},
      {"https://marovine.app/a/..%2F..%2Fusers%2Fu_alice", true, "", "", "shareLinkInvalid"},
      {"https://marovine.app/?commercial=%2F..%2Fx", true, "", "", "shareLinkInvalid"},
      {"https://marovine.app/p/%2E%2E", true, "", "", "shareLinkInvalid"},
      {"https://marovine.app/u/a%2Fb", true, "", "", "shareLinkInvalid"},
      {"https://www.marovine.app/u/Alice_01?s=sp&m=qr", true, "UserInfoRoute", "u_alice - scanner",
       ""},
      {"https://marovine.app/u/Nobody", true, "", "", "searchIdNotFound"},
  };
  for (const Case& c : cases) {
    toasts.clear();
    visits.clear();
    const int depth = router.depth();
    // The task is held and not awaited yet, because the page it opens has to be inspected and
    // popped first.
    auto task = openShareLinkInApp(QString::fromLatin1(c.link), opening());
    QString opened;
    if (*c.route) {
      // Waiting this way keeps the event loop running, so the lookup behind the link can finish
      // and push its page.
      ASSERT_TRUE(QTest::qWaitFor([&] { return router.depth() > depth; })) << c.link;
      const PageRoute& top = router.routeAt(router.depth() - 1);
      opened = top.name();
      if (const auto* user = top.argsAs<UserInfoRouteArgs>()) {
        // Activity links set the web flag, and "m=qr" on a profile link sets the scanner flag;
        // with neither, the text ends in a space.
        const QString flags =
            QString::fromLatin1(user->fromWeb.value_or(false) ? "web" : "") +
            QString::fromLatin1(user->fromScanner.value_or(false) ? "scanner" : "");
        EXPECT_EQ(user->uid + QLatin1Char(' ') + user->invitationId.value_or(QStringLiteral("-")) +
                      QLatin1Char(' ') + flags,
                  QString::fromLatin1(c.args))
            << c.link;
      } else if (const auto* venue = top.argsAs<CommercialPresenceProfileRouteArgs>()) {
        EXPECT_EQ(venue->presenceId, QString::fromLatin1(c.args)) << c.link;
      }
      EXPECT_EQ(opened, QString::fromLatin1(c.route)) << c.link;
      router.pop();
    }
    EXPECT_EQ(test::await(std::move(task)), c.handled) << c.link;
    // Where no page was expected, this also shows that nothing was pushed.
    EXPECT_EQ(router.depth(), depth) << c.link;
    // Joining the toasts catches extra ones as well: two would read "a,b" and match no single key.
    EXPECT_EQ(toasts.join(u','), QString::fromLatin1(c.toast)) << c.link;
    // A link the app handles is reported once, even when it is invalid or leads to nothing.
    EXPECT_EQ(visits.size(), c.handled ? 1 : 0) << c.link;
  }
  // The loop above left these marks. They are kept under the uid and the activity id, not under
  // the public id or share name in the link, and the failed lookup of "Nobody" left none.
  EXPECT_TRUE(ProfileShareEntry::isFrom(QStringLiteral(" u_alice ")));
  EXPECT_TRUE(ActivityShareEntry::isFrom(QStringLiteral("act7")));
  EXPECT_FALSE(ProfileShareEntry::isFrom(QStringLiteral("Nobody")));
}

// A notice or a pushed answer names an activity by id: only a live one opens its detail page.
TEST_F(ShareLinkNavigatorTest, AnActivityIdFromOutsideOpensOnlyALiveActivitysDetailPage) {
  // This activity is deleted and, unlike act5, has no live copy in the other collection.
  put("activities/act3", activityDocument("host1", {{"deleted_at", Timestamp{2, 0}}}));
  const struct {
    const char* id;
    bool opens;
  } cases[] = {
      {"act9", true},       // live
      {" act9 ", true},     // spaces around an id from a payload
      {"act3", false},      // deleted
      {"missing", false},   // never existed
      {"../users", false},  // no document id: never reaches the store as a path
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Going back to the root page keeps the page opened by an earlier case from passing for the
    // result of this one.
    router.replaceAll({RootRoute()});
    EXPECT_EQ(run(openInvitationInfoById(QString::fromUtf8(c.id), store, &router)), c.opens);
    EXPECT_EQ(router.topRouteName(), c.opens ? QLatin1String(InvitationInfoRoute::kName)
                                             : QLatin1String(RootRoute::kName));
  }
}

TEST_F(ShareLinkNavigatorTest, ActivityDataIsNormalisedFromItsOlderSpellings) {
  // With the clock held, a creation time filled in from "now" has a known value to compare with.
  FakeClock fake;
  ClockOverride useFake(fake);
  const Timestamp started{1'800'000'000, 0};
  const Timestamp created{1'700'000'000, 0};
  struct Case {
    MapValue data;
    Value startedAt;
    Value createdAt;
  };
  // In the first case the newer spelling wins over "startedAt", and the missing creation time is
  // taken from the start time. The last case has neither time, so creation falls back to the clock
  // and the start stays null.
  const Case cases[] = {
      {{{"started_at", started}, {"startedAt", Timestamp{5, 0}}}, started, started},
      {{{"createdAt", created}}, Value(), created},
      {{{"created_at", Value()}, {"createdAt", created}},
       Value(),
       Timestamp::fromMicros(FakeClock::kDefaultStartMicros)},
      {{}, Value(), Timestamp::fromMicros(FakeClock::kDefaultStartMicros)},
  };
  for (const Case& c : cases) {
    const MapValue normalised = normalizeActivityFirestoreData(c.data);
    EXPECT_EQ(normalised.value(QStringLiteral("started_at")), c.startedAt);
    // A stored null is not replaced by the older spelling; the creation time is then filled.
    EXPECT_EQ(normalised.value(QStringLiteral("created_at")), c.createdAt);
  }
  EXPECT_EQ(normalizeActivityFirestoreData({{"maxParticipants", 4}})
                .value(QStringLiteral("max_participants")),
            Value(4));
}

// A link by share name, followed by a member through its own connection under the backend's rules:
// the activity is looked for among those the member may read, so the lookup is never refused.
TEST(ShareSlugLookupTest, AMemberFindsByShareNameTheActivitiesItHostsOrJoins) {
  test::TempWorkspace workspace;
  backend::Accounts::Options cheap;
  // Several passwords are hashed in this test, and the minimal cost keeps that quick.
  cheap.hashCost = backend::PasswordHashCost::Minimal;
  auto accounts = std::make_shared<backend::EmbeddedAuth>(workspace.backendFile(), cheap);
  auto auth = std::make_shared<platform::auth::Auth>(
      accounts, workspace.profileDir(QStringLiteral("p")) + QStringLiteral("/auth_session"));
  test::await(auth->ready());
  // Creating an account also signs it in, so the order of the three calls below matters: the last
  // one made is the first reader.
  const auto account = [&](const char* email) {
    return test::await(auth->createUserWithEmailAndPassword(QString::fromLatin1(email),
                                                            QStringLiteral("secret-pass-1")))
        .user.uid;
  };
  const QString other = account("other@example.com");
  const QString guest = account("guest@example.com");
  const QString me = account("me@example.com");  // signed in from here on
  // This store has neither a caller nor rules, so it can write documents for any host. The one
  // made further down opens the same file with both.
  DocumentStore admin(std::make_shared<backend::SqliteBackend>(workspace.backendFile()));
  const auto put = [&](const QString& path, MapValue data) {
    test::await(admin.doc(path).set(data));
  };
  // Neither has a public copy: the host unpublished them.
  put("activities/mine", activityDocument("", {{"uid", me}, {"share_slug", "sunset-run 🌅"}}));
  // The guest is a participant and "me" is not, which is what the two lookups of "night-walk" tell
  // apart.
  put("activities/joined", activityDocument("", {{"uid", other},
                                                 {"share_slug", "night-walk"},
                                                 {"participants", Value::array({other, guest})}}));
  put("activities/theirs", activityDocument("", {{"uid", other}, {"share_slug", "secret-run"}}));
  PluginRegistry::instance().clear();
  // The caller identity below is made without an auth argument, so the auth client has to be in
  // the registry by then.
  PluginRegistry::instance().registrar(QStringLiteral("auth")).provide(auth);
  auto store = std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
      workspace.backendFile(), std::make_shared<platform::auth::AuthCallerIdentity>(),
      backend::AccessRules::builtIn()));
  // Gives the id of the activity found, or "none" when the lookup comes back empty.
  const auto found = [&](const char* slug) {
    const auto activity = test::await(fetchActivityByIdForWeb(QString::fromUtf8(slug), store));
    return activity ? activity->id.value_or(QString()) : QStringLiteral("none");
  };
  EXPECT_EQ(found("sunset-run 🌅"), "mine");
  EXPECT_EQ(found("secret-run"), "none");
  EXPECT_EQ(found("night-walk"), "none");
  // Signing in as someone else changes what the same store returns; it does not have to be opened
  // again.
  test::await(auth->signInWithEmailAndPassword(QStringLiteral("guest@example.com"),
                                               QStringLiteral("secret-pass-1")));
  EXPECT_EQ(found("night-walk"), "joined");
  EXPECT_EQ(found("sunset-run 🌅"), "none");
  // The registry is shared by the whole process, so this test's auth client is taken out before
  // its workspace goes away.
  PluginRegistry::instance().clear();
}

}  // namespace
}  // namespace mrv
