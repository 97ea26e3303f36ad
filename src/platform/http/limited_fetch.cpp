#include "platform/http/limited_fetch.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <memory>

#include "engine/completer.h"
#include "engine/error.h"

namespace mrv::platform::http {
namespace {

QString shown(const QUrl& url) {
  return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment).toString();
}

struct Hop {
  int status = 0;
  QByteArray contentType;
  QByteArray body;
  QUrl redirect;
  bool truncated = false;
};

qint64 millisLeft(Clock& time, qint64 deadlineMicros) {
  return std::max<qint64>(0, (deadlineMicros - time.nowMicros()) / 1000);
}

// The addresses of a hop's host: the host itself when it is an address, else what the name
// server answers within the time left.
QCoro::Task<QList<QHostAddress>> addressesOf(const QUrl& url, Clock& time, qint64 deadlineMicros) {
  const QString host = url.host();
  if (QHostAddress literal; literal.setAddress(host)) co_return QList<QHostAddress>{literal};
  auto answer = std::make_shared<QHostInfo>();
  Completer<> found;
  auto context = std::make_unique<QObject>();
  const int lookup =
      QHostInfo::lookupHost(host, context.get(), [answer, found](const QHostInfo& info) mutable {
        *answer = info;
        found.complete();
      });
  auto timedOut = std::make_shared<bool>(false);
  Timer limit = time.singleShot(Millis(millisLeft(time, deadlineMicros)),
                                [found, timedOut, lookup]() mutable {
                                  *timedOut = true;
                                  QHostInfo::abortHostLookup(lookup);
                                  found.complete();
                                });
  co_await found;
  limit.cancel();
  if (*timedOut) {
    throw Error(errc::kDeadlineExceeded, QStringLiteral("%1 was not found in time").arg(host));
  }
  if (answer->error() != QHostInfo::NoError || answer->addresses().isEmpty()) {
    throw Error(errc::kNetworkRequestFailed, QStringLiteral("%1 could not be resolved").arg(host));
  }
  co_return answer->addresses();
}

// The address a hop goes to: every address of the host must be public (a name that also points
// into a private network is refused whole); an IPv4 address is preferred, as most hosts answer
// on it.
QHostAddress checkedAddress(const QUrl& url, const QList<QHostAddress>& addresses,
                            const FetchLimits& limits) {
  for (const QHostAddress& address : addresses) {
    if (limits.configuredHost || isPublicAddress(address) ||
        (limits.allowLoopback && address.isLoopback()))
      continue;
    throw Error(errc::kPermissionDenied,
                QStringLiteral("%1 is not on the public internet").arg(shown(url)));
  }
  for (const QHostAddress& address : addresses) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol) return address;
  }
  return addresses.first();
}

// One request without following its redirect: the body is read as it comes and the download
// stops at the byte cap or when the time is up. `url` is the link; the connection goes to
// `address`, with the link's host named to the server and checked on its certificate.
QCoro::Task<Hop> fetchOnce(QNetworkAccessManager& network, const QUrl& url,
                           const QHostAddress& address, qint64 maxBytes, Clock& time,
                           qint64 deadlineMicros) {
  QUrl target = url;
  target.setHost(address.toString());
  QNetworkRequest request(target);
  QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
  if (host.contains(':')) host = '[' + host + ']';
  if (url.port() >= 0) host += ':' + QByteArray::number(url.port());
  request.setRawHeader("Host", host);
  request.setPeerVerifyName(url.host());
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setRawHeader("Accept", "text/html,application/xhtml+xml,image/*;q=0.8,*/*;q=0.1");
  QPointer<QNetworkReply> reply = network.get(request);
  // The network thread reads no further ahead than this: the byte cap also bounds what arrives.
  reply->setReadBufferSize(std::min<qint64>(maxBytes, 64 * 1024));
  auto hop = std::make_shared<Hop>();
  auto timedOut = std::make_shared<bool>(false);
  Completer<> finished;
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, hop, maxBytes] {
    const qint64 room = maxBytes - hop->body.size();
    hop->body += reply->read(std::max<qint64>(room, 0));
    if (hop->body.size() >= maxBytes) {
      hop->truncated = true;
      reply->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::finished, reply,
                   [finished]() mutable { finished.complete(); });
  Timer limit = time.singleShot(Millis(millisLeft(time, deadlineMicros)), [reply, timedOut] {
    *timedOut = true;
    if (reply) reply->abort();
  });
  co_await finished;
  limit.cancel();
  if (!reply) throw Error(errc::kNetworkRequestFailed, QStringLiteral("the request went away"));
  reply->deleteLater();
  if (*timedOut) {
    throw Error(errc::kDeadlineExceeded,
                QStringLiteral("%1 did not answer in time").arg(shown(url)));
  }
  hop->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (!hop->truncated) {
    const qint64 room = maxBytes - hop->body.size();
    hop->body += reply->read(std::max<qint64>(room, 0));
    if (reply->bytesAvailable() > 0) hop->truncated = true;
  }
  if (hop->status == 0 && !hop->truncated) {
    throw Error(errc::kNetworkRequestFailed,
                QStringLiteral("%1 could not be reached (%2)")
                    .arg(shown(url), QString::number(static_cast<int>(reply->error()))));
  }
  hop->contentType = reply->header(QNetworkRequest::ContentTypeHeader)
                         .toByteArray()
                         .split(';')
                         .first()
                         .trimmed()
                         .toLower();
  if (hop->status >= 300 && hop->status < 400) {
    const QByteArray location = reply->rawHeader("Location");
    if (!location.isEmpty()) hop->redirect = url.resolved(QUrl::fromEncoded(location));
  }
  co_return *hop;
}

}  // namespace

