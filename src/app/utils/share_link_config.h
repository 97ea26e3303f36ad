#pragma once

#include <QString>
#include <QStringList>

namespace mrv {

// Where the app's share links live: the web host they are built on (the app's web domain: it and
// every host below it are the app's own), the other hosts the app accepts as its own, and the
// scheme of the app's own links. Set once at start from the configuration.
struct ShareLinkConfig {
  QString webHost = QStringLiteral("marovine.app");
  // Exact, lower-case host names (the sites of the app on its web-hosting service); no wildcard
  // matching: a name on a shared hosting domain that merely contains the app's name is anyone's.
  // "marovine.app.evil.example" and "evilmarovine.app" are strangers too.
  QStringList ownHosts = {QStringLiteral("marovine.app"), QStringLiteral("www.marovine.app")};
  QString appScheme = QStringLiteral("marovine");
};

const ShareLinkConfig& shareLinkConfig();
// Gives the previous configuration, so a test can put it back.
ShareLinkConfig setShareLinkConfig(ShareLinkConfig config);

}  // namespace mrv
