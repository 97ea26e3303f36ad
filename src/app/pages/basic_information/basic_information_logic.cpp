/*
 * Runs the basic-profile form on m_user, a working copy of the signed-in member that reaches
 * UserService only in submit. An edit changes the copy, signals it and reruns that field's check,
 * which recombines the flags into m_formValid. Date and language choices come back from awaited
 * sheets; continuePressed sets the error texts and starts the write, which leads on to the photo
 * page. onClose stops the delayed check and marks the page dead for coroutines still waiting.
 */
#include "app/pages/basic_information/basic_information_logic.h"

#include <QDebug>
#include <QLocale>

#include "app/i18n/member_languages.h"
#include "app/i18n/translator.h"
#include "app/navigation/routes.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/user_service.h"
#include "app/utils/module_url.h"
#include "engine/async.h"
#include "platform/store/date_time.h"

namespace mrv {

using models::Gender;
using models::Person;
using platform::store::DateTime;

namespace {

QString flag(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Dates travel to the sheet as plain year, month and day numbers, with months from 1 as in QDate,
// and pickDate reads the answer back by the same keys.
QVariantMap dateMap(const QDate& date) {
  return {{QStringLiteral("year"), date.year()},
          {QStringLiteral("month"), date.month()},
          {QStringLiteral("day"), date.day()}};
}

}  // namespace

const QStringList& BasicInformationLogic::languageChoices() {
  static const QStringList choices = memberLanguageNames();
  return choices;
}

BasicInformationLogic::BasicInformationLogic(QObject* parent) : QObject(parent) {}

QStringList BasicInformationLogic::shownLanguages() const {
  return memberLanguagesShown(m_user.languages);
}
BasicInformationLogic::~BasicInformationLogic() = default;

// The same day and time of day, kAdultYears earlier. 29 February may not exist in that year, and
// then 1 March is used: were kAdultYears 18, 29 February 2024 would give 1 March 2006.
QDateTime BasicInformationLogic::adultLimit(const QDateTime& now) {
  const QDate today = now.date();
  QDate limit(today.year() - kAdultYears, today.month(), today.day());
  if (!limit.isValid()) limit = QDate(today.year() - kAdultYears, 3, 1);
  return QDateTime(limit, now.time());
}

// A missing birthday fails, and so does one equal to the limit. Because the limit carries the time
// of day, a date picked at midnight on the limit day itself passes at 10:00, as 00:00 lies before
// 10:00.
bool BasicInformationLogic::isAdultBirthday(const std::optional<QDateTime>& birthday,
                                            const QDateTime& now) {
  return birthday && *birthday < adultLimit(now);
}

QString BasicInformationLogic::genderName(int genderIndex) const {
  return enumDescriptor(Gender{}).names().value(genderIndex);
}

// Gender::secret and an index outside the enum both read as "other".
QString BasicInformationLogic::translateGender(int genderIndex) const {
  switch (static_cast<Gender>(genderIndex)) {
    case Gender::male:
      return mrv::tr(QStringLiteral("male"));
    case Gender::female:
      return mrv::tr(QStringLiteral("female"));
    case Gender::secret:
      break;
  }
  return mrv::tr(QStringLiteral("other"));
}

// The age checks take their time from clock(), which also runs the delay in reCheckInfo, so both
// follow the same clock.
QDateTime BasicInformationLogic::now() const {
  return DateTime::fromMicros(clock().nowMicros()).toQDateTime();
}

void BasicInformationLogic::onInit() {
  auto& users = ServiceRegistry::instance().find<UserService>();
  if (users.current()) {
    m_user = *users.current();
  } else {
    qDebug().noquote() << QStringLiteral("❌ BasicInformation: current is null");
    // The signed-in guard keeps a visitor without an account off this page.
    if (!users.uid()) qWarning().noquote() << QStringLiteral("User not logged in");
    m_user = Person{.uid = users.uid().value_or(QString())};
  }
  // A millisecond before the limit: the checks below read the clock again, and in the same
  // millisecond the limit itself would not count as old enough.
  if (!m_user.birthday) {
    // With this preset validateBirthday passes before a date is picked, and the preset is what
    // submit writes if the member leaves it unchanged.
    m_user.birthday = DateTime::fromQDateTime(adultLimit(now()).addMSecs(-1));
  }
  emit userChanged();
  validateUsername();
  validateBirthday();
  validateGender();
  validateLanguages();
  reCheckInfo();
}

void BasicInformationLogic::onClose() {
  m_reCheck.cancel();
  m_alive.kill();
}

// Reads the member from the service again when the delay is over, not from m_user, so unsaved
// edits do not count. A blank saved name leaves the member on this page; a named one goes to the
// photo page, or to the root page if photos exist. The handle is kept so that onClose can cancel
// the timer.
void BasicInformationLogic::reCheckInfo() {
  m_reCheck = clock().singleShot(kReCheckDelay, [] {
    auto* users = ServiceRegistry::instance().tryFind<UserService>();
    if (!users || !users->current() || users->current()->username.trimmed().isEmpty()) return;
    MarovineRouter& router = ServiceRegistry::instance().find<MarovineRouter>();
    if (users->current()->photos.isEmpty()) {
      router.push(UploadPhotoRoute());
    } else {
      router.push(RootRoute());
    }
  });
}

QDateTime BasicInformationLogic::birthday() const {
  return m_user.birthday ? m_user.birthday->toLocal().toQDateTime() : QDateTime();
}

// The month name is English whatever the app's language: 5 March 2001 reads "Mar - 5 - 2001".
QString BasicInformationLogic::birthdayText() const {
  return m_user.birthday
             ? QLocale(QLocale::English).toString(birthday(), QStringLiteral("MMM - d - yyyy"))
             : QString();
}

// Text that differs only past the length limit counts as unchanged and signals nothing. An error
// text is cleared here once the name is valid but not set, so emptying the field lowers
// m_formValid at once while the message waits for continuePressed.
void BasicInformationLogic::setUsername(const QString& username) {
  const QString limited = username.left(kMaxUsernameLength);
  if (limited == m_user.username) return;
  m_user.username = limited;
  emit userChanged();
  validateUsername();
  if (m_usernameValid && !m_usernameError.isEmpty()) {
    m_usernameError.clear();
    emit fieldErrorsChanged();
  }
}

void BasicInformationLogic::validateUsername() {
  m_usernameValid = !m_user.username.trimmed().isEmpty();
  qDebug().noquote() << QStringLiteral("Username validation: %1 -> %2")
                            .arg(m_user.username, flag(m_usernameValid));
  updateFormValid();
}

void BasicInformationLogic::validateBirthday() {
  const std::optional<QDateTime> value = m_user.birthday ? std::optional(birthday()) : std::nullopt;
  m_birthdayValid = isAdultBirthday(value, now());
  qDebug().noquote() << QStringLiteral("Birthday validation: %1 -> %2")
                            .arg(value ? value->toString(Qt::ISODate) : QStringLiteral("null"),
                                 flag(m_birthdayValid));
  updateFormValid();
}

// Gender::secret counts as not chosen and keeps m_formValid false; unlike the other checked
// fields, gender sets no error text.
void BasicInformationLogic::validateGender() {
  m_genderValid = m_user.gender != Gender::secret;
  qDebug().noquote() << QStringLiteral("Gender validation: %1 -> %2")
                            .arg(genderName(genderIndex()), flag(m_genderValid));
  updateFormValid();
}

void BasicInformationLogic::validateLanguages() {
  m_languagesValid = !m_user.languages.isEmpty();
  qDebug().noquote() << QStringLiteral("Languages validation: %1 -> %2")
                            .arg(m_user.languages.join(QStringLiteral(", ")),
                                 flag(m_languagesValid));
  updateFormValid();
}

// Runs after each single check, so onInit signals four times, and only the last of them combines
// four fresh flags.
void BasicInformationLogic::updateFormValid() {
  m_formValid = m_usernameValid && m_birthdayValid && m_genderValid && m_languagesValid;
  qDebug().noquote()
      << QStringLiteral(
             "Form validation: %1 (username: %2, birthday: %3, gender: %4, languages: %5)")
             .arg(flag(m_formValid), flag(m_usernameValid), flag(m_birthdayValid),
                  flag(m_genderValid), flag(m_languagesValid));
  emit validityChanged();
}

void BasicInformationLogic::selectGender(int genderIndex) {
  m_user.gender = static_cast<Gender>(genderIndex);
  emit userChanged();
  validateGender();
}

QVariantMap BasicInformationLogic::pickerLimit() const {
  return dateMap(adultLimit(now()).date());
}

void BasicInformationLogic::pickBirthday(const QDate& date) {
  m_user.birthday = DateTime::fromQDateTime(QDateTime(date, QTime(0, 0)));
  emit userChanged();
  validateBirthday();
  m_birthdayError = m_birthdayValid ? QString() : mrv::tr(QStringLiteral("ageRequirementTip"));
  emit fieldErrorsChanged();
}

void BasicInformationLogic::pickLanguages(const QStringList& languages) {
  m_user.languages = languages;
  emit userChanged();
  validateLanguages();
  m_languagesError = m_languagesValid ? QString() : mrv::tr(QStringLiteral("languagesIsRequired"));
  emit fieldErrorsChanged();
}

void BasicInformationLogic::openDatePicker() {
  spawn(pickDate(), QStringLiteral("BasicInformationLogic.pickDate"));
}

QCoro::Task<> BasicInformationLogic::pickDate() {
  const auto alive = m_alive.guard();
  // The sheet opens on the limit day, not on the birthday held in m_user, and offers nothing
  // later. pickBirthday still checks the answer, against the clock as it stands then.
  const QDate limit = adultLimit(now()).date();
  auto sheet = OverlayService::instance().showSheet(
      {.source = appModuleUrl(QStringLiteral("components/DatePickerSheet.qml")),
       .properties = {{QStringLiteral("firstDate"), dateMap(QDate(1900, 1, 1))},
                      {QStringLiteral("lastDate"), dateMap(limit)},
                      {QStringLiteral("initialDate"), dateMap(limit)}},
       .maxHeightRatio = 0.8});
  const QVariant picked = co_await std::move(sheet);
  if (!alive || !picked.isValid()) co_return;
  const QVariantMap date = picked.toMap();
  pickBirthday(QDate(date.value(QStringLiteral("year")).toInt(),
                     date.value(QStringLiteral("month")).toInt(),
                     date.value(QStringLiteral("day")).toInt()));
}

void BasicInformationLogic::openLanguagePicker() {
  spawn(pickLanguageList(), QStringLiteral("BasicInformationLogic.pickLanguages"));
}

QCoro::Task<> BasicInformationLogic::pickLanguageList() {
  const auto alive = m_alive.guard();
  auto sheet = OverlayService::instance().showSheet(
      {.source = appModuleUrl(QStringLiteral("components/FreeSelectionSheet.qml")),
       .properties = {{QStringLiteral("suggestions"), languageChoices()},
                      {QStringLiteral("initialSelection"), m_user.languages},
                      {QStringLiteral("shownNames"), memberLanguageShownNames()}},
       .maxHeightRatio = 0.8,
       .dismissible = false});
  const QVariant picked = co_await std::move(sheet);
  // An invalid answer changes nothing, but an empty list is a valid one: it replaces the selection
  // and brings up the languages message.
  if (!alive || !picked.isValid()) co_return;
  pickLanguages(picked.toStringList());
}

// The three error texts are worked out together before the return, so the member sees every
// message at once and fixed ones disappear. True means only that the write has started; its
// failure is shown later by submit.
bool BasicInformationLogic::continuePressed() {
  m_usernameError = m_user.username.trimmed().isEmpty()
                        ? mrv::tr(QStringLiteral("usernameIsRequired"))
                        : QString();
  m_birthdayError =
      isAdultBirthday(m_user.birthday ? std::optional(birthday()) : std::nullopt, now())
          ? QString()
          : mrv::tr(QStringLiteral("ageRequirementTip"));
  m_languagesError =
      m_user.languages.isEmpty() ? mrv::tr(QStringLiteral("languagesIsRequired")) : QString();
  emit fieldErrorsChanged();
  if (!m_usernameError.isEmpty() || !m_birthdayError.isEmpty() || !m_languagesError.isEmpty()) {
    OverlayService::instance().showToast(QStringLiteral("Please complete all required fields."));
    return false;
  }
  validateUsername();
  validateBirthday();
  validateLanguages();
  spawn(submit(), QStringLiteral("BasicInformationLogic.submit"));
  return true;
}

// Writes a copy of m_user, so edits made during the wait do not reach this write. Loading is
// dismissed and a failure is shown even after the page has closed, as both belong to the app-wide
// overlay; only the move to the photo page needs the page alive.
QCoro::Task<> BasicInformationLogic::submit() {
  OverlayService& overlay = OverlayService::instance();
  const auto alive = m_alive.guard();
  const int loading = overlay.showLoading();
  QString failure;
  // Kept apart from the text, because an exception's message may be empty and must still count as
  // a failure.
  bool failed = false;
  try {
    auto write = ServiceRegistry::instance().find<UserService>().updateUser(Person(m_user));
    co_await std::move(write);
  } catch (const std::exception& error) {
    failed = true;
    failure = QString::fromUtf8(error.what());
  }
  overlay.dismissLoading(loading);
  if (failed) {
    overlay.showToast(failure, OverlayService::ToastKind::Error);
    co_return;
  }
  if (alive) ServiceRegistry::instance().find<MarovineRouter>().push(UploadPhotoRoute());
}

}  // namespace mrv
