/*
 * Keeps a phone number and a country, decides whether the two make a plausible number, and turns
 * Continue into a request for a code. Once onInit has started setUp, the country comes from the
 * app's locale, and later from the picker. Each change of number or country ends in updateReady,
 * which judges the pair with isReadyNumber. Continue joins the dialling code and the typed text,
 * and submit puts the guest question first, then calls requestPhoneCode, whose callback opens the
 * code page. Coroutines that use members after a suspension check the guard from m_alive first.
 */
#include "app/pages/phone_auth/phone_auth_logic.h"

#include <QDebug>
#include <QStringList>

#include "app/components/guest/guest_quick_bind.h"
#include "app/components/phone/phone_countries.h"
#include "app/i18n/translator.h"
#include "app/navigation/routes.h"
#include "app/pages/phone_auth/phone_code_request.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/overlay/overlay_service.h"
#include "engine/async.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"

namespace mrv {
namespace {

// Stands in twice: for a locale whose region has no known number lengths, and in fieldCountry
// while no country is set.
constexpr auto kFallbackCountry = "US";
// Both bounds are inclusive and apply while the country code is empty: 9 digits are too few, 10
// and 15 pass, 16 are too many.
constexpr int kMinDigitsWithoutCountry = 10;
constexpr int kMaxDigitsWithoutCountry = 15;

// Used for the log line of isReadyNumber: lengths 10 and 11 give "[10, 11]", an empty list gives
// "[]".
QString lengthsText(const QList<int>& lengths) {
  QStringList parts;
  for (const int length : lengths) parts.append(QString::number(length));
  return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace

PhoneAuthLogic::PhoneAuthLogic(QObject* parent) : QObject(parent) {}
PhoneAuthLogic::~PhoneAuthLogic() = default;

void PhoneAuthLogic::onInit() {
  spawn(setUp(), QStringLiteral("PhoneAuthLogic.setUp"));
}

// The guard is taken before the first suspension, because the page may close while the reload is
// awaited and the members below would then be gone. Without a signed-in user nothing is awaited
// and the country is set straight away.
QCoro::Task<> PhoneAuthLogic::setUp() {
  const auto alive = m_alive.guard();
  const auto auth = PluginRegistry::instance().get<platform::auth::Auth>();
  if (auth->currentUser()) {
    auto reload = auth->reload();
    co_await std::move(reload);
  }
  if (!alive) co_return;
  m_countryCode = defaultCountry(Translator::instance().locale().get().name());
  qDebug().noquote() << QStringLiteral("🌍 设置默认国家代码: %1").arg(m_countryCode);
  emit countryChanged();
  updateReady();
}

// The region is upper-cased before the lookup, and the same upper-case form is what gets returned
// and stored.
QString PhoneAuthLogic::defaultCountry(const QString& localeName) {
  const QString region = TranslationLocale::fromName(localeName).country.toUpper();
  return hasPhoneNumberLengths(region) ? region : QString::fromLatin1(kFallbackCountry);
}

// Counts what decimalDigits returns, not the characters typed. No digits at all is not ready,
// whatever the country.
bool PhoneAuthLogic::isReadyNumber(const QString& nationalNumber, const QString& countryCode) {
  const QString digits = decimalDigits(nationalNumber);
  const auto n = digits.size();
  if (n == 0) return false;
  // With a country the length must be in its list, which is not a range: for lengths 8 and 10, a
  // number of 9 digits is refused.
  if (!countryCode.isEmpty()) {
    const QList<int> allowed = phoneNumberLengths(countryCode);
    const bool ready = allowed.contains(static_cast<int>(n));
    qDebug().noquote() << QStringLiteral(
                              "🔍 验证手机号: %1 (%2位) - 国家: %3 - 有效长度: %4 - 结果: %5")
                              .arg(digits)
                              .arg(n)
                              .arg(countryCode, lengthsText(allowed))
                              .arg(ready);
    return ready;
  }
  const bool ready = n >= kMinDigitsWithoutCountry && n <= kMaxDigitsWithoutCountry;
  qDebug().noquote() << QStringLiteral("🔍 验证手机号: %1 (%2位) - 使用默认验证 - 结果: %3")
                            .arg(digits)
                            .arg(n)
                            .arg(ready);
  return ready;
}

void PhoneAuthLogic::setNationalNumber(const QString& number) {
  if (number == m_nationalNumber) return;
  m_nationalNumber = number;
  emit nationalNumberChanged();
  updateReady();
}

// Signals a flip of the result, not each keystroke: going from 3 to 4 digits usually leaves
// formReady false and emits nothing.
void PhoneAuthLogic::updateReady() {
  const bool ready = isReadyNumber(m_nationalNumber, m_countryCode);
  if (ready == m_formReady) return;
  m_formReady = ready;
  emit formReadyChanged();
}

// A picked country wins over the one from setUp, and the fallback covers the time before either,
// so dialCode has a country to look up from the start. Readiness reads m_countryCode instead and
// uses the default bounds while that is empty.
QString PhoneAuthLogic::fieldCountry() const {
  if (!m_pickedCountry.isEmpty()) return m_pickedCountry;
  return m_countryCode.isEmpty() ? QString::fromLatin1(kFallbackCountry) : m_countryCode;
}

int PhoneAuthLogic::dialCode() const {
  return phoneCountry(fieldCountry()).dialCode;
}

// Dialling code 1 and "5551234567" give "+15551234567". Separators the user typed stay in; submit
// passes the result through toE164.
QString PhoneAuthLogic::completeNumber() const {
  return QLatin1Char('+') + QString::number(dialCode()) + m_nationalNumber;
}

// Both members are set, since the field reads the picked country first while the length check
// reads m_countryCode. Readiness is worked out again because the same digits can be complete in
// one country and not in another.
void PhoneAuthLogic::onCountryChanged(const QString& code) {
  m_pickedCountry = code;
  m_countryCode = code;
  qDebug().noquote() << QStringLiteral("🌍 国家代码已更改: %1").arg(code);
  emit countryChanged();
  updateReady();
}

void PhoneAuthLogic::openCountryPicker() {
  spawn(pickCountry(), QStringLiteral("PhoneAuthLogic.openCountryPicker"));
}

QCoro::Task<> PhoneAuthLogic::pickCountry() {
  const auto alive = m_alive.guard();
  auto picking = pickPhoneCountry();
  const QString picked = co_await std::move(picking);
  // An empty result leaves the country as it was. The guard is tested first, as the page may have
  // closed while the picker was open.
  if (alive && !picked.isEmpty()) onCountryChanged(picked);
}

void PhoneAuthLogic::switchToEmail() {
  ServiceRegistry::instance().find<MarovineRouter>().replace(EmailAuthRoute());
}

// The number is built here and handed over by value, so typing after the press does not alter the
// request. True means that submit was started, not that a code went out.
bool PhoneAuthLogic::continuePressed() {
  if (m_nationalNumber.isEmpty()) return false;
  spawn(submit(completeNumber()), QStringLiteral("PhoneAuthLogic.submit"));
  return true;
}

// Works on its argument and on shared services and touches no member, so it needs no guard after
// its suspensions.
QCoro::Task<> PhoneAuthLogic::submit(QString number) {
  OverlayService& overlay = OverlayService::instance();
  int loading = overlay.showLoading();
  const QString e164 = toE164(number);
  qDebug().noquote() << QStringLiteral("🔍 发送验证码到: %1").arg(e164);
  // A guest signing up with a number that already has an account is asked first; no code goes
  // out unless they go on.
  auto asking = askAboutGuestExistingAccount({}, e164, "guestSignupExistingAccountBodyPhone", {},
                                             [&] { overlay.dismissLoading(loading); });
  // The callback above refers to overlay and loading, which live in this coroutine's frame and so
  // stay valid while the question is awaited.
  const GuestExistingAccount existing = co_await std::move(asking);
  if (existing == GuestExistingAccount::Stop) co_return;
  // GoOn takes a fresh overlay, and its handle replaces the old one so that requestPhoneCode
  // dismisses the right one. Results other than Stop and GoOn keep the first overlay.
  if (existing == GuestExistingAccount::GoOn) loading = overlay.showLoading();
  auto request =
      requestPhoneCode(e164, {}, loading, [e164](const QString& id, const QString& token) {
        ServiceRegistry::instance().find<MarovineRouter>().push(
            VerificationCodeRoute(e164, id, token));
      });
  co_await std::move(request);
}

}  // namespace mrv
