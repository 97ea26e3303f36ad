#pragma once

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <memory>

#include "backend/accounts.h"
#include "backend/embedded_auth.h"
#include "engine/error.h"
#include "engine/fake_clock.h"
#include "platform/auth/auth.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::platform::auth::test {

// Stands in for an outside provider's token check: an ID token "sub|email|hashedNonce" names the
// provider's user directly, and a token that starts with "bad" proves nothing.
class FakeVerifier : public backend::IdentityVerifier {
 public:
  backend::VerifiedIdentity verify(const AuthCredential& credential, qint64) const override {
    const QString token =
        credential.idToken.isEmpty() ? credential.accessToken : credential.idToken;
    if (token.startsWith(QLatin1String("bad")))
      throw Error(errc::kInvalidCredential, QStringLiteral("bad token"));
    const QStringList parts = token.split(QLatin1Char('|'));
    backend::VerifiedIdentity identity;
    identity.providerUid = parts.value(0);
    identity.email = parts.value(1);
    identity.emailVerified = !identity.email.isEmpty();
    identity.hashedNonce = parts.value(2);
    return identity;
  }
};

// An account service on a fresh backend file, a client for the "default" profile, and virtual
// time. Google and Apple credentials are checked by the fake verifier; Facebook has none.
class AuthTest : public ::testing::Test, protected mrv::test::TaskHelpers {
 protected:
  AuthTest() : clockOverride(fakeClock) {
    backend = makeBackend();
    auth = makeClient();
    mrv::test::await(auth->ready());
  }

  std::shared_ptr<backend::EmbeddedAuth> makeBackend() {
    backend::Accounts::Options options;
    options.hashCost = backend::PasswordHashCost::Minimal;
    const auto verifier = std::make_shared<FakeVerifier>();
    options.verifiers.insert(QLatin1String(kGoogleProvider), verifier);
    options.verifiers.insert(QLatin1String(kAppleProvider), verifier);
    return std::make_shared<backend::EmbeddedAuth>(workspace.backendFile(), options);
  }
  std::unique_ptr<Auth> makeClient(const QString& profile = QStringLiteral("default")) {
    return std::make_unique<Auth>(backend,
                                  workspace.profileDir(profile) + QStringLiteral("/auth_session"));
  }

  QList<backend::OutboxMessage> outbox() {
    return backend::Accounts(workspace.backendFile(), {}).outbox();
  }
  // The code of the newest SMS to a number.
  QString lastSmsCode(const QString& phone) {
    const auto messages = outbox();
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
      if (it->channel == QLatin1String("sms") && it->recipient == phone) {
        return QRegularExpression(QStringLiteral("\\d{6}")).match(it->body).captured(0);
      }
    }
    return {};
  }
  // The action code of the newest e-mail to an address.
  QString lastEmailCode(const QString& email) {
    const auto messages = outbox();
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
      if (it->channel == QLatin1String("email") && it->recipient == email) {
        return QRegularExpression(QStringLiteral("oobCode=([0-9a-f]+)"))
            .match(it->body)
            .captured(1);
      }
    }
    return {};
  }

  struct CodeRequest {
    QString verificationId;
    QString resendToken;
    QString failure;  // the error code of verificationFailed
  };
  CodeRequest requestCode(Auth& client, const QString& phone, const QString& resendToken = {}) {
    CodeRequest request;
    PhoneVerificationCallbacks callbacks;
    callbacks.codeSent = [&](const QString& id, const QString& token) {
      request.verificationId = id;
      request.resendToken = token;
    };
    callbacks.verificationFailed = [&](const Error& e) { request.failure = e.code(); };
    run(client.verifyPhoneNumber(phone, std::chrono::seconds(60), resendToken, callbacks));
    return request;
  }
  SignInResult signInByPhone(Auth& client, const QString& phone) {
    const CodeRequest request = requestCode(client, phone);
    return run(client.signInWithCredential(
        AuthCredential::phone(request.verificationId, lastSmsCode(phone))));
  }

  mrv::test::TempWorkspace workspace;
  FakeClock fakeClock;
  ClockOverride clockOverride;
  std::shared_ptr<backend::EmbeddedAuth> backend;
  std::unique_ptr<Auth> auth;
};

}  // namespace mrv::platform::auth::test
