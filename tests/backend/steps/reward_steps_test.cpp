/*
 * Exchanges reward points for invitations or hidden online time and checks the balance and the
 * entries this leaves in the store. The fixture registers the step, enrols ann as the caller and
 * fixes the clock; a test then sets her balance, makes exchanges and reads the user document and
 * her store_list back. The month arithmetic is also checked directly, and the last test lets two
 * helper processes spend from one balance at once.
 */
#include "backend/steps/reward_steps.h"

#include <QDateTime>

#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/helper_process.h"
#include "backend/store_fixture.h"
#include "engine/fake_clock.h"
#include "platform/caller_identity.h"
#include "platform/functions/callable_functions.h"

namespace mrv::backend::test {
namespace {

using platform::functions::CallableFunctions;

// Both helpers use the machine's own time zone, one to build moments and one to print them, so the
// expected dates don't depend on where the tests run.
qint64 localMicros(int year, int month, int day, int hour = 0) {
  return QDateTime(QDate(year, month, day), QTime(hour, 0), Qt::LocalTime).toMSecsSinceEpoch() *
         1000;
}

QString localDay(const QString& iso) {
  return DateTime::parseIso(iso).toLocal().toQDateTime().toString(
      QStringLiteral("yyyy-MM-dd HH:mm"));
}

// A member with reward points, exchanging them through the function host at 2024-03-15 10:00
// local time.
class RewardStepsTest : public StoreTest {
 protected:
  // Members are initialised before this body runs, so the host and the identity already exist
  // here.
  RewardStepsTest() {
    registerRewardSteps(*host);
    const platform::Caller ann = enrolMember(workspace.backendFile(), QStringLiteral("ann"));
    uid = ann.uid;
    identity->set(ann);
  }
  // Sets the balance outright; it does not add to it.
  void givePoints(qint64 points) {
    run(store.doc(QStringLiteral("users/") + uid).set({{"uid", uid}, {"reward_points", points}}));
  }
  // Reads the stored balance, so a test can compare it with the one the step reports.
  qint64 points() {
    return run(store.doc(QStringLiteral("users/") + uid).get())
        .data()
        .value("reward_points")
        .toInt();
  }
  // The order is whatever the query gives; sort before relying on positions.
  QList<MapValue> entries() {
    QList<MapValue> out;
    const QuerySnapshot snapshot =
        run(store.collection(QStringLiteral("users/%1/store_list").arg(uid)).get());
    for (const auto& d : snapshot.docs()) out.append(d.data());
    return out;
  }
  // For exchanges that should go through: a refused step makes `run` throw. Use refusal() to get
  // the error's code instead.
  QVariantMap exchange(const QVariantMap& payload) {
    return run(functions.call(QStringLiteral("exchangeRewardPoints"), payload)).toMap();
  }
  QString refusal(const QVariantMap& payload) {
    return errorOf(functions.call(QStringLiteral("exchangeRewardPoints"), payload));
  }

