/*
 * Sends GET, form and JSON requests and turns each reply into a status and a JSON object. The
 * three public functions differ only in how they build the request; one shared coroutine waits for
 * the reply, parses it and decides what counts as a failure.
 */
#include "platform/http/json_fetch.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "engine/completer.h"
#include "engine/error.h"

namespace mrv::platform::http {
namespace {

QCoro::Task<JsonReply> answer(QNetworkReply* reply) {
  Completer<> finished;
  QObject::connect(reply, &QNetworkReply::finished, [finished]() mutable { finished.complete(); });
  co_await finished;
  // Deletion waits for the event loop and nothing below suspends, so the reply stays readable here
  // and is freed on the throwing path too.
  reply->deleteLater();
  JsonReply result;
  result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  QJsonParseError parsed;
  const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parsed);
  // Status 0 means that no HTTP answer came. A 400 with {"error":"x"} is returned to the caller,
  // while a 200 with [] throws.
  if (result.status == 0 || parsed.error != QJsonParseError::NoError || !document.isObject()) {
    throw Error(
        errc::kNetworkRequestFailed,
        QStringLiteral("%1 did not answer with JSON (%2)")
            .arg(reply->url()
                     .adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment)
                     .toString(),
                 QString::number(static_cast<int>(reply->error()))));
  }
  result.body = document.object();
  co_return result;
}

}  // namespace

// Not a coroutine itself: the request is sent before this returns, so `network` is not used after
// a suspension.
QCoro::Task<JsonReply> getJson(QNetworkAccessManager& network, QUrl url) {
  QNetworkRequest request(url);
  request.setTransferTimeout(kRequestTimeoutMs);
  request.setRawHeader("Accept", "application/json");
  return answer(network.get(request));
}

QCoro::Task<JsonReply> postForm(QNetworkAccessManager& network, QUrl url, QUrlQuery form) {
  QNetworkRequest request(url);
  request.setTransferTimeout(kRequestTimeoutMs);
  request.setRawHeader("Accept", "application/json");
  request.setHeader(QNetworkRequest::ContentTypeHeader,
                    QByteArrayLiteral("application/x-www-form-urlencoded"));
  return answer(network.post(request, form.toString(QUrl::FullyEncoded).toUtf8()));
}

QCoro::Task<JsonReply> postJson(QNetworkAccessManager& network, QUrl url, QJsonObject body,
                                QList<QPair<QByteArray, QByteArray>> headers) {
  QNetworkRequest request(url);
  request.setTransferTimeout(kRequestTimeoutMs);
  request.setRawHeader("Accept", "application/json");
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  // Set last, so a given header replaces a default of the same name, such as Accept.
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  return answer(network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

}  // namespace mrv::platform::http
