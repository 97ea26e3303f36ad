#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>

class QHostAddress;

#include "engine/clock.h"

class QNetworkAccessManager;

namespace mrv::platform::http {

// A GET of a page or a picture that someone else named (a link in a message): web links only,
// within a time limit, never more than `maxBytes` of body, a few redirects that stay on the web
// (an https page never goes back to http) and no cookies sent or kept. Every hop's host is
// resolved first and must lie on the public internet: a link in a message must not make the
// member's app reach this machine, its network or its router. The request then goes to the
// address that was checked, so a second answer of the name server cannot move it elsewhere.
struct FetchLimits {
  qint64 maxBytes = 512 * 1024;
  int maxRedirects = 3;
  Millis timeLimit{6'000};
  // Tests serve their web on this machine; nothing else ever sets it.
  bool allowLoopback = false;
  // A service address the operator configured (not a link someone sent) may lie anywhere,
  // this machine and its network included: a translator run next to the app is one.
  bool configuredHost = false;
};

struct LimitedReply {
  int status = 0;
  // The media type without its parameters, in lower case ("text/html").
  QByteArray contentType;
  QByteArray body;
  // Where the body came from, after the redirects.
  QUrl url;
  // The body was cut at maxBytes (the rest was never read).
  bool truncated = false;
};

// Whether `url` may be fetched: http or https with a host.
bool isFetchableWebUrl(const QUrl& url);
// Whether an address lies on the public internet: not loopback, private (RFC 1918, unique
// local), link-local, shared (carrier NAT), multicast, broadcast, unspecified or reserved, also
// when written as an IPv4 address inside IPv6.
bool isPublicAddress(const QHostAddress& address);

// Fails with "invalid-argument" for a link that may not be fetched or a redirect that leaves the
// web, "permission-denied" for a host (or a redirect's host) that is not on the public internet,
// "deadline-exceeded" when the time limit passes (the download stops), and
// "network-request-failed" when the name cannot be resolved, the server cannot be reached or it
// redirects too often.
QCoro::Task<LimitedReply> fetchLimited(QNetworkAccessManager& network, QUrl url, FetchLimits limits,
                                       Clock& time = clock());

}  // namespace mrv::platform::http