  // Declaration order matters from here on: `useFake` refers to `fake`, and `functions` is built
  // from `host` and `identity`.
  FakeClock fake{localMicros(2024, 3, 15, 10)};
  ClockOverride useFake{fake};
  QString uid;
  // Shared with `functions`, so a later identity->set() changes who the next call comes from.
  std::shared_ptr<platform::FixedCallerIdentity> identity =
      std::make_shared<platform::FixedCallerIdentity>();
  std::shared_ptr<FunctionHost> host = std::make_shared<FunctionHost>(
      store, nullptr, std::make_shared<EmbeddedAuth>(workspace.backendFile()));
  CallableFunctions functions{host, identity};
};

TEST_F(RewardStepsTest, AnExchangeSpendsWhatTheBalanceAllowsAndWritesOneEntry) {
  const QVariantMap threeByThree{{"offer", "invitation"}, {"count", 3}, {"months", 3}};
  const QVariantMap hideThree{{"offer", "hideOnlineTime"}, {"months", 3}};
  // Invitations cost count times months: 3 x 3 = 9, so 10 points leave 1, 9 leave 0 and 8 are
  // refused untouched. Hidden time costs one point a month, so 4 leave 1. The pair -3 and -3 also
  // multiplies to 9, which 50 points would cover, so the signs must be checked and not just the
  // product.
  const struct {
    qint64 points;
    QVariantMap payload;
    const char* refused;  // "" when the exchange goes through
    qint64 left;
  } cases[] = {
      {10, threeByThree, "", 1},
      {9, threeByThree, "", 0},
      {8, threeByThree, "failed-precondition", 8},
      {4, hideThree, "", 1},
      {3, hideThree, "failed-precondition", 3},
      {50, {{"offer", "gold"}, {"months", 1}}, "invalid-argument", 50},
      {50, {{"offer", "invitation"}, {"count", 2}, {"months", 0}}, "invalid-argument", 50},
      {50, {{"offer", "invitation"}, {"count", 1.5}, {"months", 1}}, "invalid-argument", 50},
      {50, {{"offer", "invitation"}, {"count", "2"}, {"months", 1}}, "invalid-argument", 50},
      {50, {{"offer", "invitation"}, {"count", -3}, {"months", -3}}, "invalid-argument", 50},
  };
  for (const auto& c : cases) {
    // Entries pile up over the cases, since only the balance is reset, so each case compares with
    // the count before it.
    const auto before = entries().size();
    givePoints(c.points);
    const QString name = QString::number(c.points) + QLatin1Char(' ') +
                         c.payload.value("offer").toString() + QLatin1Char(' ') +
                         c.payload.value("count").toString() + QLatin1Char('x') +
                         c.payload.value("months").toString();
    if (*c.refused) {
      EXPECT_EQ(refusal(c.payload), QString::fromLatin1(c.refused)) << name.toStdString();
      EXPECT_EQ(entries().size(), before) << name.toStdString();
    } else {
      const QVariantMap answer = exchange(c.payload);
      EXPECT_EQ(answer.value("reward_points").toLongLong(), c.left) << name.toStdString();
      EXPECT_EQ(entries().size(), before + 1) << name.toStdString();
    }
    // Holds for both branches: for a refused case `left` equals the starting points.
    EXPECT_EQ(points(), c.left) << name.toStdString();
  }

  // The entries as other readers take them: what was bought, its price and how long it lasts.
  QList<MapValue> all = entries();
  // Three of the ten cases go through: two invitation exchanges and one of hidden time.
  ASSERT_EQ(all.size(), 3);
  // "hideOnlineTime" sorts before "invitation". The two invitation entries tie, so either may come
  // second; the checks below fit both.
  std::sort(all.begin(), all.end(), [](const MapValue& a, const MapValue& b) {
    return a.value("type").toString() + a.value("points").toString() <
           b.value("type").toString() + b.value("points").toString();
  });
  const MapValue& hidden = all[0];
  EXPECT_EQ(hidden.value("type"), Value("hideOnlineTime"));
  EXPECT_EQ(hidden.value("content"), Value("Add 3 months of hidden online time"));
  // The entry holds 0 points and a count of 1, although the exchange took 3 points from the
  // balance.
  EXPECT_EQ(hidden.value("points"), Value(0));
  EXPECT_EQ(hidden.value("invitation_count"), Value(1));
  const MapValue& invitations = all[1];
  EXPECT_EQ(invitations.value("uid"), Value(uid));
  EXPECT_EQ(invitations.value("type"), Value("invitation"));
  EXPECT_EQ(invitations.value("content"), Value("Add 3 invitations"));
  EXPECT_EQ(invitations.value("points"), Value(9));
  EXPECT_EQ(invitations.value("invitation_count"), Value(3));
  EXPECT_EQ(localDay(invitations.value("created_at").toString()),
            QStringLiteral("2024-03-15 10:00"));
  // Three months of invitations last 3 x 31 = 93 days of elapsed time, not calendar months. The LL
  // keeps the product in 64 bits; it is about 8 x 10^12 microseconds.
  EXPECT_EQ(DateTime::parseIso(invitations.value("end_at").toString()).microsSinceEpoch(),
            localMicros(2024, 3, 15, 10) + 93LL * 86400 * 1'000'000);

  // The balance is still 50, enough for the price of 9, so only the missing sign-in can cause this
  // refusal.
  identity->set(platform::Caller{});
  EXPECT_EQ(refusal(threeByThree), QStringLiteral("unauthenticated"));
}

TEST_F(RewardStepsTest, HidingPeriodsFollowOneAnother) {
  // A period ends at the midnight after the same date N months on. From 2024-01-15, one month
  // gives 02-15 and so ends 02-16 00:00. A date the month lacks falls back to its last day: 01-31
  // gives 02-29 and ends 03-01.
  const struct {
    int y, m, d, months;
    const char* end;
  } cases[] = {
      {2024, 1, 15, 1, "2024-02-16 00:00"},  {2024, 1, 31, 1, "2024-03-01 00:00"},
      {2024, 11, 20, 3, "2025-02-21 00:00"}, {2024, 12, 31, 12, "2026-01-01 00:00"},
      {2023, 1, 31, 1, "2023-03-01 00:00"},
  };
  for (const auto& c : cases) {
    const DateTime from = DateTime::fromMicros(localMicros(c.y, c.m, c.d, 18));
    EXPECT_EQ(localDay(nextNMonths(from, c.months).toIsoString()), QString::fromLatin1(c.end))
        << c.y << '-' << c.m << '-' << c.d << " +" << c.months;
  }

  // The first period runs on from yesterday; each later one from the end of the latest, also
  // when the member pays twice in one visit of the page.
  givePoints(10);
  const QVariantMap oneMonth{{"offer", "hideOnlineTime"}, {"months", 1}};
  // Yesterday is 03-14; one month on is 04-14, so the period ends 04-15 00:00. The second runs
  // from there to 05-15 and ends 05-16 00:00.
  EXPECT_EQ(localDay(exchange(oneMonth).value("end_at").toString()),
            QStringLiteral("2024-04-15 00:00"));
  EXPECT_EQ(localDay(exchange(oneMonth).value("end_at").toString()),
            QStringLiteral("2024-05-16 00:00"));
  EXPECT_EQ(points(), 8);
}

// Two devices of one member exchange at the same moment, again and again: the balance is checked
// and spent in one transaction, so it never goes below zero and every exchange that went through
// wrote exactly one entry.
TEST_F(RewardStepsTest, TwoProcessesNeverSpendMoreThanTheBalance) {
  // 2 x 40 = 80 attempts meet 55 points, so 25 must be refused. As 55 is more than 40, neither
  // process can empty the balance alone.
  constexpr int kEach = 40;
  constexpr qint64 kPoints = 55;
  givePoints(kPoints);
  const QStringList args{QStringLiteral("exchange"), workspace.backendFile(),
                         QStringLiteral("ann@example.com"), QStringLiteral("secret-1"),
                         QString::number(kEach)};
  Helper one(args);
  Helper two(args);
  ASSERT_FALSE(one.waitForLine(QStringLiteral("ready")).isEmpty());
  ASSERT_FALSE(two.waitForLine(QStringLiteral("ready")).isEmpty());
  // Written only after both helpers report ready, so that one can't be done before the other has
  // started.
  run(store.doc("signals/go").set({{"at", 1}}));
  int exchanged = 0;
  int refused = 0;
  for (Helper* helper : {&one, &two}) {
    // "exchanged N refused M"
    const QStringList words = helper->waitForLine(QStringLiteral("exchanged")).split(u' ');
    // Guards the indexing below: an empty line would split into a single word.
    ASSERT_EQ(words.size(), 4);
    exchanged += words[1].toInt();
    refused += words[3].toInt();
    ASSERT_TRUE(helper->waitForExit());
  }
  EXPECT_EQ(exchanged, kPoints);
  EXPECT_EQ(refused, 2 * kEach - kPoints);
  EXPECT_EQ(points(), 0);
  EXPECT_EQ(entries().size(), kPoints);
}

}  // namespace
}  // namespace mrv::backend::test