bool isPublicAddress(const QHostAddress& address) {
  // An IPv4 address, also one written inside IPv6 ("::ffff:10.0.0.1").
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  if (isV4) {
    // Reserved IPv4 ranges: this network, private, shared (carrier NAT), loopback, link-local,
    // protocol assignments, documentation, benchmarking, multicast and the rest up to broadcast.
    static const std::pair<quint32, int> reserved[] = {
        {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},  {0xA9FE0000, 16},
        {0xAC100000, 12}, {0xC0000000, 24}, {0xC0000200, 24}, {0xC0A80000, 16}, {0xC6120000, 15},
        {0xC6336400, 24}, {0xCB007100, 24}, {0xE0000000, 3}};
    for (const auto& [net, bits] : reserved) {
      if ((v4 >> (32 - bits)) == (net >> (32 - bits))) return false;
    }
    return true;
  }
  if (address.protocol() != QAbstractSocket::IPv6Protocol) return false;
  // Global unicast only (2000::/3), less the ranges inside it that are not the public internet:
  // documentation and the IPv4 tunnels and translations, whose embedded address is unchecked.
  const Q_IPV6ADDR bytes = address.toIPv6Address();
  if ((bytes[0] & 0xE0) != 0x20) return false;
  const auto prefix = [&bytes](std::initializer_list<quint8> head) {
    int i = 0;
    for (const quint8 b : head) {
      if (bytes[i++] != b) return false;
    }
    return true;
  };
  return !prefix({0x20, 0x01, 0x0d, 0xb8}) && !prefix({0x20, 0x02}) &&
         !prefix({0x20, 0x01, 0x00, 0x00});
}

bool isFetchableWebUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

QCoro::Task<LimitedReply> fetchLimited(QNetworkAccessManager& network, QUrl url, FetchLimits limits,
                                       Clock& time) {
  if (!isFetchableWebUrl(url)) {
    throw Error(errc::kInvalidArgument,
                QStringLiteral("only web links are fetched, not %1:").arg(url.scheme()));
  }
  const qint64 deadline = time.nowMicros() + limits.timeLimit.count() * 1000;
  QUrl at = url;
  for (int redirects = 0;; ++redirects) {
    auto resolving = addressesOf(at, time, deadline);
    const QHostAddress address = checkedAddress(at, co_await std::move(resolving), limits);
    auto fetching = fetchOnce(network, at, address, limits.maxBytes, time, deadline);
    const Hop hop = co_await std::move(fetching);
    if (hop.redirect.isEmpty()) {
      co_return LimitedReply{.status = hop.status,
                             .contentType = hop.contentType,
                             .body = hop.body,
                             .url = at,
                             .truncated = hop.truncated};
    }
    // A page may move on the web, never to a file or a program, and a secure page never to an
    // insecure one.
    const bool downgrade = at.scheme().toLower() == QLatin1String("https") &&
                           hop.redirect.scheme().toLower() != QLatin1String("https");
    if (!isFetchableWebUrl(hop.redirect) || downgrade) {
      throw Error(
          errc::kInvalidArgument,
          QStringLiteral("%1 redirects to a %2: link").arg(shown(at), hop.redirect.scheme()));
    }
    if (redirects >= limits.maxRedirects) {
      throw Error(errc::kNetworkRequestFailed,
                  QStringLiteral("%1 redirects too often").arg(shown(url)));
    }
    at = hop.redirect;
  }
}

}  // namespace mrv::platform::http
