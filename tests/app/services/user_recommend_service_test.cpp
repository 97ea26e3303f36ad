/*
 * Runs the friend suggestions against real backend steps on a temporary store and checks which
 * result is kept, for whom and for how long. The service calls through CallableFunctions into a
 * wrapper that can be switched to fail, and from there into the function host. A fresh result is
 * held in memory under its member, and a copy in the preferences serves a later run. The tests
 * switch members by changing signedIn, which the service reads through a lambda.
 */
#include <gtest/gtest.h>

#include "app/services/user_recommend_service.h"
#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/steps/people_steps.h"
#include "backend/store_fixture.h"
#include "engine/error.h"
#include "platform/caller_identity.h"
#include "platform/functions/callable_functions.h"
#include "platform/prefs/file_preferences.h"

namespace mrv::test {
namespace {

using namespace platform::store;

class UserRecommendServiceTest : public backend::test::StoreTest {
 protected:
  // Sets up a chain of friendships: me with f1, and f1 with a. The only person two steps away is
  // a, reached through f1 alone, so a is the one suggestion, with a mutual count of 1.
  UserRecommendServiceTest() : me(backend::test::enrolMember(workspace.backendFile(), "me")) {
    WriteBatch batch = store.batch();
    batch.set(store.doc("users/" + me.uid), {{"uid", me.uid}, {"username", "Me"}});
    batch.set(store.doc("users/f1"), {{"uid", "f1"}, {"username", "F1"}});
    batch.set(store.doc("users/a"), {{"uid", "a"}, {"username", "A"}});
    batch.set(store.doc("friends/" + me.uid + "-f1"),
              {{"users", Value::array({me.uid, "f1"})}, {"friendship_kind", "friend"}});
    batch.set(store.doc("friends/a-f1"),
              {{"users", Value::array({"a", "f1"})}, {"friendship_kind", "friend"}});
    run(batch.commit());
    auto host = std::make_shared<backend::FunctionHost>(
        store, nullptr, std::make_shared<backend::EmbeddedAuth>(workspace.backendFile()));
    backend::registerPeopleSteps(*host);
    steps = std::make_shared<Flaky>(host);
    functions = std::make_shared<platform::functions::CallableFunctions>(
        steps, std::make_shared<platform::FixedCallerIdentity>(me));
  }

  // The backend's steps, or a failure while `down` is set.
  struct Flaky : platform::functions::FunctionsBackend {
    explicit Flaky(std::shared_ptr<platform::functions::FunctionsBackend> inner)
        : inner(std::move(inner)) {}
    QCoro::Task<QByteArray> invoke(platform::Caller caller, QString name,
                                   QByteArray payload) override {
      // Thrown inside the coroutine, the error reaches the caller when it awaits the call, as a
      // failure of the inner backend would.
      if (down) throw Error(errc::kUnavailable, QStringLiteral("backend down"));
      auto call = inner->invoke(std::move(caller), std::move(name), std::move(payload));
      co_return co_await std::move(call);
    }
    std::shared_ptr<platform::functions::FunctionsBackend> inner;
    bool down = false;
  };
  std::shared_ptr<Flaky> steps;

  platform::Caller me;
  std::shared_ptr<platform::functions::CallableFunctions> functions;
  // No value means signed out.
  std::optional<QString> signedIn;
};

TEST_F(UserRecommendServiceTest, KeepsTheLastResultForItsMemberOnly) {
  const auto prefs = std::make_shared<platform::FilePreferences>(workspace.path("prefs.json"));
  UserRecommendService service(
      {.functions = functions, .signedInUid = [this] { return signedIn; }, .prefs = prefs});
  EXPECT_TRUE(run(service.loadSuggested()).hits.isEmpty());  // signed out
  EXPECT_FALSE(service.cachedFor(me.uid).has_value());

  signedIn = me.uid;
  const auto load = run(service.loadSuggested());
  ASSERT_EQ(load.hits.size(), 1);
  EXPECT_EQ(load.hits.first().uid, "a");
  EXPECT_EQ(load.hits.first().mutualCount, 1);
  EXPECT_EQ(load.friendUids, QStringList({"f1"}));

  signedIn.reset();
  // Loading while signed out gives an empty result but does not overwrite the one held for me, as
  // the next lines check.
  EXPECT_TRUE(run(service.loadSuggested()).hits.isEmpty());
  ASSERT_TRUE(service.cachedFor(me.uid).has_value());
  EXPECT_EQ(service.cachedFor(me.uid)->hits.first().username, "A");
  EXPECT_FALSE(service.cachedFor("someone-else").has_value());

  // A failed step fails the load, so that what is shown stays, and keeps the last result.
  signedIn = me.uid;
  steps->down = true;
  EXPECT_THROW(run(service.loadSuggested()), Error);
  ASSERT_TRUE(service.cachedFor(me.uid).has_value());
  EXPECT_EQ(service.cachedFor(me.uid)->hits.size(), 1);

  // The next run has nothing in memory, but the device kept the member's last answer.
  UserRecommendService nextRun(
      {.functions = functions, .signedInUid = [this] { return signedIn; }, .prefs = prefs});
  EXPECT_FALSE(nextRun.cachedFor(me.uid).has_value());
  // The Cache source reads the copy that the first service left in the shared preferences file. It
  // must not count as fresh, so cachedFor stays empty afterwards.
  const auto kept = run(nextRun.loadSuggested(UserRecommendService::Source::Cache));
  ASSERT_EQ(kept.hits.size(), 1);
  EXPECT_EQ(kept.hits.first().username, "A");
  EXPECT_EQ(kept.friendUids, QStringList({"f1"}));
  EXPECT_FALSE(nextRun.cachedFor(me.uid).has_value()) << "the kept copy is not a fresh result";
  // The kept copy belongs to its member: another uid on the same device gets nothing from it.
  signedIn = QStringLiteral("someone-else");
  EXPECT_TRUE(run(nextRun.loadSuggested(UserRecommendService::Source::Cache)).hits.isEmpty());
}

}  // namespace
}  // namespace mrv::test
