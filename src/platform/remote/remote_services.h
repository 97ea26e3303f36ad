#pragma once

#include <memory>

#include "platform/auth/auth_backend.h"
#include "platform/config/remote_config.h"
#include "platform/files/storage_backend.h"
#include "platform/functions/callable_functions.h"
#include "platform/messaging/push_messaging.h"

namespace mrv::platform::remote {

class RemoteConnection;

// The account service of a network server. Each request names its session as the embedded one
// does; none needs an ID token on the connection (they are what makes one).
class RemoteAuthBackend final : public auth::AuthBackend {
 public:
  explicit RemoteAuthBackend(std::shared_ptr<RemoteConnection> connection);

  QCoro::Task<auth::Session> createUserWithEmail(QString email, QString password) override;
  QCoro::Task<auth::Session> signIn(auth::AuthCredential credential) override;
  QCoro::Task<std::optional<auth::User>> resume(QString session) override;
  QCoro::Task<> signOut(QString session) override;
  QCoro::Task<auth::User> reload(QString session) override;
  QCoro::Task<auth::User> reauthenticate(QString session, auth::AuthCredential credential) override;
  QCoro::Task<auth::User> link(QString session, auth::AuthCredential credential) override;
  QCoro::Task<auth::User> unlink(QString session, QString providerId) override;
  QCoro::Task<auth::User> updateProfile(QString session, auth::ProfileUpdate update) override;
  QCoro::Task<auth::User> updatePassword(QString session, QString newPassword) override;
  QCoro::Task<auth::User> updatePhoneNumber(QString session,
                                            auth::AuthCredential phoneCredential) override;
  QCoro::Task<> deleteUser(QString session) override;
  QCoro::Task<auth::IdToken> getIdToken(QString session) override;
  QCoro::Task<> sendEmailVerification(QString session, QString language) override;
  QCoro::Task<> verifyBeforeUpdateEmail(QString session, QString newEmail,
                                        QString language) override;
  QCoro::Task<> sendPasswordResetEmail(QString email, QString language) override;
  QCoro::Task<auth::PhoneCodeSent> sendPhoneCode(QString phoneNumber, QString resendToken,
                                                 QString language) override;
  QCoro::Task<> applyActionCode(QString code) override;
  QCoro::Task<> confirmPasswordReset(QString code, QString newPassword) override;

 private:
  QCoro::Task<QJsonValue> ask(const char* method, QJsonObject args);
  QCoro::Task<auth::User> askUser(const char* method, QJsonObject args);
  std::shared_ptr<RemoteConnection> m_connection;
};

// The server-side steps of a network server, run as the member the connection's token proves
// (the caller handed in only says whether someone is signed in: the server trusts the token).
class RemoteFunctionsBackend final : public functions::FunctionsBackend {
 public:
  explicit RemoteFunctionsBackend(std::shared_ptr<RemoteConnection> connection);
  QCoro::Task<QByteArray> invoke(Caller caller, QString name, QByteArray payloadJson) override;

 private:
  std::shared_ptr<RemoteConnection> m_connection;
};

// The file storage of a network server. Its download URLs are the server's own, fetched over the
// connection in pieces as the reader asks (the app's network access manager reads them through
// downloadServer()).
class RemoteStorageBackend final : public files::StorageBackend {
 public:
  explicit RemoteStorageBackend(std::shared_ptr<RemoteConnection> connection);

  QCoro::Task<files::ObjectMetadata> put(Caller caller, QString path,
                                         std::optional<QByteArray> bytes, QString sourceFile,
                                         files::SettableMetadata metadata) override;
  QCoro::Task<files::ObjectMetadata> metadata(Caller caller, QString path) override;
  QCoro::Task<QString> downloadUrl(Caller caller, QString path) override;
  QCoro::Task<> remove(Caller caller, QString path) override;
  std::optional<QString> pathOfUrl(const QUrl& url) const override;
  std::shared_ptr<files::DownloadServer> downloadServer() const override;

 private:
  std::shared_ptr<RemoteConnection> m_connection;
  std::shared_ptr<files::DownloadServer> m_downloads;
};

// Push delivery of a network server: the device's token registered there, its pushes received
// over the connection.
class RemotePushBackend final : public messaging::PushBackend {
 public:
  explicit RemotePushBackend(std::shared_ptr<RemoteConnection> connection);

  QCoro::Task<> registerToken(Caller caller, messaging::DeviceToken device) override;
  QCoro::Task<> unregisterToken(Caller caller, messaging::DeviceToken device) override;
  QCoro::Task<> subscribe(Caller caller, messaging::DeviceToken device, QString topic) override;
  QCoro::Task<> unsubscribe(Caller caller, messaging::DeviceToken device, QString topic) override;
  Subscription receive(Caller caller, messaging::DeviceToken device,
                       MessageCallback onMessage) override;

 private:
  QCoro::Task<> ask(const char* op, messaging::DeviceToken device, QString topic = {});
  std::shared_ptr<RemoteConnection> m_connection;
};

class RemoteConfigBackend final : public config::ConfigBackend {
 public:
  explicit RemoteConfigBackend(std::shared_ptr<RemoteConnection> connection);
  QCoro::Task<QMap<QString, QString>> fetchPublished() override;

 private:
  std::shared_ptr<RemoteConnection> m_connection;
};

}  // namespace mrv::platform::remote
