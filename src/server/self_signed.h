#pragma once

#include <QByteArray>
#include <QStringList>

namespace mrv::server {

struct PemPair {
  QByteArray certificate;
  QByteArray privateKey;
};

// A self-signed certificate for local use (a P-256 key, valid for a year from now), naming each of
// `hosts` (names or IP addresses) as a subject alternative name, which clients check. Throws
// mrv::Error "internal" when OpenSSL fails.
PemPair makeSelfSigned(const QStringList& hosts);

}  // namespace mrv::server
