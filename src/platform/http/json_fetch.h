#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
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

}  // namespace mrv::platform::http
