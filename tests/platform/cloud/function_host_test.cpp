/*
 * Calls backend functions the way the app does and checks what crosses over in each direction: the
 * payload, the caller's identity and the error code. The fixture registers small steps on a host
 * whose store, push queue and accounts share one backend file. Tests reach the steps through
 * `functions`, which goes with the fixture's signed-in identity; the test of raw payloads goes
 * straight to the host instead. A step shows what it saw by its return value, a thrown error, a
 * document in the shared store or a counter on the fixture.
 */
#include <QJsonValue>

#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/push_queue.h"
#include "backend/sqlite_backend.h"
#include "cloud_fixture.h"
#include "engine/completer.h"

namespace mrv::backend::test {
namespace {

using namespace platform::functions;
using platform::store::DocumentStore;

class FunctionHostTest : public CloudTest {
 protected:
  // The members declared below are initialised before this body runs, so `host` already exists
  // when the steps are registered on it.
  FunctionHostTest() {
    // A test step that writes as its caller: what a real step does with a join request.
    host->registerStep(
        QStringLiteral("echoAndRecord"),
        [](CallContext context, QVariant data) -> QCoro::Task<QVariant> {
          // Checked before the write: a signed-out caller has an empty uid, which would leave the
          // document path without an id.
          if (!context.caller.signedIn())
            throw Error(errc::kUnauthenticated, QStringLiteral("sign in first"));
          const QVariantMap request = data.toMap();
          platform::store::MapValue record;
          record.insert(QStringLiteral("nid"), request.value(QStringLiteral("nid")).toString());
          // Awaited before the answer, so a test can read the record as soon as its call returns.
          co_await context.store.doc(QStringLiteral("calls/") + context.caller.uid).set(record);
          co_return QVariantMap{{QStringLiteral("ok"), true},
                                {QStringLiteral("caller"), context.caller.uid},
                                {QStringLiteral("echo"), data}};
        });
    host->registerStep(QStringLiteral("whoAmI"),
                       [this](CallContext context, QVariant) -> QCoro::Task<QVariant> {
                         // Counted so that a test can tell a call refused on the way from one
                         // whose step ran.
                         ++whoAmIRuns;
                         co_return context.caller.uid;
                       });
    host->registerStep(QStringLiteral("hang"),
                       [this](CallContext, QVariant) -> QCoro::Task<QVariant> {
                         // No test completes `never`, so this step cannot end the call by itself.
                         co_await never;
                         co_return QVariant();
                       });
    host->registerStep(
        QStringLiteral("refuse"), [](CallContext, QVariant data) -> QCoro::Task<QVariant> {
          // The payload is the error code, so a test picks the code by the data it sends.
          throw Error(data.toString(), QStringLiteral("refused with ") + data.toString());
          // Never reached, but `co_return` makes the lambda a coroutine, so the throw travels in
          // the task, not out of the call that creates it.
          co_return QVariant();
        });
    host->registerStep(QStringLiteral("crash"), [](CallContext, QVariant) -> QCoro::Task<QVariant> {
      // Not an `Error`, and its text holds a word the test can search for in what reaches the app.
      throw std::runtime_error("secret detail");
      co_return QVariant();
    });
  }

