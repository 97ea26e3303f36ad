/*
 * Calls the "marovineAI" step through a function host, with a local fake standing in for the
 * assistant service, and checks both ends: what the caller gets back and what the service
 * received. call() builds a new host each time, so a test can vary the settings and the caller. A
 * test sets the fake's body or status, makes the call and then reads the recorded requests.
 */
#include "backend/steps/assistant_steps.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/store_fixture.h"
#include "platform/functions/callable_functions.h"
#include "support/fake_face_service.h"

namespace mrv::backend::test {
namespace {

class AssistantStepsTest : public StoreTest {
 protected:
  // Returns the error code, or an empty string when the step answered. *answer is written on
  // success alone, so after a refusal it still holds the value of an earlier call.
  QString call(const AssistantSettings& settings, const QVariantMap& payload, QVariant* answer,
               platform::Caller as) {
    auto host = std::make_shared<FunctionHost>(
        store, nullptr, std::make_shared<EmbeddedAuth>(workspace.backendFile()));
    registerAssistantSteps(*host, settings);
    platform::functions::CallableFunctions functions(
        host, std::make_shared<platform::FixedCallerIdentity>(as));
    try {
      *answer = run(functions.call(QStringLiteral("marovineAI"), payload));
    } catch (const Error& e) {
      return e.code();
    }
    return {};
  }

  platform::Caller ann = enrolMember(workspace.backendFile(), "ann");
  mrv::test::FakeFaceService assistant;
};

TEST_F(AssistantStepsTest, TheQuestionGoesOutAsTheCallerAndTheAnswerComesBack) {
  assistant.body = R"({"response": "Hi!"})";
  const QVariantList history{QVariantMap{{"role", "assistant"}, {"content", "Welcome"}}};
  QVariant answer;
  ASSERT_EQ(
      call({assistant.url(), "assistant-key"},
           {{"message", "Hello"}, {"userId", "somebody-else"}, {"conversationHistory", history}},
           &answer, ann),
      "");
  EXPECT_EQ(answer.toMap().value("response"), QVariant("Hi!"));
  const QJsonObject sent = QJsonDocument::fromJson(assistant.requests.last()).object();
  EXPECT_EQ(sent.value("userId").toString(), ann.uid) << "the payload's user id is not trusted";
  EXPECT_EQ(sent.value("conversationHistory").toArray().first()["content"].toString(), "Welcome");
  EXPECT_FALSE(assistant.requests.last().contains("assistant-key"));

  // A reply without "response" still counts as success; the caller then finds a null value under
  // that key.
  assistant.body = R"({"other": 1})";
  ASSERT_EQ(call({assistant.url(), {}}, {{"message", "Hello"}}, &answer, ann), "");
  EXPECT_TRUE(answer.toMap().value("response").isNull());
}

TEST_F(AssistantStepsTest, RefusedWithoutAnAssistantACallerOrAQuestion) {
  QVariant answer;
  const struct {
    AssistantSettings settings;
    QVariantMap payload;
    bool signedIn;
    const char* code;
  } cases[] = {
      {{}, {{"message", "Hello"}}, true, "unavailable"},
      {{assistant.url(), {}}, {{"message", "Hello"}}, false, "unauthenticated"},
      {{assistant.url(), {}}, {{"message", "  "}}, true, "invalid-argument"},
      {{assistant.url(), {}},
       {{"message", "Hi"}, {"conversationHistory", QVariantList{QVariantMap{{"role", "system"}}}}},
       true,
       "invalid-argument"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.settings, c.payload, &answer, c.signedIn ? ann : platform::Caller{}),
              QLatin1String(c.code));
  }
  // The fake records requests across all four rows, so an empty list proves that each was refused
  // before the service was asked. The 503 case has to come after this check.
  EXPECT_TRUE(assistant.requests.isEmpty());
  assistant.status = 503;
  EXPECT_EQ(call({assistant.url(), {}}, {{"message", "Hello"}}, &answer, ann), "internal");
}

}  // namespace
}  // namespace mrv::backend::test
