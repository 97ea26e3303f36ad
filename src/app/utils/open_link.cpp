/*
 * Routes a link to the app itself or to the desktop. openExternalUri() offers it to the installed
 * own-link handler, then checks the scheme, then calls the system opener, and turns exceptions
 * into false. Both hooks are process-wide and replaceable.
 */
#include "app/utils/open_link.h"

#include <QDebug>
#include <QDesktopServices>

#include "engine/async.h"
#include "engine/error.h"

namespace mrv {
namespace {

SystemUrlOpener& opener() {
  static SystemUrlOpener current;
  return current;
}

std::optional<OwnLinkHandler>& ownLinks() {
  static std::optional<OwnLinkHandler> handler;
  return handler;
}

}  // namespace

bool openWithSystem(const QUrl& uri) {
  if (const SystemUrlOpener& custom = opener()) return custom(uri);
  return QDesktopServices::openUrl(uri);
}

SystemUrlOpener setSystemUrlOpener(SystemUrlOpener replacement) {
  return std::exchange(opener(), std::move(replacement));
}

void setOwnLinkHandler(std::optional<OwnLinkHandler> handler) {
  ownLinks() = std::move(handler);
}

bool isAllowedExternalScheme(const QUrl& uri) {
  const QString scheme = uri.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
         scheme == QLatin1String("mailto");
}

QCoro::Task<bool> openExternalUri(QUrl uri) {
  try {
    // The handler is copied into the coroutine, so replacing it during the wait below does not
    // destroy the function that is running.
    if (const std::optional<OwnLinkHandler> own = ownLinks();
        own && own->shouldOpenInApp && own->openInApp && own->shouldOpenInApp(uri)) {
      // A false answer is no failure: the link goes on to the system path.
      if (co_await own->openInApp(uri.toString())) co_return true;
    }
    // The handler has already had its turn, so it may take schemes that are refused here.
    if (!uri.isValid() || !isAllowedExternalScheme(uri)) {
      // Only web and mail links leave the app: a file:, javascript: or custom scheme could start
      // a program or read local files.
      qWarning().noquote() << "⚠️ openExternalUri refused:"
                           << uri.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
      co_return false;
    }
    co_return openWithSystem(uri);
  } catch (...) {
    qDebug().noquote() << "openExternalUri failed: " + describeException(std::current_exception()) +
                              QLatin1Char('\n');
    co_return false;
  }
}

void ExternalLinks::open(const QString& url) {
  // The string is parsed here without a check; an invalid URL is refused inside the coroutine.
  spawn(openExternalUri(QUrl(url)), QStringLiteral("openExternalUri"));
}

}  // namespace mrv
