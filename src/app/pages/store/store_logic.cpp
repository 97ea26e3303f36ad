/*
 * Runs the reward-points page: it reads the member's balance and latest hiding period, holds the
 * three choices, and turns a confirmed offer into one backend call. A purchase goes from the
 * confirm button through an affordability check and a dialog to a second check and spend(), whose
 * answer supplies the new balance. Work after a wait touches the controller only while its alive
 * guard holds. The view hears of new values through the single changed signal.
 */
#include "app/pages/store/store_logic.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QVariantMap>

#include "app/i18n/text_fill.h"
#include "app/i18n/translator.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/user_service.h"
#include "app/utils/crash_reports.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

using platform::store::DateTime;
using platform::store::FieldPath;
using platform::store::Value;

constexpr auto kInvitation = "invitation";
constexpr auto kHideOnlineTime = "hideOnlineTime";
constexpr qint64 kMicrosPerDay = 86'400LL * 1'000'000;

void toast(const char* key) {
  OverlayService::instance().showToast(mrv::tr(QString::fromLatin1(key)));
}

QString dayText(const DateTime& moment) {
  return moment.toIsoString().left(10);
}

}  // namespace

StoreLogic::Dependencies StoreLogic::Dependencies::fromApp() {
  auto& plugins = PluginRegistry::instance();
  return {.store = plugins.tryGet<platform::store::DocumentStore>(),
          .functions = plugins.tryGet<platform::functions::CallableFunctions>(),
          .signedInUid = []() -> std::optional<QString> {
            auto* users = ServiceRegistry::instance().tryFind<UserService>();
            if (!users || users->currentUid().isEmpty()) return std::nullopt;
            return users->currentUid();
          }};
}

