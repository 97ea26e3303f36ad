/*
 * Drives the steps that pin, unpin and prune chat messages, and compares their answers with the
 * room document in the store. Calls go through one function host whose caller is switched by
 * setting the shared identity, so a test has to set the member before the call it is meant for.
 * Time comes from a fake clock, which lets pins and ID tokens expire at once. The last test leaves
 * the shared host aside and pins from two helper processes that work on the same backend file.
 */
#include "backend/steps/chat_steps.h"

#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/helper_process.h"
#include "backend/store_fixture.h"
#include "engine/fake_clock.h"
#include "platform/auth/auth_types.h"
#include "platform/caller_identity.h"
#include "platform/functions/callable_functions.h"

namespace mrv::backend::test {
namespace {

using platform::functions::CallableFunctions;

constexpr qint64 kDay = 86'400;

// A room of Ann and Bob with messages m1 … m5 and a notice, the pin steps called through the
// function host as one of its members.
class ChatStepsTest : public StoreTest {
 protected:
  // The members declared below are built before this body runs, so the host, the store and the
  // clock override are ready here. Carol gets an account but is left out of "participants", which
  // makes her the outsider of the refusal test.
  ChatStepsTest() {
    registerChatSteps(*host);
    ann = enrolMember(workspace.backendFile(), QStringLiteral("ann"));
    bob = enrolMember(workspace.backendFile(), QStringLiteral("bob"));
    carol = enrolMember(workspace.backendFile(), QStringLiteral("carol"));
    identity->set(ann);
    run(store.doc("rooms/r").set({{"owner_id", ann.uid},
                                  {"participants", Value::array({ann.uid, bob.uid})},
                                  {"activity_id", Value()}}));
    for (int i = 1; i <= 5; ++i) {
      run(store.doc(QStringLiteral("rooms/r/messages/m%1").arg(i))
              .set({{"sender_id", bob.uid}, {"type", "text"}, {"content", "hi"}}));
    }
    run(store.doc("rooms/r/messages/notice").set({{"sender_id", ann.uid}, {"type", "system"}}));
  }
  QStringList pinned(const QVariant& answer) {
    return answer.toMap().value("pinned").toStringList();
  }
  QVariant pin(const QString& message, qint64 seconds = kDay) {
    return run(functions.call(
        "chatPinMessage",
        QVariantMap{{"room_id", "r"}, {"message_id", message}, {"duration_seconds", seconds}}));
  }
  // Reads the message ids from the room document itself, in stored order, so a test can tell what
  // was written from what a step merely answered.
  QStringList stored() {
    QStringList out;
    const auto room = run(store.doc("rooms/r").get());
    for (const Value& pin : room.data().value("pinned_messages").toArray())
      out.append(pin.toMap().value("message_id").toString());
    return out;
  }
  // Takes a function that makes the call, not a call already made, so that an error thrown while
  // making it is caught here too. Gives "code:message", or "ok" when nothing was thrown.
  std::string failure(const std::function<QCoro::Task<QVariant>()>& call) {
    try {
      run(call());
    } catch (const Error& e) {
      return e.code().toStdString() + ":" + e.message().toStdString();
    }
    return "ok";
  }

  // Makes a new session and ID token for an account that exists already, dated by clock(). A test
  // that moves the clock past a token's life needs this before its next call.
  platform::Caller signInAgain(const QString& name) {
    Accounts accounts(workspace.backendFile(), {PasswordHashCost::Minimal, {}});
    const auto session = accounts.signIn(
        platform::auth::AuthCredential::emailPassword(name + "@example.com", "secret-1"),
        clock().nowMicros());
    return {session.user.uid, accounts.getIdToken(session.token, clock().nowMicros()).token};
  }

