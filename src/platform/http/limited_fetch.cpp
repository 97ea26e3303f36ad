#include "platform/http/limited_fetch.h"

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

// One request without following its redirect: the body is read as it comes and the download
// stops at the byte cap or when the time is up.
QCoro::Task<Hop> fetchOnce(QNetworkAccessManager& network, const QUrl& url, qint64 maxBytes,
                           Clock& time, qint64 deadlineMicros) {
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setRawHeader("Accept", "text/html,application/xhtml+xml,image/*;q=0.8,*/*;q=0.1");
  QPointer<QNetworkReply> reply = network.get(request);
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
  const qint64 left = std::max<qint64>(0, (deadlineMicros - time.nowMicros()) / 1000);
  Timer limit = time.singleShot(Millis(left), [reply, timedOut] {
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
    auto fetching = fetchOnce(network, at, limits.maxBytes, time, deadline);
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
