/*
 * Checks the ID tokens of one OpenID Connect issuer and turns their claims into a
 * VerifiedIdentity. The work has two steps: prepare may go to the network and fills the key map in
 * OidcKeys, and verify reads that map without any network call, so prepare has to finish before
 * verify can know a new key. A mutex guards the map and its times, since the two steps run on
 * different threads. verify reads the claims only once the signature holds, and each refusal is
 * thrown as an Error.
 */
#include "backend/oidc_verifier.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrl>
#include <mutex>

#include "engine/clock.h"
#include "engine/error.h"
#include "platform/http/json_fetch.h"

namespace mrv::backend {

using platform::auth::AuthCredential;

namespace {

// Builds the error without throwing it, so a caller writes "throw invalid(...)".
Error invalid(const QString& why) {
  return Error(errc::kInvalidCredential, QStringLiteral("the ID token is not valid: ") + why);
}

// Without the abort flag Qt skips characters outside the alphabet, and several texts would decode
// to the same bytes.
std::optional<QByteArray> base64Url(const QByteArray& text) {
  auto decoded = QByteArray::fromBase64Encoding(
      text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return *decoded;
}

// Throws on a part that is not base64url or whose JSON is anything but an object, so callers get
// an object or nothing.
QJsonObject jsonPart(const QByteArray& part) {
  const auto bytes = base64Url(part);
  if (!bytes) throw invalid(QStringLiteral("a part is not base64url"));
  const QJsonDocument document = QJsonDocument::fromJson(*bytes);
  if (!document.isObject()) throw invalid(QStringLiteral("a part is not a JSON object"));
  return document.object();
}

using Key = std::shared_ptr<EVP_PKEY>;

// An RSA public key from a JWK's modulus and exponent.
Key rsaKey(const QJsonObject& jwk) {
  // A missing or non-text member becomes an empty text here, which decodes without error; hence
  // the extra check for empty numbers.
  const auto n = base64Url(jwk.value(QStringLiteral("n")).toString().toLatin1());
  const auto e = base64Url(jwk.value(QStringLiteral("e")).toString().toLatin1());
  if (!n || !e || n->isEmpty() || e->isEmpty()) return nullptr;
  // The bytes are an unsigned number, highest byte first: "AQAB" decodes to 01 00 01, which is
  // 65537.
  auto big = [](const QByteArray& bytes) {
    return BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()),
                     static_cast<int>(bytes.size()), nullptr);
  };
  // The builder only points at these numbers until OSSL_PARAM_BLD_to_param copies them, so they
  // are freed at the end and not after the push.
  BIGNUM* modulus = big(*n);
  BIGNUM* exponent = big(*e);
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  if (modulus && exponent && build && context &&
      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, modulus) == 1 &&
      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, exponent) == 1 &&
      (params = OSSL_PARAM_BLD_to_param(build)) != nullptr &&
      EVP_PKEY_fromdata_init(context) == 1) {
    if (EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params) != 1) key = nullptr;
  }
  // One cleanup for success and failure: the free functions take null, and a finished key does not
  // depend on what it was built from.
  EVP_PKEY_CTX_free(context);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  BN_free(modulus);
  BN_free(exponent);
  if (!key) return nullptr;
  // Keys shorter than 2048 bits prove too little.
  if (EVP_PKEY_get_bits(key) < 2048) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  // The last copy of the pointer frees the key, so a verify in progress keeps its key when a
  // refresh replaces the map.
  return Key(key, EVP_PKEY_free);
}

// `signedPart` is the encoded "header.claims" text as it stood in the token. The result is
// compared with 1 because OpenSSL may return negative values for errors, which would count as
// true.
bool rs256Verifies(EVP_PKEY* key, const QByteArray& signedPart, const QByteArray& signature) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context) return false;
  const bool ok =
      EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
      EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()),
                       static_cast<size_t>(signature.size()),
                       reinterpret_cast<const unsigned char*>(signedPart.constData()),
                       static_cast<size_t>(signedPart.size())) == 1;
  EVP_MD_CTX_free(context);
  return ok;
}

// The key id a token's header names (empty when none, or when the token is no JWT).
QString keyIdOf(const QString& token) {
  // Never throws: the id only decides whether keys are fetched, and refusing a malformed token is
  // left to verify.
  const QList<QByteArray> parts = token.toLatin1().split('.');
  if (parts.size() != 3) return {};
  const auto header = base64Url(parts[0]);
  if (!header) return {};
  return QJsonDocument::fromJson(*header).object().value(QStringLiteral("kid")).toString();
}

// Applied to both sides of each issuer comparison, so a trailing slash makes no difference.
QString issuerWithoutSlash(QString issuer) {
  while (issuer.endsWith(QLatin1Char('/'))) issuer.chop(1);
  return issuer;
}

}  // namespace

