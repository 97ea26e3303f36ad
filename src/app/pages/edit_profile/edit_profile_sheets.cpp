/*
 * Opens the profile editor's two kinds of editing sheet and carries their edits to the user
 * service. The basic information sheet works on a ProfileInfoForm, whose setters and pickers alter
 * the form alone until save() sends four fields in one update. An interest sheet works on a
 * FreeSelectionState, whose confirm handler writes the edited list. Both openers run as spawned
 * coroutines that own the controller while they wait for the sheet. The form's own coroutines can
 * outlast it, so after a wait they check its alive guard before touching it.
 */
#include "app/pages/edit_profile/edit_profile_sheets.h"

#include <QJSEngine>
#include <QLocale>
#include <memory>

#include "app/components/free_selection_state.h"
#include "app/i18n/translator.h"
#include "app/pages/basic_information/basic_information_logic.h"
#include "app/pages/edit_profile/interest_lists.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/user_service.h"
#include "app/utils/graphemes.h"
#include "app/utils/module_url.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/service_registry.h"
#include "platform/store/date_time.h"

namespace mrv {

using models::Gender;
using models::Person;
using platform::store::DateTime;

namespace {

// Dates cross to QML as plain numbers, with the month counted from 1 as in QDate and not from 0 as
// in a JavaScript Date: 1 January 1900 becomes year 1900, month 1, day 1.
QVariantMap dateMap(const QDate& date) {
  return {{QStringLiteral("year"), date.year()},
          {QStringLiteral("month"), date.month()},
          {QStringLiteral("day"), date.day()}};
}

// Reads the engine's clock, the same one that times the save marks, and not the system time
// directly.
QDateTime localNow() {
  return DateTime::fromMicros(clock().nowMicros()).toQDateTime().toLocalTime();
}

// A controller a sheet binds to lives until the sheet has gone, its closing included.
template <class T>
std::shared_ptr<T> sheetOwned(T* object) {
  // An object without a parent could otherwise be claimed by the QML garbage collector and be
  // deleted a second time by the shared pointer.
  QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
  // Deletion waits for the event loop, so a handler still running on the object when the last
  // reference goes can finish first.
  return std::shared_ptr<T>(object, [](T* gone) { gone->deleteLater(); });
}

UserService& users() {
  return ServiceRegistry::instance().find<UserService>();
}

}  // namespace

const QStringList& ProfileInfoForm::mbtiTypes() {
  static const QStringList types = {"ENFJ", "INFJ", "INTJ", "ENTJ", "ENFP", "INFP", "INTP", "ENTP",
                                    "ESFP", "ISFP", "ISTP", "ESTP", "ESFJ", "ISFJ", "ISTJ", "ESTJ"};
  return types;
}

ProfileInfoForm::ProfileInfoForm(Person shown, QObject* parent)
    : QObject(parent), m_copy(std::move(shown)) {
  // Name, type and birthday are edited in fields of their own. The gender is changed inside
  // m_copy, and runSave() reads it from there.
  m_username = m_copy.username;
  m_mbti = m_copy.mbti;
  // A record without a birthday starts the form at the adult limit for today, which also becomes
  // the date picker's initial date.
  m_birthday = m_copy.birthday ? m_copy.birthday->toLocal().toQDateTime()
                               : BasicInformationLogic::adultLimit(localNow());
}

ProfileInfoForm::~ProfileInfoForm() {
  // Pickers and saves still waiting hold guards of this flag, and killing it makes them stop
  // instead of resuming on a deleted form.
  m_alive.kill();
}

void ProfileInfoForm::setUsername(const QString& username) {
  const QString limited = leadingGraphemes(username, kMaxUsernameLength);
  // Compared after the cut: when the name is full, a further character at its end is cut off
  // again, the result equals the held name and no signal goes out.
  if (limited == m_username) return;
  m_username = limited;
  emit changed();
}

QString ProfileInfoForm::birthdayText() const {
  // The English locale is fixed whatever language the app runs in: 7 March 2001 reads "Mar - 7 -
  // 2001".
  return QLocale(QLocale::English).toString(m_birthday, QStringLiteral("MMM - d - yyyy"));
}

void ProfileInfoForm::selectGender(int genderIndex) {
  // The index is the enum's own numeric value, the same number genderIndex() hands out.
  m_copy.gender = static_cast<Gender>(genderIndex);
  emit changed();
}

QString ProfileInfoForm::genderLabel(int genderIndex) const {
  return BasicInformationLogic().translateGender(genderIndex);
}

void ProfileInfoForm::pickBirthday(const QDate& date) {
  // Without a time zone argument this is midnight in local time, in line with the constructor,
  // which also brings a stored birthday to local time.
  m_birthday = QDateTime(date, QTime(0, 0));
  emit changed();
}

void ProfileInfoForm::pickMbti(const QString& type) {
  m_mbti = type;
  emit changed();
}

void ProfileInfoForm::openDatePicker() {
  // The lambda captures nothing and takes the form and the guard as parameters. Parameters are
  // copied into the coroutine's frame, while captures would be gone with the temporary lambda
  // after the first suspension.
  spawn(
      [](ProfileInfoForm* form, AliveFlag::Guard alive) -> QCoro::Task<> {
        auto sheet = OverlayService::instance().showSheet(
            {.source = appModuleUrl(QStringLiteral("components/DatePickerSheet.qml")),
             .properties = {{QStringLiteral("firstDate"), dateMap(QDate(1900, 1, 1))},
                            {QStringLiteral("lastDate"), dateMap(localNow().date())},
                            {QStringLiteral("initialDate"), dateMap(form->m_birthday.date())}},
             .maxHeightRatio = 0.8});
        const QVariant picked = co_await std::move(sheet);
        // The form may have been deleted during the wait, so the guard is tested before the form
        // is used. An invalid result leaves the birthday as it was.
        if (!alive || !picked.isValid()) co_return;
        const QVariantMap date = picked.toMap();
        form->pickBirthday(QDate(date.value(QStringLiteral("year")).toInt(),
                                 date.value(QStringLiteral("month")).toInt(),
                                 date.value(QStringLiteral("day")).toInt()));
      }(this, m_alive.guard()),
      QStringLiteral("ProfileInfoForm.openDatePicker"));
}

void ProfileInfoForm::openMbtiPicker() {
  spawn(
      [](ProfileInfoForm* form, AliveFlag::Guard alive) -> QCoro::Task<> {
        auto dialog = OverlayService::instance().showDialog(
            {.source = appModuleUrl(QStringLiteral("pages/edit_profile/ui/MbtiDialog.qml")),
             .properties = {{QStringLiteral("types"), mbtiTypes()},
                            {QStringLiteral("current"), form->m_mbti}}});
        const QVariant picked = co_await std::move(dialog);
        // The same two checks as for the date: a dead form is not touched, and an invalid result
        // keeps the current type.
        if (!alive || !picked.isValid()) co_return;
        form->pickMbti(picked.toString());
      }(this, m_alive.guard()),
      QStringLiteral("ProfileInfoForm.openMbtiPicker"));
}

void ProfileInfoForm::setSaveState(const QString& state) {
  if (state == m_saveState) return;
  m_saveState = state;
  emit saveStateChanged();
}

void ProfileInfoForm::showMark(const QString& state) {
  setSaveState(state);
  // The return to idle after 1000 ms is also what lets save() take the next press.
  m_markTimer = clock().singleShot(kMarkShown, [this] { setSaveState(QStringLiteral("idle")); });
}

void ProfileInfoForm::save() {
  // A press during a running save or while a mark is still showing is dropped, so two writes from
  // one form never overlap.
  if (m_saveState != QStringLiteral("idle")) return;
  spawn(runSave(), QStringLiteral("ProfileInfoForm.save"));
}

QCoro::Task<> ProfileInfoForm::runSave() {
  // Taken before the first suspension, while the form is certain to exist.
  const auto alive = m_alive.guard();
  // Trimming serves the check alone: a name of three blanks gets the error text and the failure
  // mark, and nothing is written.
  if (m_username.trimmed().isEmpty()) {
    m_usernameError = mrv::tr(QStringLiteral("usernameIsRequired"));
    emit changed();
    showMark(QStringLiteral("failure"));
    co_return;
  }
  // An error left by an earlier attempt disappears before the write starts, not after it succeeds.
  m_usernameError.clear();
  emit changed();
  setSaveState(QStringLiteral("busy"));
  // The name is stored as typed, blanks around it included.
  const Person::Changes changes{.username = m_username,
                                .gender = m_copy.gender,
                                .birthday = std::optional(DateTime::fromQDateTime(m_birthday)),
                                .mbti = m_mbti};
  // Carries the outcome out of the handler, so that one alive check covers success and failure
  // alike. The failure is logged even when the form has gone.
  bool failed = false;
  try {
    auto writing = users().updateUser(changes);
    co_await std::move(writing);
  } catch (...) {
    failed = true;
    qWarning().noquote() << QStringLiteral("basic information: ") +
                                describeException(std::current_exception());
  }
  if (!alive) co_return;
  if (failed) {
    showMark(QStringLiteral("failure"));
    co_return;
  }
  showMark(QStringLiteral("success"));
  // Sent on success alone: after a failure the sheet stays open with its input, ready for another
  // try.
  emit closeRequested();
}

void showProfileInfoSheet(const Person& shown) {
  // The record is copied into the coroutine, because the caller's reference need not last as long
  // as the sheet.
  spawn(
      [](Person member) -> QCoro::Task<> {
        const auto form = sheetOwned(new ProfileInfoForm(std::move(member)));
        auto sheet = OverlayService::instance().showSheet(
            {.source = appModuleUrl(QStringLiteral("pages/edit_profile/ui/ProfileInfoSheet.qml")),
             .properties = {{QStringLiteral("form"), QVariant::fromValue<QObject*>(form.get())}},
             .maxHeightRatio = 1.0});
        // The sheet holds a bare pointer to the form. Waiting here keeps this frame, and with it
        // the owning pointer, until the sheet is done.
        co_await std::move(sheet);
      }(shown),
      QStringLiteral("showProfileInfoSheet"));
}

void showInterestSheet(const Person& shown, const QString& key) {
  const InterestList* list = interestList(key);
  // A key outside the interest table opens nothing.
  if (!list) return;
  spawn(
      [](QStringList suggestions, QStringList stored, QString field) -> QCoro::Task<> {
        const auto state = sheetOwned(new FreeSelectionState());
        state->setSuggestions(suggestions);
        // Suggestions and selection stay in their stored form, and this map supplies the differing
        // texts to show. It is empty for every list but languages.
        state->setShownNames(interestShownNames(field));
        state->setInitialSelection(stored);
        state->setCustomEntries(true);
        state->setConfirmHandler([field](QStringList selection) -> QCoro::Task<> {
          UserService& service = users();
          // The member can have signed out while the sheet was open, and the handler then fails
          // with an exception before anything is written.
          if (!service.current()) throw notLoggedIn();
          // Applied to the member as held now, so that nothing else the record gained since the
          // sheet opened is written back.
          auto writing =
              service.updateUser(withInterestEntries(*service.current(), field, selection));
          co_await std::move(writing);
        });
        auto sheet = OverlayService::instance().showSheet(
            {.source = appModuleUrl(QStringLiteral("components/FreeSelectionSheet.qml")),
             .properties = {{QStringLiteral("selectionState"),
                             QVariant::fromValue<QObject*>(state.get())}},
             .maxHeightRatio = 1.0});
        co_await std::move(sheet);
      }(list->suggestions, interestEntries(shown, key), key),
      QStringLiteral("showInterestSheet"));
}

}  // namespace mrv
