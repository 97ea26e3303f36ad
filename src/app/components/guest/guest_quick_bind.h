#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

namespace mrv {

class Error;

// The dialog that turns a guest into a member right after a guest join: by phone and SMS code, or
// by e-mail and password; then the member login and the carry-over of the guest's records, and the
// root screen. A failure of any step shows its notice and leaves the dialog on its step, usable;
// passwords are taken as typed (never trimmed).
class GuestQuickBindLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("opened by showGuestJoinQuickBindPrompt")
  Q_PROPERTY(int step READ step NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString body READ body CONSTANT)
  // The dialling code of the chosen country followed by the national number as typed.
  Q_PROPERTY(QString phoneNumber READ phoneNumber NOTIFY changed)
  Q_PROPERTY(QString country READ country NOTIFY changed)
  Q_PROPERTY(int dialCode READ dialCode NOTIFY changed)
  Q_PROPERTY(QString nationalNumber READ nationalNumber WRITE setNationalNumber NOTIFY changed)
  // The phone field's own check as the visitor types: empty while the number is empty or valid.
  Q_PROPERTY(QString phoneError READ phoneError NOTIFY changed)

 public:
  enum Step { Success, PhoneInput, PhoneOtp, EmailInput };
  Q_ENUM(Step)
  static constexpr int kMinPhoneCharacters = 10;
  static constexpr int kMinPasswordLength = 6;

  explicit GuestQuickBindLogic(QString body, QObject* parent = nullptr);

  int step() const { return m_step; }
  bool busy() const { return m_busy; }
  QString body() const { return m_body; }
  QString phoneNumber() const { return m_phone; }
  QString country() const { return m_country; }
  int dialCode() const;
  QString nationalNumber() const { return m_nationalNumber; }
  void setNationalNumber(const QString& number);
  Q_INVOKABLE void setCountry(const QString& code);
  QString phoneError() const;
  void setLayer(int layer) { m_layer = layer; }

  Q_INVOKABLE void goTo(int step);
  Q_INVOKABLE void back();
  Q_INVOKABLE void later();
  Q_INVOKABLE void openCountryPicker();
  Q_INVOKABLE void sendPhoneCode();
  Q_INVOKABLE void verifyCode(const QString& code);
  Q_INVOKABLE void submitEmail(const QString& email, const QString& password,
                               const QString& confirmation);
  QCoro::Task<> sendPhoneCodeNow();
  QCoro::Task<> verifyCodeNow(QString code);
  QCoro::Task<> submitEmailNow(QString email, QString password, QString confirmation);

 signals:
  void changed();

 private:
  void setBusy(bool busy);
  QCoro::Task<> pickCountry();
  QCoro::Task<> finish(bool isNewUser);
  // Any failure ends the busy state and shows its notice; the dialog stays usable.
  void fail(std::exception_ptr failure, bool phone);
  void showFailure(const Error& error, bool phone);

  QString m_body;
  int m_step = Success;
  bool m_busy = false;
  QString m_country;
  QString m_nationalNumber;
  QString m_phone;
  std::optional<QString> m_verificationId;
  int m_layer = -1;
};

// Shows the quick-bind dialog with its default body (or `body`); it is not closed by a tap outside.
void showGuestJoinQuickBindPrompt(const QString& body = {});

// Asks whether the visitor goes on to sign in to the account that its address or number already
// belongs to; true only for "continue". The caller knows only that an account exists, never its
// name or photo, so nothing about an account reaches whoever holds a share link. A tap outside
// does not close it. Shown over `dialogContext`, else the app's router; with neither there is
// nothing to show it over and the answer is false.
QCoro::Task<bool> showGuestExistingAccountHintDialog(QString body,
                                                     QPointer<QObject> dialogContext = {});

// What a guest signing up with an address or a number chose about the account it may already
// belong to: there is none (or the lookup failed, which counts as none), go on and sign in to it,
// or stop.
enum class GuestExistingAccount { None, GoOn, Stop };

// With an active guest prefill, asks whether the e-mail address or the phone number (one of them)
// has an account and, when it has, shows the existing-account dialog with the text of `bodyKey`;
// `beforeDialog` runs just before it shows (a page takes its loading overlay away there).
QCoro::Task<GuestExistingAccount> askAboutGuestExistingAccount(
    QString email, QString phone, const char* bodyKey, QPointer<QObject> dialogContext = {},
    std::function<void()> beforeDialog = {});

}  // namespace mrv