bool isTrustedProviderUrl(const QUrl& url) {
  // User info is refused because a name before the "@" can pass for the host.
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
  if (url.scheme() == QLatin1String("https")) return true;
  if (url.scheme() != QLatin1String("http")) return false;
  // A host name that is no IP literal gives a null address, so over plain http only "localhost"
  // itself passes as a name.
  const QHostAddress address(url.host());
  return url.host() == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
}

// The issuer's published keys by key id. Fetched on the thread that asks (prepare), read by the
// account service's worker (verify).
class OidcKeys {
 public:
  explicit OidcKeys(QString issuer) : m_issuer(std::move(issuer)) {}

  // Null for an unknown id. The age of the keys is not looked at here; only refreshFor does that.
  Key find(const QString& kid) const {
    std::lock_guard lock(m_mutex);
    return m_keys.value(kid);
  }

  // Fetches when the kept keys are an hour old, or when `kid` is unknown and the last attempt is
  // at least a minute back. With keys fetched at second 0, an unknown id at second 10 returns
  // without asking, and one at second 61 asks. The spacing holds only while the keys are fresh, so
  // after a failed first fetch the next call tries again at once.
  QCoro::Task<> refreshFor(QString kid) {
    const qint64 now = clock().nowMillis();
    {
      // The lock ends with this block: held across a co_await, it would block verify for the
      // length of a network call.
      std::lock_guard lock(m_mutex);
      const bool fresh = m_fetchedAtMillis > 0 && now - m_fetchedAtMillis < kLifetime();
      if (fresh && m_keys.contains(kid)) co_return;
      if (m_attemptAtMillis > 0 && now - m_attemptAtMillis < OidcVerifier::kRefetchSpacingMillis &&
          fresh) {
        co_return;  // an unknown key id does not make us ask the issuer again and again
      }
      m_attemptAtMillis = now;
    }
    // Made on first use, so that it belongs to the thread that calls prepare.
    if (!m_network) m_network = std::make_shared<QNetworkAccessManager>();
    const auto network = m_network;
    if (m_jwksUri.isEmpty()) {
      const QUrl discovery(m_issuer + QStringLiteral("/.well-known/openid-configuration"));
      auto asking = platform::http::getJson(*network, discovery);
      const platform::http::JsonReply document = co_await std::move(asking);
      // The document must name the very issuer it was asked from, and its key address must pass
      // the same URL rule. The address is then kept, so later refreshes skip the discovery.
      const QUrl jwks(document.body.value(QStringLiteral("jwks_uri")).toString());
      if (document.status != 200 ||
          issuerWithoutSlash(document.body.value(QStringLiteral("issuer")).toString()) !=
              m_issuer ||
          !isTrustedProviderUrl(jwks)) {
        throw Error(
            errc::kNetworkRequestFailed,
            QStringLiteral("the discovery document of %1 names no usable key set").arg(m_issuer));
      }
      m_jwksUri = jwks;
    }
    auto fetching = platform::http::getJson(*network, m_jwksUri);
    const platform::http::JsonReply set = co_await std::move(fetching);
    if (set.status != 200) {
      throw Error(errc::kNetworkRequestFailed,
                  QStringLiteral("the key set of %1 could not be read").arg(m_issuer));
    }
    // Collected aside and swapped in whole: a key the issuer withdrew disappears, and a failed
    // fetch leaves the former keys in place.
    QHash<QString, Key> keys;
    for (const QJsonValue& entry : set.body.value(QStringLiteral("keys")).toArray()) {
      const QJsonObject jwk = entry.toObject();
      if (jwk.value(QStringLiteral("kty")).toString() != QLatin1String("RSA")) continue;
      const QString use = jwk.value(QStringLiteral("use")).toString();
      // A key without "use" is taken; one marked for another purpose than signing is skipped.
      if (!use.isEmpty() && use != QLatin1String("sig")) continue;
      // A key without "kid" is kept under the empty id, where a token without one finds it.
      if (Key key = rsaKey(jwk)) keys.insert(jwk.value(QStringLiteral("kid")).toString(), key);
    }
    std::lock_guard lock(m_mutex);
    m_keys = std::move(keys);
    m_fetchedAtMillis = clock().nowMillis();
  }

 private:
  static constexpr qint64 kLifetime() { return OidcVerifier::kKeysLifetimeMillis; }

  const QString m_issuer;
  mutable std::mutex m_mutex;
  QHash<QString, Key> m_keys;
  // Both times are 0 until the first fetch or attempt.
  qint64 m_fetchedAtMillis = 0;
  qint64 m_attemptAtMillis = 0;
  // Owner thread only.
  QUrl m_jwksUri;
  std::shared_ptr<QNetworkAccessManager> m_network;
};