  // Order matters: `host` is built from `store`, and `functions` from `host`.
  DocumentStore store{std::make_shared<SqliteBackend>(workspace.backendFile())};
  std::shared_ptr<FunctionHost> host =
      std::make_shared<FunctionHost>(store, std::make_shared<PushQueue>(workspace.backendFile()),
                                     std::make_shared<EmbeddedAuth>(workspace.backendFile()));
  CallableFunctions functions{host, identity};
  Completer<> never;
  int whoAmIRuns = 0;
};

TEST_F(FunctionHostTest, ARoundTripRunsAsTheCaller) {
  signIn();
  const QVariantMap payload{
      {QStringLiteral("nid"), QStringLiteral("n1")},
      {QStringLiteral("list"), QVariantList{1, QStringLiteral("two"), QVariant()}},
      {QStringLiteral("nested"), QVariantMap{{QStringLiteral("x"), 1.5}}}};
  const QVariantMap answer = run(functions.call(QStringLiteral("echoAndRecord"), payload)).toMap();
  EXPECT_EQ(answer.value(QStringLiteral("ok")), QVariant(true));
  EXPECT_EQ(answer.value(QStringLiteral("caller")).toString(), member().uid);
  // The payload went through JSON: what the step saw is what a wire would carry.
  EXPECT_EQ(QJsonValue::fromVariant(answer.value(QStringLiteral("echo"))),
            QJsonValue::fromVariant(payload));
  // Read from the store directly: the path holds the member's uid, which the payload never
  // mentions.
  EXPECT_EQ(run(store.doc(QStringLiteral("calls/") + member().uid).get()).data().value("nid"),
            platform::store::Value("n1"));

  signOut();
  EXPECT_EQ(errorOf(functions.call(QStringLiteral("echoAndRecord"), payload)),
            QStringLiteral("unauthenticated"));
}

// A step sees only the uid the caller's ID token proves; a token that proves nobody never reaches
// a step.
TEST_F(FunctionHostTest, TheCallerIsWhoItsIdTokenProves) {
  const platform::Caller other = newMember(QStringLiteral("other"));
  // An empty `error` means that the call must succeed and return `uid`.
  const struct {
    const char* what;
    platform::Caller caller;
    QString uid;  // what the step sees
    QString error;
  } cases[] = {
      {"its own token", member(), member().uid, {}},
      {"naming another member", {other.uid, member().idToken}, member().uid, {}},
      {"a forged token", {member().uid, QStringLiteral("junk")}, {}, "unauthenticated"},
      {"another member's uid and no token", {other.uid, {}}, QString(), {}},
      {"signed out", {}, QString(), {}},
  };
  for (const auto& c : cases) {
    signIn(c.caller);
    const int runs = whoAmIRuns;
    // Both outcomes are checked: a call that wrongly succeeds fails on the non-empty `error`, and
    // one that wrongly throws fails because its code is not empty.
    try {
      EXPECT_EQ(run(functions.call(QStringLiteral("whoAmI"))).toString(), c.uid) << c.what;
      EXPECT_TRUE(c.error.isEmpty()) << c.what;
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), c.error) << c.what;
      EXPECT_EQ(whoAmIRuns, runs) << c.what << ": the step ran";
    }
  }

  // An ID token ends an hour after it was made.
  signIn(member());
  // Advancing by exactly the lifetime tests the boundary: the token is already refused at the
  // instant it ends.
  fakeClock.advance(std::chrono::milliseconds(Accounts::kIdTokenLifetimeMillis));
  EXPECT_EQ(errorOf(functions.call(QStringLiteral("whoAmI"))), QStringLiteral("unauthenticated"));
}

TEST_F(FunctionHostTest, ErrorsReachTheAppByCode) {
  EXPECT_EQ(errorOf(functions.call(QStringLiteral("noSuchFunction"))), QStringLiteral("not-found"));
  for (const QString& code :
       {QStringLiteral("permission-denied"), QStringLiteral("invalid-argument"),
        QStringLiteral("unavailable"), QStringLiteral("failed-precondition")}) {
    EXPECT_EQ(errorOf(functions.call(QStringLiteral("refuse"), code)), code);
  }
  // Codes that are not a callable's, and failures that are no Error, say nothing of their insides.
  EXPECT_EQ(errorOf(functions.call(QStringLiteral("refuse"), QStringLiteral("object-not-found"))),
            QStringLiteral("internal"));
  try {
    run(functions.call(QStringLiteral("crash")));
    // Without this a call that returned normally would pass the test.
    ADD_FAILURE() << "the call succeeded";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), QStringLiteral("internal"));
    EXPECT_FALSE(e.message().contains(QStringLiteral("secret")));
  }
}

TEST_F(FunctionHostTest, APayloadThatIsNotAJsonObjectIsRefusedSayingWhy) {
  const struct {
    const char* payload;
    const char* reason;
  } cases[] = {
      {"not json", "unreadable callable data"},
      {"[1, 2]", "must be a JSON object"},
      {"42", "must be a JSON object"},
      {"\"text\"", "must be a JSON object"},
  };
  for (const auto& c : cases) {
    try {
      // `refuse` would throw the payload's own text as its code, so `invalid-argument` with one of
      // these reasons cannot come from the step.
      run(host->invoke(platform::Caller{}, QStringLiteral("refuse"), QByteArray(c.payload)));
      ADD_FAILURE() << c.payload;
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), QStringLiteral("invalid-argument")) << c.payload;
      EXPECT_TRUE(e.message().contains(QLatin1String(c.reason))) << e.message().toStdString();
    }
  }
}

TEST_F(FunctionHostTest, ACallThatOutlastsItsTimeOutFails) {
  // Made before the clock moves, so that the six seconds count from the earlier time.
  auto call = functions.call(QStringLiteral("hang"), {}, {.timeout = std::chrono::seconds(6)});
  fakeClock.advance(std::chrono::seconds(6));
  EXPECT_EQ(errorOf(std::move(call)), QStringLiteral("deadline-exceeded"));
}

}  // namespace
}  // namespace mrv::backend::test
