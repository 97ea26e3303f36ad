#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>

#include "engine/async.h"
#include "engine/completer.h"

namespace mrv::backend {

// Waits for an outside service's reply at most `limit`: true when it finished; false when the
// time ran out, and the request is then aborted and let go (the step says which service it was).
inline QCoro::Task<bool> finishedWithin(QPointer<QNetworkReply> reply, Millis limit) {
  Completer<> finished;
  QObject::connect(reply, &QNetworkReply::finished, [finished]() mutable { finished.complete(); });
  try {
    auto waiting =
        withTimeout([](Completer<> done) -> QCoro::Task<> { co_await done; }(finished), limit);
    co_await std::move(waiting);
  } catch (const TimeoutError&) {
    if (reply) {
      reply->abort();
      reply->deleteLater();
    }
    co_return false;
  }
  co_return true;
}

}  // namespace mrv::backend