StoreLogic::StoreLogic(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {
  // Yesterday stands in until a stored period is found, so hiddenEndAhead() answers false from the
  // start.
  m_latestHiddenEndText = dayText(DateTime::now().addMicros(-kMicrosPerDay));
}

StoreLogic::~StoreLogic() = default;

void StoreLogic::onInit() {
  spawn(load(), QStringLiteral("StoreLogic.load"));
}

// A QCoro task starts running when it is called, so both reads are under way before the first
// wait.
QCoro::Task<> StoreLogic::load() {
  auto latest = chechLatestHideOnlineTime();
  auto points = getTotalPoints();
  co_await std::move(latest);
  co_await std::move(points);
}

QCoro::Task<> StoreLogic::getTotalPoints() {
  const auto uid = m_deps.signedInUid ? m_deps.signedInUid() : std::nullopt;
  if (!uid || !m_deps.store) co_return;
  // Taken before the wait, since the controller may be destroyed while the read runs; the guard is
  // then tested before a member is written.
  const auto alive = m_alive.guard();
  auto reading = m_deps.store->collection(QStringLiteral("users")).doc(*uid).get();
  const auto member = co_await std::move(reading);
  if (!alive) co_return;
  m_totalPoints = member.data().value(QStringLiteral("reward_points")).toInt();
  emit changed();
}

QCoro::Task<> StoreLogic::chechLatestHideOnlineTime() {
  const auto uid = m_deps.signedInUid ? m_deps.signedInUid() : std::nullopt;
  if (!uid || !m_deps.store) co_return;
  const auto alive = m_alive.guard();
  std::optional<DateTime> latest;
  try {
    auto reading = m_deps.store->collection(QStringLiteral("users/%1/store_list").arg(*uid))
                       .whereEqualTo(FieldPath(QStringLiteral("type")),
                                     Value(QString::fromLatin1(kHideOnlineTime)))
                       .get();
    const auto entries = co_await std::move(reading);
    // Keeps the latest valid end, whatever order the entries come in: 3 May, 9 May and 5 May leave
    // 9 May. An end_at that is missing, not a string or unparsable is passed over.
    for (const auto& entry : entries.docs()) {
      const Value* end = entry.data().find(QStringLiteral("end_at"));
      const DateTime endAt =
          end && end->isString() ? DateTime::parseIso(end->toString()) : DateTime();
      // Turned to local time because setLatestHiddenEnd() keeps only the date part, and
      // hiddenEndAhead() reads that date as a local day.
      if (endAt.isValid() && (!latest || !endAt.isBefore(*latest))) latest = endAt.toLocal();
    }
  } catch (const std::exception& error) {
    const QString text = QString::fromUtf8(error.what());
    recordNonFatalError(text, {});
    qDebug().noquote() << text;
  }
  // After a failed read, or with no period found, latest is empty and the earlier text stays.
  if (alive && latest) setLatestHiddenEnd(latest->toIsoString());
}

void StoreLogic::setLatestHiddenEnd(const QString& isoText) {
  m_latestHiddenEndText = isoText.left(10);
  emit changed();
}

// The day counts from its local midnight, so it is ahead only until it begins: "2024-05-10" gives
// true on 9 May at 15:00 and false on 10 May at 08:00. Text that is no date gives false.
bool StoreLogic::hiddenEndAhead() const {
  const QDate day = QDate::fromString(m_latestHiddenEndText, Qt::ISODate);
  if (!day.isValid()) return false;
  return DateTime::fromQDateTime(QDateTime(day, QTime(0, 0), Qt::LocalTime))
      .isAfter(DateTime::now());
}

bool StoreLogic::checkCanExchange() const {
  return m_totalPoints >= invitationPrice();
}

bool StoreLogic::checkCanExchangeHideOnlineTime() const {
  return m_totalPoints > m_hideMonths;
}

// The limit is tested first, so at 1000 the member is told of the limit even when points are
// short. affordable concerns the value before the step: with 6 points, 2 invitations for 3 months
// cost 6 and can still be raised to 3, costing 9; the next step is then refused.
void StoreLogic::raise(int& value, bool affordable) {
  if (value + 1 > kMaxChoice) {
    OverlayService::instance().showToast(
        fillArgs(mrv::tr(QStringLiteral("maximumValueTemplate")), {QString::number(kMaxChoice)}));
    return;
  }
  if (!affordable) {
    toast("dontHaveEnoughPoints");
    return;
  }
  ++value;
  emit changed();
}

void StoreLogic::lower(int& value) {
  if (value <= 1) return;
  --value;
  emit changed();
}

void StoreLogic::addExchangeCount() {
  raise(m_exchangeCount, checkCanExchange());
}

void StoreLogic::addExchangeMonth() {
  raise(m_exchangeMonths, checkCanExchange());
}

void StoreLogic::addExchangeHideOnlineTimeMonth() {
  raise(m_hideMonths, checkCanExchangeHideOnlineTime());
}

void StoreLogic::reduceExchangeCount() {
  lower(m_exchangeCount);
}

void StoreLogic::reduceExchangeMonth() {
  lower(m_exchangeMonths);
}

void StoreLogic::reduceExchangeHideOnlineTimeMonth() {
  lower(m_hideMonths);
}

void StoreLogic::confirmInvitationExchange() {
  spawn(askAndExchangeInvitation(), QStringLiteral("StoreLogic.exchangeInvitation"));
}

void StoreLogic::confirmHideOnlineTimeExchange() {
  spawn(askAndExchangeHideOnlineTime(), QStringLiteral("StoreLogic.exchangeHideOnlineTime"));
}

QCoro::Task<bool> StoreLogic::confirmExchange(bool affordable, QString description) {
  if (!affordable) {
    toast("dontHaveEnoughPoints");
    co_return false;
  }
  const auto alive = m_alive.guard();
  auto asking = OverlayService::instance().confirm(mrv::tr(QStringLiteral("confirmExchange")),
                                                   description, mrv::tr(QStringLiteral("cancel")),
                                                   mrv::tr(QStringLiteral("confirm")));
  const bool confirmed = co_await std::move(asking);
  // Closing the page during the dialog counts as a refusal, so a caller that gets true can go on
  // using the controller.
  co_return confirmed&& alive;
}

QCoro::Task<> StoreLogic::askAndExchangeInvitation() {
  auto asking = confirmExchange(
      checkCanExchange(),
      fillArgs(mrv::tr(QStringLiteral("confirmExchangeDescription")),
               {QString::number(m_exchangeCount), QString::number(m_exchangeMonths)}));
  if (co_await std::move(asking)) co_await exchangeInvitation();
}

QCoro::Task<> StoreLogic::askAndExchangeHideOnlineTime() {
  auto asking = confirmExchange(checkCanExchangeHideOnlineTime(),
                                fillArgs(mrv::tr(QStringLiteral("hideLastActiveDescription2")),
                                         {QString::number(m_hideMonths)}));
  if (co_await std::move(asking)) co_await exchangeHideOnlineTime();
}

QCoro::Task<> StoreLogic::exchangeInvitation() {
  // Tested again because the balance may have changed while the dialog was open.
  if (!checkCanExchange()) {
    toast("dontHaveEnoughPoints");
    co_return;
  }
  auto spending = spend(QString::fromLatin1(kInvitation), m_exchangeCount, m_exchangeMonths);
  // Nothing of the controller is used after this wait, so no alive guard is needed.
  if (co_await std::move(spending)) toast("exchangeSuccess");
}

QCoro::Task<> StoreLogic::exchangeHideOnlineTime() {
  if (!checkCanExchangeHideOnlineTime()) {
    toast("dontHaveEnoughPoints");
    co_return;
  }
  const auto alive = m_alive.guard();
  auto spending = spend(QString::fromLatin1(kHideOnlineTime), 1, m_hideMonths);
  const std::optional<QString> end = co_await std::move(spending);
  // The backend runs the period on from the latest stored one, so the card shows where it ends.
  if (alive && end) setLatestHiddenEnd(*end);
}

// Sends one exchange to the backend and takes the balance from its answer, with no second read. A
// refusal for too few points gives an empty optional; other errors go on to the caller.
QCoro::Task<std::optional<QString>> StoreLogic::spend(QString offer, int count, int months) {
  if (!m_deps.functions) throw Error(errc::kUnavailable, QStringLiteral("no callable functions"));
  const auto alive = m_alive.guard();
  QVariantMap payload{{QStringLiteral("offer"), offer}, {QStringLiteral("months"), months}};
  if (offer == QLatin1String(kInvitation)) payload.insert(QStringLiteral("count"), count);
  QVariantMap answer;
  // C++ forbids co_await inside a catch block, so the handler only notes the refusal and the
  // balance is read again below.
  bool refused = false;
  try {
    auto calling = m_deps.functions->call(QStringLiteral("exchangeRewardPoints"), payload);
    answer = (co_await std::move(calling)).toMap();
  } catch (const Error& error) {
    if (error.code() != QLatin1String(errc::kFailedPrecondition)) throw;
    refused = true;
  }
  if (refused) {
    // Another device spent them meanwhile: the balance shown was out of date.
    toast("dontHaveEnoughPoints");
    if (alive) co_await getTotalPoints();
    co_return std::nullopt;
  }
  if (alive) {
    m_totalPoints = answer.value(QStringLiteral("reward_points")).toLongLong();
    emit changed();
  }
  // The optional is filled even when the answer has no end_at, which is how exchangeInvitation()
  // tells success from refusal.
  co_return answer.value(QStringLiteral("end_at")).toString();
}

}  // namespace mrv
