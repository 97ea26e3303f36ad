/*
 * Turns the command line into a ParsedOptions holding a help request, an error or the settings of
 * one start. The checks run in a fixed order and the first that applies returns, so on help or an
 * error the options keep their defaults. The profile name is checked before it becomes part of a
 * path. Paths are only worked out here; no file or folder is made.
 */
#include "host/host_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace mrv::host {

// One letter or digit, then up to 63 more characters, gives a length of 1 to 64. "work_2" passes;
// an empty name, "-x", "a.b" and "../a" fail, since dots and slashes match nowhere in the pattern.
bool isValidProfileName(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_-]{0,63}$"));
  return pattern.match(name).hasMatch();
}

ParsedOptions parseHostOptions(const QStringList& arguments, const QString& dataRoot) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Marovine: arrange real-world activities with people."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help."));
  const QCommandLineOption profile(
      QStringLiteral("profile"),
      QStringLiteral("Run as the profile NAME (its own sign-in and settings)."),
      QStringLiteral("NAME"), QString::fromLatin1(kDefaultProfile));
  const QCommandLineOption backend(
      QStringLiteral("backend"),
      QStringLiteral("Use FILE as the local backend shared by all profiles, or join the network "
                     "server at wss://HOST:PORT."),
      QStringLiteral("FILE"));
  const QCommandLineOption backendCa(
      QStringLiteral("backend-ca"),
      QStringLiteral("Trust the server certificate in FILE (PEM), as a server's self-signed one."),
      QStringLiteral("FILE"));
  parser.addOption(help);
  parser.addOption(profile);
  parser.addOption(backend);
  parser.addOption(backendCa);
  parser.addPositionalArgument(QStringLiteral("links"), QStringLiteral("Links to open."),
                               QStringLiteral("[links...]"));

  ParsedOptions result;
  // Filled before parsing, because the caller prints it after an error as well as for --help.
  result.helpText =
      parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("Marovine"));
  // Unlike process(), parse() does not end the program on a bad option, so the error goes back to
  // the caller.
  if (!parser.parse(arguments)) {
    result.error = parser.errorText();
    return result;
  }
  // Tested before the profile and backend values, so --help works beside a bad profile name,
  // though not beside an unknown option.
  if (parser.isSet(help)) {
    result.showHelp = true;
    return result;
  }
  // Without --profile this yields the option's default value, which passes through the same check.
  const QString name = parser.value(profile);
  if (!isValidProfileName(name)) {
    result.error =
        QStringLiteral(
            "The profile name \"%1\" is not usable: use up to 64 letters, digits, \"-\" or \"_\", "
            "starting with a letter or digit.")
            .arg(name);
    return result;
  }
  // An empty name would open a private database that vanishes on quit, with nothing said.
  if (parser.isSet(backend) && parser.value(backend).isEmpty()) {
    result.error = QStringLiteral("--backend needs the name of a file.");
    return result;
  }
  // Empty when --backend is absent, and then neither branch below applies.
  const QString backendValue = parser.value(backend);
  if (backendValue.startsWith(QLatin1String("wss://"))) {
    const QUrl server(backendValue, QUrl::StrictMode);
    // Only TLS: a member's ID token never travels in the clear.
    if (!server.isValid() || server.host().isEmpty() || server.port() <= 0) {
      result.error = QStringLiteral("--backend wss://HOST:PORT needs a host and a port.");
      return result;
    }
    result.options.backendServer = server;
  } else if (backendValue.contains(QLatin1String("://"))) {
    result.error = QStringLiteral("--backend takes a file or a wss://HOST:PORT server.");
    return result;
  }
  if (parser.isSet(backendCa))
    result.options.backendCertificate = QFileInfo(parser.value(backendCa)).absoluteFilePath();
  // With a data root of /data and the profile "work", the profile folder is /data/profiles/work
  // and the default backend is /data/backend.sqlite, outside any one profile.
  const QDir root(dataRoot);
  result.options.profileName = name;
  result.options.profileDir = root.filePath(QStringLiteral("profiles/") + name);
  // A server holds the backend: no file is named, so none is opened or made.
  if (result.options.backendServer.isEmpty())
    result.options.backendFile = parser.isSet(backend)
                                     ? QFileInfo(parser.value(backend)).absoluteFilePath()
                                     : root.filePath(QStringLiteral("backend.sqlite"));
  result.options.links = parser.positionalArguments();
  return result;
}

}  // namespace mrv::host
