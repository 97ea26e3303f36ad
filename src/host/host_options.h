#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace mrv::host {

// What a start of the program was asked to do.
struct HostOptions {
  QString profileName;
  QString profileDir;  // preferences, key store, caches and window state of this profile
  // The embedded backend shared by every profile on this machine; empty with a backend server.
  QString backendFile;
  QStringList links;  // links the program was opened with
  // When set (wss://HOST:PORT), the network server used in place of the embedded backend, and
  // the certificate file (PEM) trusted for it besides the system's (a self-signed server's).
  QUrl backendServer;
  QString backendCertificate;
};

struct ParsedOptions {
  HostOptions options;
  bool showHelp = false;
  QString helpText;
  QString error;  // not empty when the arguments are unusable
};

inline constexpr auto kDefaultProfile = "default";

// `arguments` include the program name first. `dataRoot` is where profiles and the default
// backend live.
ParsedOptions parseHostOptions(const QStringList& arguments, const QString& dataRoot);

// A profile name becomes a folder name, so only plain names are accepted.
bool isValidProfileName(const QString& name);

}  // namespace mrv::host
