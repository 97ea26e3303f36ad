/*
 * Calls the venue functions as a chosen caller and checks both their answers and what they leave
 * in the store. Documents are written straight through the fixture's store, then the steps are
 * registered on a host over that same store and called by name. Accounts live in the workspace's
 * backend file, and the auth object is built on that file too, so the token of a member enrolled
 * there can be verified. Refusals are compared as error codes, with an empty string for success.
 */
#include "backend/steps/venue_steps.h"

#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/store_fixture.h"
#include "platform/functions/callable_functions.h"

namespace mrv::backend::test {
namespace {

class VenueStepsTest : public StoreTest {
 protected:
  // Returns the error code of the call, empty when it succeeded. The task handed to errorOf is
  // used up and yields only the code, so a caller that wants the counts gets them from a second,
  // identical call. After a refusal answer keeps what it held.
  QString counts(const platform::Caller& caller, const QVariantList& ids,
                 QVariantMap* answer = nullptr) {
    auto host = std::make_shared<FunctionHost>(
        store, nullptr, std::make_shared<EmbeddedAuth>(workspace.backendFile()));
    registerVenueSteps(*host);
    platform::functions::CallableFunctions functions(
        host, std::make_shared<platform::FixedCallerIdentity>(caller));
    auto call = functions.call("venueScheduledCounts", QVariantMap{{"presence_ids", ids}});
    const QString code = errorOf(std::move(call));
    if (answer && code.isEmpty()) {
      *answer = run(functions.call("venueScheduledCounts", QVariantMap{{"presence_ids", ids}}))
                    .toMap()
                    .value("counts")
                    .toMap();
    }
    return code;
  }
};

TEST_F(VenueStepsTest, CountsScheduledInvitationsOncePerVenueForSignedInCallersOnly) {
  // v is listed twice and w is stored with spaces around it, yet this one invitation must add
  // exactly 1 to each.
  run(store.doc("activities/a")
          .set({{"presence_ids", Value::array({"v", "v", " w "})}, {"state", "scheduled"}}));
  // Scheduled and naming v, but with deleted_at set: if it counted, v would come out as 2.
  run(store.doc("activities/b")
          .set({{"presence_ids", Value::array({"v"})},
                {"state", "scheduled"},
                {"deleted_at", Timestamp{1, 0}}}));
  // Names w but is ongoing, so w stays at 1 as well.
  run(store.doc("activities/c").set({{"presence_ids", Value::array({"w"})}, {"state", "ongoing"}}));
  const auto member = enrolMember(workspace.backendFile(), "member");
  QVariantMap answer;
  // The whole map is compared: " w" is answered under the trimmed key "w", and "none", which no
  // invitation names, is absent rather than given as 0.
  EXPECT_EQ(counts(member, {"v", " w", "none"}, &answer), "");
  EXPECT_EQ(answer, (QVariantMap{{"v", 1}, {"w", 1}}));
  EXPECT_EQ(counts({}, {"v"}), "unauthenticated");
  // An unknown id is no error, as "none" showed, so these 31 are refused for their number alone.
  QVariantList many;
  for (int i = 0; i < 31; ++i) many.append(QString::number(i));
  EXPECT_EQ(counts(member, many), "invalid-argument");
}

// The venue's page is told which listed invitations may be the caller's to see, latest start
// first: its own, its friends', those open to strangers, and those of hosts who share a friend with
// it that let friends of friends see; never a stranger's for friends, nor one called off, deleted
// or hidden.
TEST_F(VenueStepsTest, VenueInvitationsNameWhatTheCallerMaySeeLatestStartFirst) {
  const auto me = enrolMember(workspace.backendFile(), "me");
  const auto pal = enrolMember(workspace.backendFile(), "pal");
  const auto far = enrolMember(workspace.backendFile(), "far");
  const auto odd = enrolMember(workspace.backendFile(), "odd");
  // The document id joins the two uids with the smaller first, so either order of arguments names
  // the same friendship. The uids come from enrolment, so which is smaller is not known
  // beforehand.
  const auto friends = [&](const QString& a, const QString& b) {
    run(store.doc("friends/" + (a < b ? a + "-" + b : b + "-" + a))
            .set({{"users", Value::array({a, b})}, {"friendship_kind", "friend"}}));
  };
  // me and far share pal without being friends, and odd knows nobody. That gives one host for each
  // relation to me: oneself, a friend, a friend's friend and a stranger.
  friends(me.uid, pal.uid);
  friends(pal.uid, far.uid);
  // Each invitation is at the same venue and differs in host, state, start and flags. The extra
  // fields go in last, so one named like a base field would replace it.
  const auto invitation = [&](const char* id, const QString& host, const char* state, qint64 start,
                              MapValue extra = {}) {
    MapValue d{{"uid", host},
               {"state", state},
               {"presence_ids", Value::array({"cafe"})},
               {"started_at", Timestamp{start, 0}}};
    for (const auto& [key, value] : extra) d.insert(key, value);
    run(store.doc(QStringLiteral("activities/") + id).set(d));
  };
  // The starts are written as 100, 300, 200 and 50, so the expected order (300, 200, 100, 50)
  // cannot come from the order of writing.
  invitation("mine", me.uid, "scheduled", 100);
  invitation("pals", pal.uid, "ongoing", 300);
  invitation("open", odd.uid, "rescheduled", 200, {{"allow_strangers_to_see", true}});
  invitation("fof", far.uid, "scheduled", 50, {{"allow_groups_friend_to_see", true}});
  // Same host as "fof" but without the flag: sharing a friend is not enough by itself.
  invitation("fof_closed", far.uid, "scheduled", 60);
  invitation("odd_friends", odd.uid, "scheduled", 400);
  // The three refused for state or a flag belong to a friend whose "pals" is shown, so the
  // relation cannot be what keeps them out. Starting at 500, each would head the list if it were
  // let through.
  invitation("cancelled", pal.uid, "cancelled", 500);
  invitation("deleted", pal.uid, "scheduled", 500, {{"deleted_at", Timestamp{1, 0}}});
  invitation("hidden", pal.uid, "scheduled", 500, {{"invisible", true}});

  auto host = std::make_shared<FunctionHost>(
      store, nullptr, std::make_shared<EmbeddedAuth>(workspace.backendFile()));
  registerVenueSteps(*host);
  const auto ask = [&](const platform::Caller& caller) {
    platform::functions::CallableFunctions functions(
        host, std::make_shared<platform::FixedCallerIdentity>(caller));
    return run(functions.call("venueInvitations", QVariantMap{{"presence_id", "cafe"}}))
        .toMap()
        .value("ids")
        .toStringList();
  };
  EXPECT_EQ(ask(me), QStringList({"pals", "open", "mine", "fof"}));
  platform::functions::CallableFunctions visitor(
      host, std::make_shared<platform::FixedCallerIdentity>(platform::Caller{}));
  EXPECT_EQ(errorOf(visitor.call("venueInvitations", QVariantMap{{"presence_id", "cafe"}})),
            "unauthenticated");
}

// A venue's stored follower count is counted again from the members' own lists when a signed-in
// member asks; a visitor or an unknown venue is refused.
TEST_F(VenueStepsTest, TheFollowerCountIsCountedAgainFromTheMembersLists) {
  // Only a and b list v, so the stored 7 is wrong at the start and a recount has to replace it
  // with 2.
  run(store.doc("commercial_presences/v").set({{"display_name", "V"}, {"follower_count", 7}}));
  for (const char* uid : {"a", "b"})
    run(store.doc(QStringLiteral("users/") + uid)
            .set({{"followed_commercial_presence_ids", Value::array({"w", "v"})}}));
  run(store.doc("users/c").set({{"followed_commercial_presence_ids", Value::array({"w"})}}));
  const auto member = enrolMember(workspace.backendFile(), "member");
  auto host = std::make_shared<FunctionHost>(
      store, nullptr, std::make_shared<EmbeddedAuth>(workspace.backendFile()));
  registerVenueSteps(*host);
  const auto recount = [&](const platform::Caller& caller, const QString& venue) {
    platform::functions::CallableFunctions functions(
        host, std::make_shared<platform::FixedCallerIdentity>(caller));
    return errorOf(functions.call("recomputeCommercialPresenceFollowerCountCallable",
                                  QVariantMap{{"presenceId", venue}}));
  };
  // The refused call comes first: the count still being 7 afterwards shows that a refusal writes
  // nothing.
  EXPECT_EQ(recount({}, "v"), "unauthenticated");
  EXPECT_EQ(run(store.doc("commercial_presences/v").get()).data().value("follower_count"),
            Value(7));
  EXPECT_EQ(recount(member, "v"), "");
  EXPECT_EQ(run(store.doc("commercial_presences/v").get()).data().value("follower_count"),
            Value(2));
  EXPECT_EQ(recount(member, "nowhere"), "not-found");
}

}  // namespace
}  // namespace mrv::backend::test