// The keys are made from the member, not the parameter, which has been moved from and still had
// its slashes.
OidcVerifier::OidcVerifier(QString issuer, QString audience)
    : m_issuer(issuerWithoutSlash(std::move(issuer))),
      m_audience(std::move(audience)),
      m_keys(std::make_shared<OidcKeys>(m_issuer)) {}

OidcVerifier::~OidcVerifier() = default;

QCoro::Task<> OidcVerifier::prepare(AuthCredential credential) const {
  if (!isTrustedProviderUrl(QUrl(m_issuer))) co_return;  // verify refuses
  // This copy keeps the keys alive while the coroutine waits, even if the verifier is destroyed.
  const auto keys = m_keys;
  auto refreshing = keys->refreshFor(keyIdOf(credential.idToken));
  co_await std::move(refreshing);
}

VerifiedIdentity OidcVerifier::verify(const AuthCredential& credential, qint64 nowMicros) const {
  if (!isTrustedProviderUrl(QUrl(m_issuer)) || m_audience.isEmpty()) {
    throw Error(errc::kOperationNotAllowed, QStringLiteral("this provider is not set up"));
  }
  const QList<QByteArray> parts = credential.idToken.toLatin1().split('.');
  if (parts.size() != 3) throw invalid(QStringLiteral("it is no signed JWT"));
  const QJsonObject header = jsonPart(parts[0]);
  // Only the one algorithm: "none" and HMAC with the public key as secret are the old tricks.
  if (header.value(QStringLiteral("alg")).toString() != QLatin1String("RS256")) {
    throw invalid(QStringLiteral("it is not signed with RS256"));
  }
  const Key key = m_keys->find(header.value(QStringLiteral("kid")).toString());
  if (!key) throw invalid(QStringLiteral("it is signed with a key the issuer does not publish"));
  const auto signature = base64Url(parts[2]);
  if (!signature || !rs256Verifies(key.get(), parts[0] + '.' + parts[1], *signature)) {
    throw invalid(QStringLiteral("its signature does not verify"));
  }
  // Read only now, as nothing in the claims means anything before the signature holds.
  const QJsonObject claims = jsonPart(parts[1]);
  if (issuerWithoutSlash(claims.value(QStringLiteral("iss")).toString()) != m_issuer) {
    throw invalid(QStringLiteral("another issuer made it"));
  }
  // "aud" is one text or a list; toArray on a text gives an empty list, so just one of the two
  // forms adds entries.
  const QJsonValue aud = claims.value(QStringLiteral("aud"));
  QStringList audiences;
  if (aud.isString()) audiences.append(aud.toString());
  for (const QJsonValue& entry : aud.toArray()) audiences.append(entry.toString());
  if (!audiences.contains(m_audience)) throw invalid(QStringLiteral("it is meant for another app"));
  // With several audiences "azp" tells which app got the token; when absent it defaults to ours
  // and passes.
  if (audiences.size() > 1 &&
      claims.value(QStringLiteral("azp")).toString(m_audience) != m_audience) {
    throw invalid(QStringLiteral("another app was given it"));
  }
  const qint64 nowSeconds = nowMicros / 1'000'000;
  const QJsonValue exp = claims.value(QStringLiteral("exp"));
  // No drift is allowed here: with "exp" 100 the token passes at second 99 and is refused at 100.
  // A missing "exp" is refused.
  if (!exp.isDouble() || static_cast<qint64>(exp.toDouble()) <= nowSeconds) {
    throw invalid(QStringLiteral("it has expired"));
  }
  const QJsonValue iat = claims.value(QStringLiteral("iat"));
  // At second 100 an "iat" of 400 still passes and 401 does not; a missing one is accepted.
  if (iat.isDouble() && static_cast<qint64>(iat.toDouble()) > nowSeconds + kClockSkewSeconds) {
    throw invalid(QStringLiteral("it was issued in the future"));
  }
  const QString nonce = claims.value(QStringLiteral("nonce")).toString();
  if (nonce.isEmpty()) {
    throw Error(errc::kMissingOrInvalidNonce, QStringLiteral("the ID token carries no nonce"));
  }
  VerifiedIdentity identity;
  identity.providerUid = claims.value(QStringLiteral("sub")).toString();
  // Some providers write the flag as a text. An address the provider has not verified is not
  // taken: it would hold that address against the one who owns it.
  const QJsonValue verified = claims.value(QStringLiteral("email_verified"));
  identity.emailVerified = verified.toBool() || verified.toString() == QLatin1String("true");
  if (identity.emailVerified) identity.email = claims.value(QStringLiteral("email")).toString();
  identity.displayName = claims.value(QStringLiteral("name")).toString();
  identity.photoUrl = claims.value(QStringLiteral("picture")).toString();
  identity.hashedNonce = nonce;
  return identity;
}

}  // namespace mrv::backend
