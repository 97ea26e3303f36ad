/*
 * Checks how an investor's total is worked out and what the portal page shows of it. The first
 * test feeds plain maps to InvestorTotal::of, with no backend or page involved. The page tests
 * build on the side-pages fixture: they seed a role and subscriptions through the population's
 * store, open the page and wait on its logic object before they read any text. A test that wants a
 * member's data has to sign in before open(); without a sign-in the page shows its signed-out
 * notice.
 */
#include <gtest/gtest.h>

#include "app/pages/investor_portal/investor_portal_logic.h"
#include "side_pages_fixture.h"

namespace mrv::test {
namespace {

TEST(InvestorTotalTest, SubscriptionsAddUpInTheirCurrencyUnlessStaffSetTheTotal) {
  // A null plan or currency, or an empty amount, leaves its key out of the map, so a row can
  // describe a field that is missing.
  const auto sub = [](std::optional<Value> amount, const char* plan, const char* currency) {
    MapValue doc{{"uid", "inv"}};
    if (amount) doc.insert("amount_total", *amount);
    if (plan) doc.insert("plan_id", plan);
    if (currency) doc.insert("currency", currency);
    return doc;
  };
  // Amounts are in cents: 12000 becomes "120.00". In the row with three subscriptions 99.6 rounds
  // to 100 cents, which leaves 50.00 of the expected 51.00 for the two without a numeric amount.
  // An override of 0 counts as set, while the text "100" is ignored and the empty sum stands.
  const struct {
    QList<MapValue> subscriptions;
    MapValue member;
    const char* amount;
    bool overridden;
  } cases[] = {
      {{sub(Value(12000), nullptr, "usd")}, {}, "120.00 USD", false},
      // "usd" is also where the sum starts, so a later other currency takes its place...
      {{sub(Value(100), nullptr, "usd"), sub(Value(100), nullptr, "EUR")}, {}, "2.00 EUR", false},
      // ...while a first other currency followed by another makes it mixed.
      {{sub(Value(100), nullptr, "eur"), sub(Value(100), nullptr, "usd")}, {}, "2.00 mixed", false},
      // No numeric amount: the plan's price; a real amount is rounded.
      {{sub(std::nullopt, "elite-founder", nullptr), sub(Value("12"), "unknown", nullptr),
        sub(Value(99.6), nullptr, nullptr)},
       {},
       "51.00 USD",
       false},
      {{sub(Value(12000), nullptr, "usd")},
       {{"investor_total_cents_override", 0}},
       "0.00 USD",
       true},
      {{}, {{"investor_total_cents_override", "100"}}, "0.00 USD", false},
  };
  for (const auto& c : cases) {
    const InvestorTotal total = InvestorTotal::of(c.subscriptions, c.member);
    EXPECT_EQ(total.amountText(), QLatin1String(c.amount));
    EXPECT_EQ(total.overridden, c.overridden) << c.amount;
  }
}

// "me" is an investor with two subscriptions and a signed agreement; "f1" has one subscription.
class InvestorPortalTest : public SidePagesTest {
 protected:
  // The base SetUp makes the population, so it runs first. commit() comes before the role update
  // because the update changes a user document that has to exist.
  void SetUp() override {
    SidePagesTest::SetUp();
    population->member("me", false);
    population->member("f1", false);
    population->commit();
    run(population->store()
            .doc("users/" + population->uid("me"))
            .update({{"internal_role", "investor"}}));
    subscription("s1", "me", 2000, "usd");
    subscription("s2", "me", 3050, "usd");
    subscription("s3", "f1", 99900, "usd");
  }
  // s1 and s2 give 2000 + 3050 = 5050 cents, shown as "50.50 USD"; if the 99900 of f1 leaked into
  // the query, that text would change.
  void subscription(const char* id, const char* who, qint64 cents, const char* currency) {
    run(population->store()
            .doc(QStringLiteral("investor_subscriptions/") + id)
            .set({{"uid", population->uid(who)}, {"amount_total", cents}, {"currency", currency}}));
  }
};

TEST_F(InvestorPortalTest, AnInvestorSeesOnlyTheirOwnTotalAndAgreementAndWritesNothing) {
  signInAs("me");
  open("InvestorPortalPage");
  auto* logic = logicOfPage<InvestorPortalLogic>();
  ASSERT_NE(logic, nullptr);
  ASSERT_TRUE(waitFor([&] { return logic->totalLoaded(); }));
  EXPECT_EQ(textOf("investorAmount"), QStringLiteral("50.50 USD"));
  EXPECT_EQ(textOf("investorTotalNote"), QStringLiteral("以上为订阅累计支付金额"));
  EXPECT_FALSE(find("investorAgreementCard")->isVisible());

  run(population->store()
          .doc("investor_agreements/" + population->uid("me"))
          .set({{"status", "signed"}, {"signed_pdf_url", "https://files.example/agreement.pdf"}}));
  // The page is already open, so the card has to appear from the document change alone.
  ASSERT_TRUE(waitFor([&] { return logic->agreementShown(); }));
  EXPECT_EQ(textOf("investorAgreementStatus"), QStringLiteral("已签署，可下载"));
  EXPECT_TRUE(find("investorAgreementDownload")->isVisible());
  grabLightAndDark(*harness, "investor_portal", "investor_portal");

  // A signed agreement without its link is still being processed, and takes no taps.
  run(population->store()
          .doc("investor_agreements/" + population->uid("me"))
          .set({{"status", "signed"}}));
  // set() replaced the whole document, so the link is gone while the status still says signed.
  ASSERT_TRUE(waitFor([&] { return !logic->agreementDownload(); }));
  EXPECT_EQ(logic->agreementText(), QStringLiteral("签署处理中"));

  // The portal only reads: a member can neither set the total shown nor read another's
  // subscriptions.
  const auto me = population->as("me");
  // These calls go through the member's own connection, which the access rules bind, unlike the
  // population's store used for seeding.
  EXPECT_EQ(errorOf(me.store->doc("users/" + population->uid("me"))
                        .update({{"investor_total_cents_override", 100000000}})),
            "permission-denied");
  EXPECT_EQ(errorOf(me.store->collection("investor_subscriptions")
                        .whereEqualTo(FieldPath("uid"), population->uid("f1"))
                        .get()),
            "permission-denied");
  EXPECT_EQ(errorOf(me.store->doc("investor_subscriptions/s9")
                        .set({{"uid", population->uid("me")}, {"amount_total", 1}})),
            "permission-denied");
}

TEST_F(InvestorPortalTest, ASignedOutVisitorIsToldSo) {
  open("InvestorPortalPage");
  EXPECT_TRUE(find("investorSignedOut")->isVisible());
}

}  // namespace
}  // namespace mrv::test
