#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "app/models/person.h"
#include "app/pages/page_logic_registration.h"
#include "engine/alive.h"
#include "engine/clock.h"
#include "engine/service_registry.h"

namespace mrv {

// The onboarding step that gives a new member a name, a date of birth, a gender and spoken
// languages. It edits its own copy of the member: nothing it holds is seen elsewhere until the
// record has been written.
class BasicInformationLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("BasicInformationPage makes the controller")
  Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY userChanged)
  Q_PROPERTY(QDateTime birthday READ birthday NOTIFY userChanged)
  Q_PROPERTY(QString birthdayText READ birthdayText NOTIFY userChanged)
  Q_PROPERTY(int genderIndex READ genderIndex NOTIFY userChanged)
  Q_PROPERTY(QStringList languages READ languages NOTIFY userChanged)
  // The languages by the names the screen shows (a few are stored under other spellings).
  Q_PROPERTY(QStringList shownLanguages READ shownLanguages NOTIFY userChanged)
  Q_PROPERTY(bool usernameValid READ usernameValid NOTIFY validityChanged)
  Q_PROPERTY(bool birthdayValid READ birthdayValid NOTIFY validityChanged)
  Q_PROPERTY(bool genderValid READ genderValid NOTIFY validityChanged)
  Q_PROPERTY(bool languagesValid READ languagesValid NOTIFY validityChanged)
  Q_PROPERTY(bool formValid READ formValid NOTIFY validityChanged)
  Q_PROPERTY(QString usernameError READ usernameError NOTIFY fieldErrorsChanged)
  Q_PROPERTY(QString birthdayError READ birthdayError NOTIFY fieldErrorsChanged)
  Q_PROPERTY(QString languagesError READ languagesError NOTIFY fieldErrorsChanged)

 public:
  static constexpr int kMaxUsernameLength = 20;
  static constexpr int kAdultYears = 18;
  static constexpr Millis kReCheckDelay{2000};
  // The stored value of a language is its display name.
  static const QStringList& languageChoices();

  explicit BasicInformationLogic(QObject* parent = nullptr);
  ~BasicInformationLogic() override;

  // The same local date and time `kAdultYears` earlier; a 29 February becomes 1 March.
  static QDateTime adultLimit(const QDateTime& now);
  // Old enough: strictly before the limit, the time of day included.
  static bool isAdultBirthday(const std::optional<QDateTime>& birthday, const QDateTime& now);
  Q_INVOKABLE QString translateGender(int genderIndex) const;
  Q_INVOKABLE QString genderName(int genderIndex) const;

  const models::Person& user() const { return m_user; }
  QString username() const { return m_user.username; }
  void setUsername(const QString& username);
  QDateTime birthday() const;
  QString birthdayText() const;
  int genderIndex() const { return static_cast<int>(m_user.gender); }
  QStringList languages() const { return m_user.languages; }
  QStringList shownLanguages() const;
  bool usernameValid() const { return m_usernameValid; }
  bool birthdayValid() const { return m_birthdayValid; }
  bool genderValid() const { return m_genderValid; }
  bool languagesValid() const { return m_languagesValid; }
  bool formValid() const { return m_formValid; }
  const QString& usernameError() const { return m_usernameError; }
  const QString& birthdayError() const { return m_birthdayError; }
  const QString& languagesError() const { return m_languagesError; }

  Q_INVOKABLE void selectGender(int genderIndex);
  // The date picker's bounds and start, as {year, month, day} maps.
  Q_INVOKABLE QVariantMap pickerLimit() const;
  Q_INVOKABLE void openDatePicker();
  Q_INVOKABLE void openLanguagePicker();
  // Continue: validates the fields and, when they pass, writes the member and moves on; returns
  // whether it submitted.
  Q_INVOKABLE bool continuePressed();

  void pickBirthday(const QDate& date);
  void pickLanguages(const QStringList& languages);
  QCoro::Task<> submit();

 signals:
  void userChanged();
  void validityChanged();
  void fieldErrorsChanged();

 protected:
  void onInit() override;
  void onClose() override;

 private:
  QDateTime now() const;
  void validateUsername();
  void validateBirthday();
  void validateGender();
  void validateLanguages();
  void updateFormValid();
  void reCheckInfo();
  QCoro::Task<> pickDate();
  QCoro::Task<> pickLanguageList();

  models::Person m_user;
  bool m_usernameValid = false;
  bool m_birthdayValid = false;
  bool m_genderValid = false;
  bool m_languagesValid = false;
  bool m_formValid = false;
  QString m_usernameError;
  QString m_birthdayError;
  QString m_languagesError;
  Timer m_reCheck;
  AliveFlag m_alive;
};

class BasicInformationRegistration : public PageLogicRegistrationOf<BasicInformationLogic> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
