#pragma once

#include <QString>
#include <QStringList>

namespace mrv {

// Where the app's share links live: the web host they are built on, the hosts the app accepts as
// its own, and the scheme of the app's own links. Set once at start from the configuration.
struct ShareLinkConfig {
  QString webHost = QStringLiteral("marovine.app");
  // Exact, lower-case host names; no suffix or wildcard matching, so "marovine.app.evil.example"
  // and "evilmarovine.app" are strangers.
  QStringList ownHosts = {QStringLiteral("marovine.app"), QStringLiteral("www.marovine.app")};
  QString appScheme = QStringLiteral("marovine");
};

const ShareLinkConfig& shareLinkConfig();
// Gives the previous configuration, so a test can put it back.
ShareLinkConfig setShareLinkConfig(ShareLinkConfig config);

}  // namespace mrv
