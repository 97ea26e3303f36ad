// The network server: the embedded backend (documents, live queries, accounts, steps, jobs, files,
// pushes) of one backend file, served over TLS WebSockets to copies of the app on other machines.
//
//   marovine-server --data DIR [--listen HOST:PORT] [--store postgresql://...]
//   marovine-server --data DIR make-cert [HOST...]
//
// DIR holds the backend file (backend.sqlite) and the server's settings (server.ini): the
// certificate chain and key under [tls] certificate= and key= (PEM files; relative to DIR),
// by default tls/server.crt and tls/server.key; the most connections held at once under [limits]
// connections= (default 1000), and from one remote address under [limits]
// connections_per_address= (default 100); the bytes a second one connection may send, averaged
// over 16 s, under [limits] bytes_per_second= (default 4 MiB; the app keeps below the default, so
// a lower one closes busy clients); the hours an unfinished upload is kept after its last piece
// under [limits] upload_hours= (default 24), and the seconds the jobs lease outlives a server that
// stops renewing it under [jobs] lease_seconds= (default 6). make-cert writes a self-signed pair
// there for local use, naming localhost, 127.0.0.1 and ::1 and each HOST given; clients trust it
// with
// `--backend-ca DIR/tls/server.crt`. With --store, the documents, accounts, files, pushes and jobs
// live in that PostgreSQL database instead of the file, so that several server processes can serve
// one community (docs/operations-postgresql.md); DIR still holds the settings, the certificate and
// the uploads in progress.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <cstdio>
#include <limits>
#include <optional>

#include "backend/jobs/job_lease.h"
#include "backend/pg_connection.h"
#include "engine/error.h"
#include "host/quit_on_signal.h"
#include "platform/owner_only_files.h"
#include "server/self_signed.h"
#include "server/server.h"

