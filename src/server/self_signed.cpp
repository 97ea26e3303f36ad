/*
 * Generates a P-256 key and an X.509 certificate signed with that same key, all in memory, and
 * returns both as PEM text. Each OpenSSL object sits in an owning pointer, so when a checked step
 * throws, what was made before it is freed.
 */
#include "server/self_signed.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QHostAddress>
#include <memory>

#include "engine/error.h"

namespace mrv::server {
namespace {

// The deleter is a stateless lambda type. `Free` must return void, which BIO_free_all does and
// BIO_free does not.
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

void check(bool ok, const char* step) {
  if (!ok)
    throw Error(QLatin1String(errc::kInternal),
                QStringLiteral("making the certificate failed at %1").arg(QLatin1String(step)));
}

QByteArray drain(BIO* bio) {
  char* data = nullptr;
  // `data` points into the BIO's own buffer, so the bytes are copied before the BIO is freed.
  const long size = BIO_get_mem_data(bio, &data);
  return QByteArray(data, size);
}

}  // namespace

PemPair makeSelfSigned(const QStringList& hosts) {
  Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  Owned<X509, X509_free> cert(X509_new());
  check(cert != nullptr, "certificate");
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  Owned<BIGNUM, BN_free> serial(BN_new());
  check(serial && BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "serial");
  BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()));
  // Starting a minute in the past lets a client whose clock runs slightly behind accept it at
  // once.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
  check(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  const QByteArray common = hosts.value(0, QStringLiteral("localhost")).toUtf8();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common.constData()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);

  QStringList alternatives;
  for (const QString& host : hosts)
    alternatives.append(
        (QHostAddress(host).isNull() ? QStringLiteral("DNS:") : QStringLiteral("IP:")) + host);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
  const QByteArray san = alternatives.join(QLatin1Char(',')).toUtf8();
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, san.constData()},
                                   std::pair{NID_basic_constraints, "critical,CA:FALSE"},
                                   std::pair{NID_ext_key_usage, "serverAuth"}}) {
    Owned<X509_EXTENSION, X509_EXTENSION_free> ext(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    // X509_add_ext stores a copy, so `ext` still frees its own object.
    check(ext && X509_add_ext(cert.get(), ext.get(), -1) == 1, "extension");
  }
  // Signing comes last because the signature covers all the fields above. Success returns the
  // signature's length, not 1.
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signature");

  Owned<BIO, BIO_free_all> certOut(BIO_new(BIO_s_mem()));
  Owned<BIO, BIO_free_all> keyOut(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(certOut.get(), cert.get()) == 1, "certificate PEM");
  // With no cipher or passphrase given, the key is written unencrypted.
  check(
      PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
      "key PEM");
  return {drain(certOut.get()), drain(keyOut.get())};
}

}  // namespace mrv::server
