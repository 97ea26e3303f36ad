#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include "app/models/person.h"
#include "engine/alive.h"
#include "engine/clock.h"

namespace mrv {

// The basic information sheet's form: a working copy of the member record as the editor showed
// it, of which the sheet changes the name, the birthday, the gender and the MBTI type. Nothing is
// written before save, and only those four fields are: a photo upload finishing while the sheet
// is open keeps what it wrote.
class ProfileInfoForm : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The profile editor opens the sheet with its form")
  Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY changed)
  Q_PROPERTY(QString birthdayText READ birthdayText NOTIFY changed)
  Q_PROPERTY(int genderIndex READ genderIndex NOTIFY changed)
  Q_PROPERTY(QString mbti READ mbti NOTIFY changed)
  Q_PROPERTY(QString usernameError READ usernameError NOTIFY changed)
  // "idle", "busy", "success" or "failure"; only idle takes a press.
  Q_PROPERTY(QString saveState READ saveState NOTIFY saveStateChanged)

 public:
  static constexpr int kMaxUsernameLength = 20;
  static constexpr Millis kMarkShown{1000};
  static const QStringList& mbtiTypes();

  explicit ProfileInfoForm(models::Person shown, QObject* parent = nullptr);
  ~ProfileInfoForm() override;

  QString username() const { return m_username; }
  void setUsername(const QString& username);
  QDateTime birthday() const { return m_birthday; }
  QString birthdayText() const;
  int genderIndex() const { return static_cast<int>(m_copy.gender); }
  QString mbti() const { return m_mbti; }
  QString usernameError() const { return m_usernameError; }
  QString saveState() const { return m_saveState; }

  Q_INVOKABLE void selectGender(int genderIndex);
  Q_INVOKABLE QString genderLabel(int genderIndex) const;
  Q_INVOKABLE void openDatePicker();
  Q_INVOKABLE void openMbtiPicker();
  Q_INVOKABLE void save();

  void pickBirthday(const QDate& date);
  void pickMbti(const QString& type);
  QCoro::Task<> runSave();

 signals:
  void changed();
  void saveStateChanged();
  // Saved: the sheet closes.
  void closeRequested();

 private:
  void setSaveState(const QString& state);
  void showMark(const QString& state);

  models::Person m_copy;
  QString m_username;
  QDateTime m_birthday;
  QString m_mbti;
  QString m_usernameError;
  QString m_saveState = QStringLiteral("idle");
  Timer m_markTimer;
  AliveFlag m_alive;
};

// The editor's two kinds of sheet, each opened for the member record the editor showed at the tap.
void showProfileInfoSheet(const models::Person& shown);
void showInterestSheet(const models::Person& shown, const QString& key);

}  // namespace mrv
