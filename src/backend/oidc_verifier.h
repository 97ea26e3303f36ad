#pragma once

#include <QString>
#include <memory>

#include "backend/accounts.h"

namespace mrv::backend {

class OidcKeys;

// Checks the ID token of an OpenID Connect provider: an RS256 signature by one of the keys the
// issuer publishes (found through its discovery document, kept and fetched again when a token
// names a key not kept or the kept ones are old), the issuer, the audience (the app's client id
// at that provider), the expiry and a nonce. The nonce claim is handed back as the hashed nonce,
// which the account service matches against the credential's raw nonce, so a token cannot be
// replayed into another sign-in.
class OidcVerifier final : public IdentityVerifier {
 public:
  // `issuer` must be https, or http on a loopback address (a provider on this machine).
  OidcVerifier(QString issuer, QString audience);
  ~OidcVerifier() override;

  QCoro::Task<> prepare(platform::auth::AuthCredential credential) const override;
  VerifiedIdentity verify(const platform::auth::AuthCredential& credential,
                          qint64 nowMicros) const override;

  // Keys are fetched again at most this often for an unknown key id, and kept at most so long.
  static constexpr qint64 kRefetchSpacingMillis = 60 * 1000;
  static constexpr qint64 kKeysLifetimeMillis = 60 * 60 * 1000;
  // Tolerated drift of the provider's clock for the issue time.
  static constexpr qint64 kClockSkewSeconds = 300;

 private:
  QString m_issuer;
  QString m_audience;
  std::shared_ptr<OidcKeys> m_keys;
};

// Whether an issuer or endpoint address may be used: https, or http to a loopback host.
bool isTrustedProviderUrl(const QUrl& url);

}  // namespace mrv::backend
