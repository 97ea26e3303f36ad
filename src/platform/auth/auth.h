#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/clock.h"
#include "engine/completer.h"
#include "engine/subscription.h"
#include "platform/auth/auth_backend.h"

namespace mrv {
class Error;
}

namespace mrv::platform::auth {

// How a phone verification request reports back. Any callback may be empty.
struct PhoneVerificationCallbacks {
  std::function<void(const QString& verificationId, const QString& resendToken)> codeSent;
  std::function<void(const Error& error)> verificationFailed;
  // The platform confirmed the number by itself. No desktop platform does; kept for callers that
  // share code with one that does.
  std::function<void(const AuthCredential& credential)> verificationCompleted;
  std::function<void(const QString& verificationId)> codeAutoRetrievalTimeout;
};

// The authentication service the app calls: who is signed in, the sign-in paths and the changes
// of the signed-in account. The session of a sign-in is kept in the profile folder, so the next
// start of the same profile is signed in again. Failures are mrv::Error with the codes of
// auth_types.h; an operation on the signed-in account without one fails with "no-current-user".
class Auth {
 public:
  static constexpr const char* kInterfaceId = "marovine.auth";
  using UserListener = std::function<void(const std::optional<User>&)>;

  // `sessionFile` is where this profile keeps its session; the kept one is resumed at once.
  Auth(std::shared_ptr<AuthBackend> backend, QString sessionFile);
  ~Auth();
  Auth(const Auth&) = delete;
  Auth& operator=(const Auth&) = delete;

  // Completes when the session of the last run has been resumed or found ended.
  QCoro::Task<> ready() const;
  bool isReady() const { return m_ready; }

  const std::optional<User>& currentUser() const { return m_user; }
  // The first call comes with the current state (once ready), then one per sign-in and sign-out.
  [[nodiscard]] Subscription authStateChanges(UserListener listener);
  // Like authStateChanges, and also when the signed-in account's data changes (profile,
  // verification, linked providers).
  [[nodiscard]] Subscription userChanges(UserListener listener);

  // The language of the texts and e-mails the service sends; empty means its default.
  void setLanguageCode(const QString& languageTag) { m_language = languageTag; }
  const QString& languageCode() const { return m_language; }

  QCoro::Task<SignInResult> createUserWithEmailAndPassword(QString email, QString password);
  QCoro::Task<SignInResult> signInWithEmailAndPassword(QString email, QString password);
  QCoro::Task<SignInResult> signInWithCredential(AuthCredential credential);
  QCoro::Task<> signOut();

  QCoro::Task<> sendPasswordResetEmail(QString email);
  QCoro::Task<> applyActionCode(QString code);
  QCoro::Task<> confirmPasswordReset(QString code, QString newPassword);

  // Sends an SMS code to an E.164 number. Completes when the request is answered; the outcome
  // reaches the callbacks: codeSent, or verificationFailed ("invalid-phone-number",
  // "too-many-requests", ...); `timeout` after codeSent, codeAutoRetrievalTimeout. A resend token
  // from an earlier codeSent for the same number replaces that code.
  QCoro::Task<> verifyPhoneNumber(QString phoneNumber, std::chrono::milliseconds timeout,
                                  QString resendToken, PhoneVerificationCallbacks callbacks);

  // The signed-in account.
  QCoro::Task<User> reload();
  QCoro::Task<> sendEmailVerification();
  // Sends a link to the new address; the address changes when the link is followed.
  QCoro::Task<> verifyBeforeUpdateEmail(QString newEmail);
  QCoro::Task<> updatePassword(QString newPassword);
  QCoro::Task<> updatePhoneNumber(AuthCredential phoneCredential);
  QCoro::Task<> updateProfile(ProfileUpdate update);
  QCoro::Task<User> reauthenticateWithCredential(AuthCredential credential);
  QCoro::Task<User> linkWithCredential(AuthCredential credential);
  QCoro::Task<User> unlink(QString providerId);
  QCoro::Task<> deleteUser();
  // A short-lived token that proves the sign-in to other services; a kept one is reused until
  // it is about to expire unless `forceRefresh`.
  QCoro::Task<QString> getIdToken(bool forceRefresh = false);

 private:
  struct Listener {
    UserListener callback;
    bool stateOnly = false;
    std::optional<QString> lastUid;  // for state-only listeners: the uid told last
    bool told = false;
  };

  QCoro::Task<> resumeKeptSession();
  Subscription addListener(UserListener listener, bool stateOnly);
  QString requireSession() const;
  // Runs an operation on the signed-in account's session; an ended session signs out locally.
  template <class T>
  QCoro::Task<T> onSession(std::function<QCoro::Task<T>(QString)> operation);
  QCoro::Task<User> userTask(std::function<QCoro::Task<User>(QString)> operation);
  void refresh(const User& user);
  SignInResult adopt(const Session& session);
  void setUser(std::optional<User> user, const QString& session);
  void clearLocal();
  void notify();
  void tell(quint64 id);
  void keepSession(const QString& token) const;

  std::shared_ptr<AuthBackend> m_backend;
  QString m_sessionFile;
  QString m_session;
  std::optional<User> m_user;
  std::optional<IdToken> m_idToken;
  // A token being fetched for this session. The backend keeps one ID token per session, so two
  // fetches at once would leave the first caller with a token already replaced: later callers
  // wait for the one in flight.
  struct Refresh {
    QString session;
    Completer<QString> done;
  };
  std::optional<Refresh> m_refreshing;
  QString m_language;
  bool m_ready = false;
  Completer<> m_readyDone;
  QHash<quint64, Listener> m_listeners;
  quint64 m_nextListener = 1;
  std::vector<Timer> m_phoneTimers;
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace mrv::platform::auth
