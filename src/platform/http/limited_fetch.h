#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>

#include "engine/clock.h"

class QNetworkAccessManager;

namespace mrv::platform::http {

// A GET of a page or a picture that someone else named (a link in a message): web links only,
// within a time limit, never more than `maxBytes` of body, a few redirects that stay on the web
// (an https page never goes back to http) and no cookies sent or kept.
struct FetchLimits {
  qint64 maxBytes = 512 * 1024;
  int maxRedirects = 3;
  Millis timeLimit{6'000};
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

// Fails with "invalid-argument" for a link that may not be fetched or a redirect that leaves the
// web, "deadline-exceeded" when the time limit passes (the download stops), and
// "network-request-failed" when the server cannot be reached or redirects too often.
QCoro::Task<LimitedReply> fetchLimited(QNetworkAccessManager& network, QUrl url, FetchLimits limits,
                                       Clock& time = clock());

}  // namespace mrv::platform::http
