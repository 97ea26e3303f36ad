#include "backend/steps/share_link_steps.h"

#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/helper_process.h"
#include "backend/store_fixture.h"
#include "engine/short_token.h"
#include "platform/caller_identity.h"
#include "platform/functions/callable_functions.h"

namespace mrv::backend::test {
namespace {

using platform::functions::CallableFunctions;

// Activities called by name, and the share-name step called through the function host as a
// signed-in member.
class ShareLinkStepsTest : public StoreTest {
 protected:
  ShareLinkStepsTest() {
    registerShareLinkSteps(*host);
    identity->set(enrolMember(workspace.backendFile(), QStringLiteral("ann")));
  }
  void activity(const QString& id, const QString& name) {
    run(store.doc(QStringLiteral("activities/") + id).set({{"uid", "host"}, {"name", name}}));
  }
  QString slugOf(const QString& id) {
    return run(functions.call(QStringLiteral("ensureActivityShareSlug"),
                              QVariantMap{{"activity_id", id}}))
        .toMap()
        .value(QStringLiteral("slug"))
        .toString();
  }

  std::shared_ptr<platform::FixedCallerIdentity> identity =
      std::make_shared<platform::FixedCallerIdentity>();
  std::shared_ptr<FunctionHost> host = std::make_shared<FunctionHost>(
      store, nullptr, std::make_shared<EmbeddedAuth>(workspace.backendFile()));
  CallableFunctions functions{host, identity};
};

TEST_F(ShareLinkStepsTest, NamesBecomeReadableSlugs) {
  const struct {
    const char* name;
    const char* slug;
  } cases[] = {
      {"Coffee & Walk", "coffee-walk"},
      {"\u5496\u5561", "gpigv5"},
      {"\uD55C", "1658"},
      {"Caf\u00e9", "caf"},
      {"\U0001F389 Party", "party"},
      {"  Sunday_run / 10k \u2014 easy  ", "sunday-run-10k-easy"},
      {"--x--", "x"},
      {"!!!", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(slugifyName(QString::fromUtf8(c.name)), QString::fromUtf8(c.slug)) << c.name;
  const QString sixty(60, QLatin1Char('a'));
  EXPECT_EQ(slugifyName(sixty), QString(48, QLatin1Char('a')));
  EXPECT_EQ(slugifyName(QString(47, QLatin1Char('a')) + QStringLiteral(" bc")),
            QString(47, QLatin1Char('a')));
}

TEST_F(ShareLinkStepsTest, TheFirstFreeChoiceIsReservedOnceAndKept) {
  activity(QStringLiteral("a1"), QStringLiteral("Coffee & Walk"));
  activity(QStringLiteral("a2"), QStringLiteral("Coffee  Walk"));
  activity(QStringLiteral("a3"), QStringLiteral("coffee walk"));
  activity(QStringLiteral("a4"), QStringLiteral("Go"));
  run(store.doc("activities_web/a1").set({{"uid", "host"}}));
  EXPECT_EQ(slugOf(QStringLiteral("a1")), QStringLiteral("coffee-walk"));
  EXPECT_EQ(run(store.doc("activities_web/a1").get()).data().value("share_slug"),
            Value("coffee-walk"));
  EXPECT_EQ(slugOf(QStringLiteral("a2")), QStringLiteral("coffee-walk-") + shortToken("a2"));
  // The third choice: the name with a3's token is free, so it is taken before the token alone.
  EXPECT_EQ(slugOf(QStringLiteral("a3")), QStringLiteral("coffee-walk-") + shortToken("a3"));
  EXPECT_EQ(slugOf(QStringLiteral("a4")), QStringLiteral("a-") + shortToken("a4"));
  // Asked again, later, by anyone: the same name, even after the activity was renamed.
  activity(QStringLiteral("a1"), QStringLiteral("Tea"));
  run(store.doc("activities/a1").set({{"share_slug", " coffee-walk "}}, {.merge = true}));
  EXPECT_EQ(slugOf(QStringLiteral("a1")), QStringLiteral("coffee-walk"));
  // A public copy written again without the name (unpublishing removed the old one) gets it back.
  run(store.doc("activities_web/a1").set({{"uid", "host"}}));
  EXPECT_EQ(slugOf(QStringLiteral("a1")), QStringLiteral("coffee-walk"));
  EXPECT_EQ(run(store.doc("activities_web/a1").get()).data().value("share_slug"),
            Value("coffee-walk"));

  // For an id that is none, or for no activity: refused, nothing reserved.
  EXPECT_EQ(errorOf(functions.call(QStringLiteral("ensureActivityShareSlug"),
                                   QVariantMap{{"activity_id", "../x"}})),
            QStringLiteral("invalid-argument"));
  EXPECT_EQ(errorOf(functions.call(QStringLiteral("ensureActivityShareSlug"),
                                   QVariantMap{{"activity_id", "nope"}})),
            QStringLiteral("not-found"));
  // A visitor may name only an activity published for the web (a1 has a public copy, a2 none).
  identity->set(platform::Caller{});
  EXPECT_EQ(slugOf(QStringLiteral("a1")), QStringLiteral("coffee-walk"));
  EXPECT_EQ(errorOf(functions.call(QStringLiteral("ensureActivityShareSlug"),
                                   QVariantMap{{"activity_id", "a2"}})),
            QStringLiteral("unauthenticated"));
  EXPECT_EQ(run(store.collection("activity_share_slugs").get()).size(), 4);
}

// Two apps name activities with the same name at the same time; the reservation and the name are
// one transaction, so no two activities end with one name.
TEST_F(ShareLinkStepsTest, TwoProcessesNeverGiveTwoActivitiesOneName) {
  QStringList left;
  QStringList right;
  for (int i = 0; i < 6; ++i) {
    left << QStringLiteral("l%1").arg(i);
    right << QStringLiteral("r%1").arg(i);
  }
  for (const QString& id : left + right) activity(id, QStringLiteral("Walk"));
  enrolMember(workspace.backendFile(), QStringLiteral("bob"));  // ann is enrolled already
  // Each app signs its member in there, on its own clock.
  Helper one(
      QStringList{QStringLiteral("slugs"), workspace.backendFile(), "ann@example.com", "secret-1"} +
      left);
  Helper two(
      QStringList{QStringLiteral("slugs"), workspace.backendFile(), "bob@example.com", "secret-1"} +
      right);
  ASSERT_TRUE(one.waitForExit());
  ASSERT_TRUE(two.waitForExit());
  QSet<QString> slugs;
  for (const QString& id : left + right) {
    const QString slug = run(store.doc(QStringLiteral("activities/") + id).get())
                             .data()
                             .value("share_slug")
                             .toString();
    EXPECT_FALSE(slug.isEmpty()) << id.toStdString();
    slugs.insert(slug);
  }
  EXPECT_EQ(slugs.size(), 12);
  EXPECT_TRUE(slugs.contains(QStringLiteral("walk")));
}

}  // namespace
}  // namespace mrv::backend::test
