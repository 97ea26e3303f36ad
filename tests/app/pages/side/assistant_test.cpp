#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/services/marovine_ai_service.h"
#include "backend/steps/assistant_steps.h"
#include "side_pages_fixture.h"
#include "support/fake_face_service.h"

namespace mrv::test {
namespace {

class AssistantTest : public SidePagesTest {
 protected:
  void SetUp() override {
    SidePagesTest::SetUp();
    population->member("me", false);
    population->commit();
    assistant.body = R"({"response": "Open the drawer and pick Tendro Service."})";
  }
  void TearDown() override {
    ServiceRegistry::instance().remove<MarovineAIService>();
    SidePagesTest::TearDown();
  }
  void connect(bool withEndpoint) {
    backend::registerAssistantSteps(*population->steps(), {withEndpoint ? assistant.url() : QUrl(),
                                                           QStringLiteral("assistant-key")});
  }
  MarovineAIService* service() { return ServiceRegistry::instance().tryFind<MarovineAIService>(); }
  // The history of the last request the assistant received, as role:content lines.
  QStringList lastHistory() {
    const QJsonObject request = QJsonDocument::fromJson(assistant.requests.last()).object();
    QStringList lines;
    for (const QJsonValue& entry : request.value("conversationHistory").toArray()) {
      lines << entry["role"].toString() + ":" + entry["content"].toString().left(12);
    }
    return lines;
  }
  void ask(const QString& text) {
    const qsizetype before = service()->chatMessages().size();
    auto* input = find("marovineAIInput");
    input->forceActiveFocus();
    input->setProperty("text", text);
    harness->click(find("marovineAISend"));
    ASSERT_TRUE(waitFor([&] { return service()->chatMessages().size() == before + 2; }));
    EXPECT_FALSE(service()->isLoading());
  }

  FakeFaceService assistant;
};

TEST_F(AssistantTest, QuestionsGoToTheAssistantWithTheConversationSoFar) {
  connect(true);
  signInAs("me");
  open("MarovineAIChatPage");
  ASSERT_NE(service(), nullptr);
  // The opening's ask is no question: the assistant hears nothing of it.
  QTest::qWait(50);
  EXPECT_TRUE(service()->available());
  EXPECT_FALSE(find("marovineAIUnavailable")->isVisible());
  EXPECT_TRUE(assistant.requests.isEmpty());
  ASSERT_EQ(service()->chatMessages().size(), 1);
  EXPECT_EQ(service()->chatMessages().first().text, MarovineAIService::kWelcome);

  ask(QStringLiteral("How do I link the bot? 🤖"));
  const QJsonObject first = QJsonDocument::fromJson(assistant.requests.last()).object();
  EXPECT_EQ(first.value("message").toString(), QStringLiteral("How do I link the bot? 🤖"));
  EXPECT_EQ(first.value("userId").toString(), population->uid("me"));
  EXPECT_EQ(lastHistory(), QStringList{"assistant:" + MarovineAIService::kWelcome.left(12)});
  EXPECT_EQ(service()->chatMessages().last().text,
            QStringLiteral("Open the drawer and pick Tendro Service."));
  EXPECT_FALSE(service()->chatMessages().last().isError);
  EXPECT_TRUE(find("marovineAIInput")->property("text").toString().isEmpty());

  // Blank input sends nothing and leaves the field as it was.
  find("marovineAIInput")->setProperty("text", "   ");
  harness->click(find("marovineAISend"));
  EXPECT_EQ(assistant.requests.size(), 1);
  EXPECT_EQ(find("marovineAIInput")->property("text").toString(), QStringLiteral("   "));

  // A failure answers with the fallback in the error colours; the next question carries it, and
  // the member's earlier entry of the same text is left out.
  assistant.status = 500;
  ask(QStringLiteral("مرحبا"));
  EXPECT_TRUE(service()->chatMessages().last().isError);
  EXPECT_EQ(service()->chatMessages().last().text, MarovineAIService::kFallback);
  assistant.status = 200;
  assistant.body = R"({"response": null})";
  ask(QStringLiteral("How do I link the bot? 🤖"));
  EXPECT_EQ(lastHistory(), QStringList({"assistant:" + MarovineAIService::kWelcome.left(12),
                                        "assistant:Open the dra", "user:مرحبا",
                                        "assistant:" + MarovineAIService::kFallback.left(12)}));
  // An answer without a response is no failure: the fallback in the normal colours.
  EXPECT_FALSE(service()->chatMessages().last().isError);
  EXPECT_TRUE(service()->available());
  grabLightAndDark(*harness, "assistant", "assistant");

  service()->clearHistory();
  ASSERT_EQ(service()->chatMessages().size(), 1);
  ask(QStringLiteral("再问一次"));
  EXPECT_EQ(lastHistory(), QStringList{"assistant:" + MarovineAIService::kWelcome.left(12)});
}

// The page asks the backend when it opens, so the notice shows before any question is sent.
TEST_F(AssistantTest, WithoutAnAssistantThePageSaysItIsNotAvailableAtOnce) {
  connect(false);
  signInAs("me");
  open("MarovineAIChatPage");
  EXPECT_TRUE(waitFor([&] { return find("marovineAIUnavailable")->isVisible(); }));
  EXPECT_EQ(service()->chatMessages().size(), 1);
  grabLightAndDark(*harness, "assistant", "assistant_unavailable");
  ask(QStringLiteral("Hello?"));
  EXPECT_TRUE(assistant.requests.isEmpty());
  EXPECT_FALSE(service()->available());
  EXPECT_TRUE(service()->chatMessages().last().isError);

  // The conversation stays registered when the page closes and shows again when it reopens.
  harness.reset();
  open("MarovineAIChatPage");
  EXPECT_EQ(service()->chatMessages().size(), 3);
}

TEST(AssistantTimeLabelTest, ElapsedTimeInWholeUnits) {
  const QDateTime now(QDate(2026, 3, 9), QTime(12, 0));
  const struct {
    QDateTime at;
    const char* label;
  } cases[] = {
      {now.addSecs(-59), "刚刚"},
      {now.addSecs(-5 * 60 - 30), "5分钟前"},
      {now.addSecs(-61 * 60), "1小时前"},
      {now.addSecs(-25 * 3600), "3/8 11:00"},
      {QDateTime(QDate(2026, 3, 7), QTime(9, 5)), "3/7 9:05"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MarovineAIService::formatTime(c.at, now), QString::fromUtf8(c.label));
}

}  // namespace
}  // namespace mrv::test
