/*
 * Exchanges a member's reward points for invitations or for hidden online time. The arguments are
 * checked and the price is fixed before the transaction starts; inside it the balance is read, the
 * end of the purchase is worked out, and the lower balance is written together with a new
 * "store_list" entry. Invitations run for a fixed number of days, while hiding goes by calendar
 * months through nextNMonths and continues the member's latest period.
 */
#include "backend/steps/reward_steps.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QVariantMap>
#include <cmath>

#include "backend/function_host.h"
#include "backend/steps/step_arguments.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv::backend {
namespace {

using platform::store::DateTime;
using platform::store::DocumentReference;
using platform::store::DocumentSnapshot;
using platform::store::FieldPath;
using platform::store::MapValue;
using platform::store::Transaction;
using platform::store::TransactionOptions;
using platform::store::Value;

constexpr auto kInvitation = "invitation";
constexpr auto kHideOnlineTime = "hideOnlineTime";
// The product is 86,400,000,000, which does not fit in 32 bits; the LL suffix keeps the
// multiplication in 64.
constexpr qint64 kMicrosPerDay = 86'400LL * 1'000'000;
constexpr qint64 kDaysPerInvitationMonth = 31;
// More than any choice the page offers; keeps count x months far from overflowing.
constexpr qint64 kMaxChoice = 1000;
// Two devices of one member may exchange at the same moment; each retry reads the balance again.
constexpr int kAttempts = 20;

// A whole number of 1 to kMaxChoice under `key`.
qint64 choiceArgument(const QVariantMap& payload, const char* key) {
  const QVariant value = payload.value(QLatin1String(key));
  bool isNumber = false;
  const double number = value.toDouble(&isNumber);
  if (!isNumber || value.typeId() == QMetaType::QString || value.typeId() == QMetaType::Bool ||
      std::floor(number) != number || number < 1 || number > double(kMaxChoice)) {
    throw Error(errc::kInvalidArgument, QStringLiteral("\"%1\" must be a whole number from 1 to %2")
                                            .arg(QLatin1String(key))
                                            .arg(kMaxChoice));
  }
  return static_cast<qint64>(number);
}

// The latest end of the member's hiding periods; `fallback` when there is none. An entry without
// a readable end counts as none.
QCoro::Task<DateTime> latestHiddenEnd(DocumentReference member, DateTime fallback) {
  // The ends are stored as ISO text, so the query filters by type alone, and the latest one is
  // found below by comparing parsed times.
  auto reading = member.collection(QStringLiteral("store_list"))
                     .whereEqualTo(FieldPath(QStringLiteral("type")),
                                   Value(QString::fromLatin1(kHideOnlineTime)))
                     .get();
  const auto entries = co_await std::move(reading);
  std::optional<DateTime> latest;
  for (const DocumentSnapshot& entry : entries.docs()) {
    const Value* end = entry.data().find(QStringLiteral("end_at"));
    const DateTime endAt =
        end && end->isString() ? DateTime::parseIso(end->toString()) : DateTime();
    if (endAt.isValid() && (!latest || !endAt.isBefore(*latest))) latest = endAt.toLocal();
  }
  co_return latest.value_or(fallback);
}

QCoro::Task<QVariant> exchangeRewardPoints(CallContext context, QVariant data) {
  const QString caller = callerOf(context, QStringLiteral("sign in to exchange reward points"));
  const QVariantMap payload = data.toMap();
  const QString offer = payload.value(QStringLiteral("offer")).toString();
  const bool hiding = offer == QLatin1String(kHideOnlineTime);
  if (!hiding && offer != QLatin1String(kInvitation)) {
    throw Error(errc::kInvalidArgument,
                QStringLiteral("\"offer\" must be \"invitation\" or \"hideOnlineTime\""));
  }
  const qint64 months = choiceArgument(payload, "months");
  const qint64 count = hiding ? 1 : choiceArgument(payload, "count");
  // Five invitations for 3 months cost 15 points. Hiding ignores any "count" sent and uses 1, so 3
  // months cost 3. With both factors at most 1000, the price is at most 1,000,000.
  const qint64 price = count * months;
  const DocumentReference member = context.store.collection(QStringLiteral("users")).doc(caller);
  // These two are set inside the transaction and read after it. Each attempt that gets as far as
  // writing assigns both again, so the answer matches the attempt that was committed.
  qint64 left = 0;
  DateTime end;
  co_await context.store.runTransaction(
      [&](Transaction& tx) -> QCoro::Task<> {
        // The member is read first: an exchange that commits meanwhile makes this attempt run
        // again, so the hiding periods read below always include it.
        const DocumentSnapshot snapshot = co_await tx.get(member);
        if (!snapshot.exists())
          throw Error(errc::kNotFound, QStringLiteral("the member has no member document"));
        const qint64 points = snapshot.data().value(QStringLiteral("reward_points")).toInt();
        // Hiding must leave at least one point: at a price of 3, a balance of 3 is refused and a
        // balance of 4 leaves 1. Invitations may use up the balance: 15 points pay a price of 15.
        if (hiding ? points <= price : points < price) {
          throw Error(
              errc::kFailedPrecondition,
              QStringLiteral("%1 reward points are not enough for this exchange").arg(points));
        }
        const DateTime now = DateTime::now();
        if (hiding) {
          // nextNMonths adds a day at its end, and starting from yesterday evens that out: on 10
          // March, one month runs from 9 March to 9 April plus a day, which is 10 April at
          // midnight.
          auto reading = latestHiddenEnd(member, now.addMicros(-kMicrosPerDay));
          end = nextNMonths(co_await std::move(reading), static_cast<int>(months));
        } else {
          // Two months are 62 days from this moment, whatever the calendar says. At 1000 months
          // the product is about 2.7e15 microseconds, well within 64 bits.
          end = now.addMicros(months * kDaysPerInvitationMonth * kMicrosPerDay);
        }
        left = points - price;
        const QString content =
            hiding ? QStringLiteral("Add %1 months of hidden online time").arg(months)
                   : QStringLiteral("Add %1 invitations").arg(count);
        // A plain value instead of an increment is right only because the balance was read in this
        // same transaction.
        tx.update(member, {{QStringLiteral("reward_points"), left}});
        tx.set(member.collection(QStringLiteral("store_list")).doc(),
               MapValue{{QStringLiteral("uid"), caller},
                        {QStringLiteral("type"),
                         QString::fromLatin1(hiding ? kHideOnlineTime : kInvitation)},
                        {QStringLiteral("content"), content},
                        {QStringLiteral("points"), hiding ? qint64(0) : price},
                        {QStringLiteral("invitation_count"), hiding ? qint64(1) : count},
                        {QStringLiteral("created_at"), now.toIsoString()},
                        {QStringLiteral("end_at"), end.toIsoString()}});
      },
      TransactionOptions{kAttempts});
  co_return QVariantMap{{QStringLiteral("reward_points"), left},
                        {QStringLiteral("end_at"), end.toIsoString()}};
}

}  // namespace

// Taking 1 from the target before dividing keeps December in its own year. 15 November 2024 plus 3
// months gives target 14, so the year is 2024 + 13 / 12 = 2025 and the month 13 % 12 + 1 = 2; a
// target of 12 gives 11 / 12 = 0 and stays in 2024.
DateTime nextNMonths(const DateTime& from, int months) {
  const QDate day = from.toLocal().toQDateTime().date();
  const int target = day.month() + months;
  const int year = day.year() + (target - 1) / 12;
  const int month = (target - 1) % 12 + 1;
  const int last = QDate(year, month, 1).daysInMonth();
  // The day is cut to the length of the target month before the extra day is added: 31 January
  // 2025 plus one month becomes 28 February, then 1 March at midnight. The time of day of `from`
  // is dropped.
  const QDate endDay = QDate(year, month, std::min(day.day(), last)).addDays(1);
  return DateTime::fromQDateTime(QDateTime(endDay, QTime(0, 0), Qt::LocalTime));
}

void registerRewardSteps(FunctionHost& host) {
  host.registerStep(QStringLiteral("exchangeRewardPoints"), exchangeRewardPoints);
}

}  // namespace mrv::backend