  FakeClock fakeClock;
  // Declared after fakeClock, which it refers to, and before the members that use the time.
  // Members are built in this order and destroyed in reverse, so the override is gone before its
  // clock.
  ClockOverride clockOverride{fakeClock};
  platform::Caller ann, bob, carol;
  std::shared_ptr<platform::FixedCallerIdentity> identity =
      std::make_shared<platform::FixedCallerIdentity>();
  std::shared_ptr<FunctionHost> host = std::make_shared<FunctionHost>(
      store, nullptr, std::make_shared<EmbeddedAuth>(workspace.backendFile()));
  CallableFunctions functions{host, identity};
};

TEST_F(ChatStepsTest, PinsAreKeptNewestFirstAndAtMostThree) {
  EXPECT_EQ(pinned(pin("m1")), QStringList({"m1"}));
  identity->set(bob);
  EXPECT_EQ(pinned(pin("m2", 7 * kDay)), QStringList({"m2", "m1"}));
  EXPECT_EQ(pinned(pin("m3")), QStringList({"m3", "m2", "m1"}));
  EXPECT_EQ(pinned(pin("m1", 30 * kDay)), QStringList({"m1", "m3", "m2"}))
      << "pinning a pinned message again moves it to the front";
  // Three pins are held and m4 is not among them, so it is refused and no older pin is pushed out.
  // Pinning m1 again passed with the same three held because the list did not grow.
  EXPECT_EQ(failure([&] {
              return functions.call(
                  "chatPinMessage",
                  QVariantMap{{"room_id", "r"}, {"message_id", "m4"}, {"duration_seconds", kDay}});
            }),
            "failed-precondition:pin-limit");
  EXPECT_EQ(stored(), QStringList({"m1", "m3", "m2"}));
  // m1 was first pinned by Ann for one day and then by Bob for thirty. The entry shows Bob and a
  // span of 30 days, so pinning again replaces the old entry and does not just move it.
  const MapValue first =
      run(store.doc("rooms/r").get()).data().value("pinned_messages").toArray().first().toMap();
  EXPECT_EQ(first.value("pinned_by"), Value(bob.uid));
  EXPECT_EQ(first.value("expires_at").toTimestamp().seconds -
                first.value("pinned_at").toTimestamp().seconds,
            30 * kDay);
  EXPECT_EQ(pinned(run(functions.call("chatUnpinMessage",
                                      QVariantMap{{"room_id", "r"}, {"message_id", "m3"}}))),
            QStringList({"m1", "m2"}));
}

TEST_F(ChatStepsTest, RefusesWhatIsNoPin) {
  const struct {
    const char* who;
    const char* message;
    qint64 seconds;
    const char* expected;
  } cases[] = {
      {"carol", "m1", kDay, "permission-denied"},  // not a member of the room
      {"ann", "gone", kDay, "not-found"},
      {"ann", "notice", kDay, "not-found"},  // notices are not pinned
      {"ann", "m1", 3600, "invalid-argument"},
  };
  // The last row asks for 3600 seconds: one hour is refused, while 1, 7 and 30 days are accepted
  // in the test above.
  for (const auto& c : cases) {
    identity->set(QString::fromLatin1(c.who) == "carol" ? carol : ann);
    const std::string got = failure([&] {
      return functions.call("chatPinMessage", QVariantMap{{"room_id", "r"},
                                                          {"message_id", c.message},
                                                          {"duration_seconds", c.seconds}});
    });
    // Cuts the code off before the colon. A call that wrongly succeeds gives "ok", which has no
    // colon, so the whole word is compared and the row fails.
    EXPECT_EQ(got.substr(0, got.find(':')), c.expected) << c.who << " " << c.message;
  }
  EXPECT_TRUE(stored().isEmpty());
}

TEST_F(ChatStepsTest, ExpiredPinsArePrunedByTheServersTime) {
  pin("m1");
  pin("m2", 7 * kDay);
  // A client's stale copy does not matter: the server drops what expired by its own clock.
  fakeClock.advance(std::chrono::seconds(kDay + 1));
  identity->set(signInAgain("ann"));  // the day-old ID token has expired
  EXPECT_EQ(pinned(run(functions.call("chatPrunePins", QVariantMap{{"room_id", "r"}}))),
            QStringList({"m2"}));
  EXPECT_EQ(stored(), QStringList({"m2"}));
  pin("m3");
  EXPECT_EQ(stored(), QStringList({"m3", "m2"})) << "a pin step prunes too";
}

TEST_F(ChatStepsTest, TwoMembersPinningAtOnceInTwoProcessesLoseNoPin) {
  Helper one(
      {QStringLiteral("pin"), workspace.backendFile(), "ann@example.com", "secret-1", "r", "m1"});
  Helper two(
      {QStringLiteral("pin"), workspace.backendFile(), "bob@example.com", "secret-1", "r", "m2"});
  EXPECT_EQ(one.waitForLine("pinned"), "pinned");
  EXPECT_EQ(two.waitForLine("pinned"), "pinned");
  ASSERT_TRUE(one.waitForExit());
  ASSERT_TRUE(two.waitForExit());
  // Either process may get its pin in first, so the order is open and the ids are sorted before
  // comparing. Had one process overwritten the other's list, one id would be missing.
  QStringList both = stored();
  both.sort();
  EXPECT_EQ(both, QStringList({"m1", "m2"}));
}

}  // namespace
}  // namespace mrv::backend::test
