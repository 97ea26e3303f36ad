/*
 * Follows a binding token from the button press through the backend to the stored document, and
 * checks who may touch it. Every successful press adds a document to butler_binding_tokens, while
 * the page shows just the newest token. The stored documents are read through the population's
 * store, because a member's own connection is refused.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>

#include "app/i18n/translator.h"
#include "app/pages/butler_service/butler_service_logic.h"
#include "side_pages_fixture.h"

namespace mrv::test {
namespace {

class ButlerServiceTest : public SidePagesTest {
 protected:
  void SetUp() override {
    SidePagesTest::SetUp();
    population->member("me", false);
    population->commit();
  }
  QList<DocumentSnapshot> tokens() {
    return run(population->store().collection("butler_binding_tokens").get()).docs();
  }
  // Waits until generating() is false again, so two presses never overlap and the token read
  // afterwards belongs to the latest one. The page must already be open.
  void press() {
    harness->click(find("butlerServiceGenerate"));
    ASSERT_TRUE(waitFor([&] { return !logicOfPage<ButlerServiceLogic>()->generating(); }));
  }
};

TEST_F(ButlerServiceTest, EachPressStoresANewTokenThatExpiresInFifteenMinutesAndShowsOnlyTheLast) {
  signInAs("me");
  open("ButlerServicePage");
  auto* logic = logicOfPage<ButlerServiceLogic>();
  ASSERT_NE(logic, nullptr);
  EXPECT_TRUE(logic->token().isEmpty());
  EXPECT_TRUE(logic->error().isEmpty());
  EXPECT_FALSE(find("butlerServiceCopy")->isVisible());
  grabLightAndDark(*harness, "butler_service", "butler_service");

  press();
  const QString first = logic->token();
  press();
  const QString second = logic->token();
  EXPECT_NE(first, second);
  // The fixed 4 is the UUID version digit and [89ab] the variant, so a merely random hex string
  // would usually fail.
  const QRegularExpression uuid4(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  EXPECT_TRUE(uuid4.match(second).hasMatch()) << second.toStdString();
  EXPECT_EQ(textOf("butlerServiceToken"), second);

  const QList<DocumentSnapshot> stored = tokens();
  ASSERT_EQ(stored.size(), 2);
  for (const DocumentSnapshot& token : stored) {
    EXPECT_TRUE(token.id() == first || token.id() == second);
    EXPECT_EQ(token.data().value("uid"), Value(population->uid("me")));
    EXPECT_EQ(token.data().value("used"), Value(false));
    EXPECT_TRUE(token.data().value("createdAt").isTimestamp());
    // 900,000,000 microseconds are 900 seconds, or 15 minutes. The exact match holds for both
    // tokens because the test never advances the clock between presses.
    EXPECT_EQ(token.data().value("expiresAt").toTimestamp().toMicros(),
              FakeClock::kDefaultStartMicros + 900'000'000LL);
  }
  EXPECT_EQ(logic->expiresAt().toMSecsSinceEpoch(),
            FakeClock::kDefaultStartMicros / 1000 + 900'000);
  grabLightAndDark(*harness, "butler_service", "butler_service_token");

  harness->click(find("butlerServiceCopy"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), second);
  EXPECT_EQ(second.size(), 36);
  EXPECT_TRUE(
      waitFor([&] { return toastTexts().contains(tr(QStringLiteral("tendroServiceCopied"))); }));
}

TEST_F(ButlerServiceTest, NoTokenWithoutASignedInMemberAndNoneAMemberMayWriteOrRead) {
  open("ButlerServicePage");
  auto* logic = logicOfPage<ButlerServiceLogic>();
  ASSERT_NE(logic, nullptr);
  harness->click(find("butlerServiceGenerate"));
  // No wait follows the click, so the message must be set by the time click() returns.
  EXPECT_EQ(logic->error(), QStringLiteral("请先登录"));
  EXPECT_TRUE(find("butlerServiceError")->isVisible());
  EXPECT_TRUE(tokens().isEmpty());
  grabLightAndDark(*harness, "butler_service", "butler_service_signed_out");

  // Only the backend's step makes tokens: a member can neither forge one nor read one.
  const auto me = population->as("me");
  // The uid is the member's own, so the refusal concerns writing to the collection at all, not
  // posing as someone else.
  EXPECT_EQ(errorOf(me.store->doc("butler_binding_tokens/forged")
                        .set({{"uid", population->uid("me")},
                              {"expiresAt", daysAgo(-365)},
                              {"used", false}})),
            "permission-denied");
  // The same connection may have a token made through the function, yet reading that very document
  // is refused too.
  run(me.functions->call(QStringLiteral("createBotBindingToken")));
  ASSERT_EQ(tokens().size(), 1);
  EXPECT_EQ(errorOf(me.store->doc("butler_binding_tokens/" + tokens().first().id()).get()),
            "permission-denied");
}

}  // namespace
}  // namespace mrv::test
