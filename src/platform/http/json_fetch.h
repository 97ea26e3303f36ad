#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QUrl>
#include <QUrlQuery>

class QNetworkAccessManager;

namespace mrv::platform::http {

// One JSON exchange with an outside service. A service that cannot be reached, or that answers
// with no JSON object, fails with "network-request-failed"; an HTTP error status with a JSON body
// is answered with that body and its status, so callers read the service's own error. Failures
// never name the URL's query (it may carry a code or a key).
struct JsonReply {
  int status = 0;
  QJsonObject body;
};

inline constexpr int kRequestTimeoutMs = 15'000;

QCoro::Task<JsonReply> getJson(QNetworkAccessManager& network, QUrl url);
// A form POST (application/x-www-form-urlencoded), as token endpoints take it.
QCoro::Task<JsonReply> postForm(QNetworkAccessManager& network, QUrl url, QUrlQuery form);
// A JSON POST (application/json), as JSON-RPC and JSON web services take it; `headers` are sent as
// given (an authorization header, for one).
QCoro::Task<JsonReply> postJson(QNetworkAccessManager& network, QUrl url, QJsonObject body,
                                QList<QPair<QByteArray, QByteArray>> headers = {});

}  // namespace mrv::platform::http
