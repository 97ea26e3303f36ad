#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <memory>

#include "engine/clock.h"

namespace mrv {

// The most of a picture's body read for a notification icon: larger answers are no avatar.
constexpr qint64 kMaxIconDownloadBytes = 10LL * 1024 * 1024;

// The body of a GET through the app's network access, or nothing: the request is aborted once
// it runs past `limit` or its body past kMaxIconDownloadBytes, so that nothing goes on loading
// after the caller stopped waiting.
QCoro::Task<QByteArray> getIconBytes(std::shared_ptr<QNetworkAccessManager> network,
                                     QNetworkRequest request, Millis limit);

}  // namespace mrv
