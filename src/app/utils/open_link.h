#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace mrv {

// Hands a URL to the desktop's default handler; true when the desktop took it. The default is
// QDesktopServices::openUrl; tests put their own so that nothing is ever opened.
using SystemUrlOpener = std::function<bool(const QUrl&)>;

// The seam for the app's own share links (the share-link navigator's `shouldOpenShareLinkInApp`
// and `openShareLinkInApp`): the sharing subsystem installs it; until then no link opens in the
// app.
struct OwnLinkHandler {
  std::function<bool(const QUrl&)> shouldOpenInApp;
  std::function<QCoro::Task<bool>(const QString&)> openInApp;
};

// Replaces the system opener; an empty function restores the default. Returns the previous one.
SystemUrlOpener setSystemUrlOpener(SystemUrlOpener opener);
void setOwnLinkHandler(std::optional<OwnLinkHandler> handler);

// Hands `uri` to the system opener as it is, without the scheme check below: for files the app
// has made itself (a calendar event). True when the desktop took it.
bool openWithSystem(const QUrl& uri);

// Only these schemes go to the system opener: http, https and mailto.
bool isAllowedExternalScheme(const QUrl& uri);

// An own share link opens in the app when the sharing subsystem can;
// anything else goes to the system opener when its scheme is allowed, and is refused (logged,
// false) when not. A failure logs "openExternalUri failed: " and gives false; no toast.
QCoro::Task<bool> openExternalUri(QUrl uri);

// For views: `ExternalLinks.open(url)` starts openExternalUri without waiting for it.
class ExternalLinks : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE void open(const QString& url);
};

}  // namespace mrv