namespace {

constexpr quint16 kDefaultPort = 8443;

void out(const QString& text) {
  std::fputs(qPrintable(text + QLatin1Char('\n')), stdout);
  std::fflush(stdout);
}

int fail(const QString& text) {
  std::fputs(qPrintable(QStringLiteral("marovine-server: ") + text + QLatin1Char('\n')), stderr);
  return 1;
}

QString setting(const QDir& data, const char* key, const char* fallback) {
  const QSettings settings(data.filePath(QStringLiteral("server.ini")), QSettings::IniFormat);
  return data.filePath(settings.value(QLatin1String(key), QLatin1String(fallback)).toString());
}

int makeCertificate(const QDir& data, QStringList hosts) {
  hosts =
      QStringList{QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("::1")} +
      hosts;
  hosts.removeDuplicates();
  const mrv::server::PemPair pair = mrv::server::makeSelfSigned(hosts);
  const QString certFile = setting(data, "tls/certificate", "tls/server.crt");
  const QString keyFile = setting(data, "tls/key", "tls/server.key");
  QDir().mkpath(QFileInfo(certFile).absolutePath());
  QFile cert(certFile);
  if (!cert.open(QIODevice::WriteOnly | QIODevice::Truncate) || cert.write(pair.certificate) < 0)
    return fail(QStringLiteral("cannot write %1").arg(certFile));
  // The key is readable by its owner alone.
  QFile key(keyFile);
  if (!key.open(QIODevice::WriteOnly | QIODevice::Truncate) || !mrv::platform::makeOwnerOnly(key) ||
      key.write(pair.privateKey) < 0)
    return fail(QStringLiteral("cannot write %1").arg(keyFile));
  out(QStringLiteral("wrote %1 and %2 for %3")
          .arg(certFile, keyFile, hosts.join(QLatin1String(", "))));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("marovine-server"));
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Serves a Marovine backend over TLS WebSockets."));
  parser.addHelpOption();
  parser.addOption(
      {QStringLiteral("data"), QStringLiteral("The server's folder."), QStringLiteral("DIR")});
  parser.addOption(
      {QStringLiteral("listen"),
       QStringLiteral("Address and port to listen on (default 127.0.0.1:%1).").arg(kDefaultPort),
       QStringLiteral("HOST:PORT")});
  parser.addOption({QStringLiteral("store"),
                    QStringLiteral("A PostgreSQL database to keep the backend in, in place of "
                                   "DIR/backend.sqlite (a libpq connection URI; a password is "
                                   "better kept in ~/.pgpass or PGPASSWORD)."),
                    QStringLiteral("postgresql://...")});
  parser.addPositionalArgument(QStringLiteral("make-cert"),
                               QStringLiteral("Write a self-signed pair for local use."),
                               QStringLiteral("[make-cert [HOST...]]"));
  parser.process(app);
  if (!parser.isSet(QStringLiteral("data"))) return fail(QStringLiteral("--data DIR is needed"));
  const QDir data(parser.value(QStringLiteral("data")));
  if (!QDir().mkpath(data.absolutePath()))
    return fail(QStringLiteral("cannot make %1").arg(data.absolutePath()));
  QStringList args = parser.positionalArguments();
  try {
    if (!args.isEmpty()) {
      if (args.takeFirst() != QLatin1String("make-cert"))
        return fail(QStringLiteral("unknown command; see --help"));
      return makeCertificate(data, args);
    }
    const QString listen = parser.value(QStringLiteral("listen")).isEmpty()
                               ? QStringLiteral("127.0.0.1:%1").arg(kDefaultPort)
                               : parser.value(QStringLiteral("listen"));
    const qsizetype colon = listen.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const quint16 port = listen.mid(colon + 1).toUShort(&portOk);
    QString host = listen.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
      host = host.mid(1, host.size() - 2);
    const QHostAddress address(host);
    if (colon < 0 || !portOk || address.isNull())
      return fail(QStringLiteral("--listen takes an IP address and a port, as 0.0.0.0:8443"));

    mrv::server::ServerSettings settings;
    settings.backendFile = data.filePath(QStringLiteral("backend.sqlite"));
    const QString store = parser.value(QStringLiteral("store"));
    if (!store.isEmpty()) {
      if (!mrv::backend::PgConnection::isLocation(store))
        return fail(QStringLiteral("--store takes a postgresql:// connection URI"));
      // Reached once now, so that a wrong address or password stops the server at its start.
      { const mrv::backend::PgConnection reached(store); }
      settings.backendFile = store;
      settings.uploadsFolder = data.filePath(QStringLiteral("uploads"));
    }
    const QString shownStore =
        store.isEmpty() ? settings.backendFile : mrv::backend::PgConnection::redacted(store);
    const QSettings ini(data.filePath(QStringLiteral("server.ini")), QSettings::IniFormat);
    // A whole number above 0 under [limits]; none when the setting holds anything else.
    const auto limit = [&ini](const char* key, qint64 fallback) -> std::optional<qint64> {
      bool ok = false;
      const qint64 value =
          ini.value(QStringLiteral("limits/") + QLatin1String(key), fallback).toLongLong(&ok);
      if (!ok || value < 1) return std::nullopt;
      return value;
    };
    const auto connections = limit("connections", settings.limits.maxConnections);
    const auto perAddress =
        limit("connections_per_address", settings.limits.maxConnectionsPerAddress);
    const auto bytesPerSecond = limit("bytes_per_second", qint64(settings.limits.bytesPerSecond));
    for (const auto& [value, key] :
         {std::pair{connections, "connections"}, std::pair{perAddress, "connections_per_address"},
          std::pair{bytesPerSecond, "bytes_per_second"}})
      if (!value || *value > std::numeric_limits<int>::max())
        return fail(QStringLiteral("[limits] %1= takes a number above 0").arg(QLatin1String(key)));
    settings.limits.maxConnections = int(*connections);
    settings.limits.maxConnectionsPerAddress = int(*perAddress);
    settings.limits.bytesPerSecond = double(*bytesPerSecond);
    const auto uploadHours =
        limit("upload_hours", qint64(settings.limits.abandonedUploadAfter.count() / 3'600'000));
    if (!uploadHours) return fail(QStringLiteral("[limits] upload_hours= takes a number above 0"));
    settings.limits.abandonedUploadAfter = std::chrono::hours(*uploadHours);
    const qint64 leaseSeconds = ini.value(QStringLiteral("jobs/lease_seconds"),
                                          qint64(settings.jobsLeaseTerm.count() / 1000))
                                    .toLongLong();
    // A term no longer than the time between renewals would lapse while its holder is alive.
    const qint64 renewSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(mrv::backend::JobLease::kRenewEvery)
            .count();
    if (leaseSeconds <= renewSeconds)
      return fail(
          QStringLiteral("[jobs] lease_seconds= takes a number above %1").arg(renewSeconds));
    settings.jobsLeaseTerm = std::chrono::seconds(leaseSeconds);
    settings.tls = mrv::server::loadTls(setting(data, "tls/certificate", "tls/server.crt"),
                                        setting(data, "tls/key", "tls/server.key"));
    mrv::host::QuitOnSignal stop;
    QObject::connect(&stop, &mrv::host::QuitOnSignal::quitRequested, &app,
                     [] { QCoreApplication::quit(); });
    mrv::server::MarovineServer server(settings);
    server.listen(address, port);
    out(QStringLiteral("serving %1 on wss://%2:%3; Ctrl+C stops")
            .arg(shownStore, listen.left(colon))
            .arg(server.port()));
    return QCoreApplication::exec();
  } catch (const mrv::Error& e) {
    return fail(e.message());
  }
}
