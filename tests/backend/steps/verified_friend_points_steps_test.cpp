/*
 * Checks that a member earns one point for each verified friend not counted before, and that
 * repeated or simultaneous calls do not pay twice. The fixture enrols one member, me, and keeps
 * one function host for the whole test, so successive calls work on the same store and accounts.
 * Each test writes member and friendship documents, calls the award, then reads back the member's
 * document and the entries under it.
 */
#include "backend/steps/verified_friend_points_steps.h"

#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/store_fixture.h"
#include "backend/stored_documents.h"
#include "platform/functions/callable_functions.h"

namespace mrv::backend::test {
namespace {

// me ── a, b (verified, new), c (verified, counted before), u (not verified), g (no member
// document); f is verified and only follows me.
class VerifiedFriendPointsStepsTest : public StoreTest {
 protected:
  // me is declared before host, so the account is created in the backend file first and the host
  // is built next; the steps are registered in the body, once both exist.
  VerifiedFriendPointsStepsTest() : me(enrolMember(workspace.backendFile(), "me")) {
    registerVerifiedFriendPointsSteps(*host);
  }

  void member(const QString& uid, MapValue data) {
    data.insert("uid", uid);
    run(store.doc("users/" + uid).set(data));
  }
  // users holds the smaller uid first. Where me.uid falls among names such as "a" or "g" depends
  // on enrolment, so it is compared here.
  void friends(const QString& other) {
    run(store.doc("friends/" + friendshipDocId(me.uid, other))
            .set({{"users",
                   Value(me.uid < other ? QStringList{me.uid, other} : QStringList{other, me.uid})},
                  {"friendship_kind", "friend"}}));
  }
  // A coroutine, so that the CallableFunctions object stays in its frame until the call has ended.
  // Two awards can then be under way at once, each with its own object.
  QCoro::Task<QVariant> award(const platform::Caller& caller) {
    platform::functions::CallableFunctions functions(
        host, std::make_shared<platform::FixedCallerIdentity>(caller));
    co_return co_await functions.call("awardVerifiedFriendPoints", QVariantMap());
  }
  MapValue mine() { return run(store.doc("users/" + me.uid).get()).data(); }
  QList<MapValue> history() {
    QList<MapValue> out;
    // The snapshot is held by name: the list docs() hands out lives inside it.
    const auto snapshot = run(store.collection("users/" + me.uid + "/store_list").get());
    for (const auto& d : snapshot.docs()) out.append(d.data());
    return out;
  }

  platform::Caller me;
  std::shared_ptr<FunctionHost> host = std::make_shared<FunctionHost>(
      store, nullptr, std::make_shared<EmbeddedAuth>(workspace.backendFile()));
};

TEST_F(VerifiedFriendPointsStepsTest, EachFriendNewlyVerifiedEarnsOnePointOnce) {
  // Starts from 5 points with c already counted. Only a and b are verified friends not yet in the
  // list, so 2 points are awarded and the total is 5 + 2 = 7.
  member(me.uid, {{"reward_points", 5}, {"my_verified_friends_list", Value::array({"c"})}});
  for (const char* uid : {"a", "b", "c", "f"}) member(uid, {{"is_verified", true}});
  member("u", {{"is_verified", false}});
  for (const char* uid : {"a", "b", "c", "u", "g"}) friends(uid);
  // f is verified, but this document is of kind follow, so f earns nothing.
  run(store.doc("friends/" + followDocId("f", me.uid))
          .set({{"users", Value::array({"f", me.uid})}, {"friendship_kind", "follow"}}));

  const QVariantMap answer = run(award(me)).toMap();
  EXPECT_EQ(answer.value("awarded").toInt(), 2);
  EXPECT_EQ(answer.value("reward_points").toInt(), 7);
  EXPECT_EQ(mine().value("reward_points"), Value(7));
  EXPECT_EQ(mine().value("my_verified_friends_list"), Value::array({"c", "a", "b"}));
  // Two friends gained in one call make one entry worth 2 points. The assertion ends the test when
  // there is none, before the lines below index the first.
  ASSERT_EQ(history().size(), 1);
  EXPECT_EQ(history()[0].value("content").toString(), "Add 2 verified friends");
  EXPECT_EQ(history()[0].value("points"), Value(2));
  EXPECT_EQ(history()[0].value("invitation_count"), Value(1));
  EXPECT_TRUE(history()[0].value("created_at").isString());

  // Asked again at once, and twice at the same time: nobody is counted twice.
  EXPECT_EQ(run(award(me)).toMap().value("awarded").toInt(), 0);
  // Now exactly one point is left to earn. Both calls start before either is awaited, and the sum
  // is 1 whichever of them gets it. Two entries in the history at the end mean that the calls that
  // awarded nothing added none.
  member("u", {{"is_verified", true}});
  auto first = award(me);
  auto second = award(me);
  const int awarded = mrv::test::await(std::move(first)).toMap().value("awarded").toInt() +
                      mrv::test::await(std::move(second)).toMap().value("awarded").toInt();
  EXPECT_EQ(awarded, 1);
  EXPECT_EQ(mine().value("reward_points"), Value(8));
  EXPECT_EQ(history().size(), 2);
}

TEST_F(VerifiedFriendPointsStepsTest, NothingIsAwardedWithoutFriendsOrToAnyoneUnknown) {
  // The document has neither points nor a list, and it is compared whole afterwards: an award of
  // nothing must not add either field, not even as 0 or an empty list.
  member(me.uid, {{"username", "Me"}});
  EXPECT_EQ(run(award(me)).toMap().value("awarded").toInt(), 0);
  EXPECT_EQ(mine(), (MapValue{{"uid", me.uid}, {"username", "Me"}}));
  EXPECT_TRUE(history().isEmpty());

  EXPECT_EQ(errorOf(award(platform::Caller{})), "unauthenticated");
  // The stranger's token is valid, so this call gets past the sign-in check that stops the empty
  // caller and fails on the absent document instead.
  const platform::Caller stranger = enrolMember(workspace.backendFile(), "stranger");
  EXPECT_EQ(errorOf(award(stranger)), "failed-precondition");  // no member document
}

}  // namespace
}  // namespace mrv::backend::test
