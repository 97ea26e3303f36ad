#include "support/pg_cluster.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QVersionNumber>
#include <cstdlib>

namespace mrv::test {
namespace {

// The newest server programs installed: Debian keeps them per version, off the PATH.
QString serverBinDir() {
  QVersionNumber newest;
  QString found;
  for (const QString& version :
       QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
    const QVersionNumber number = QVersionNumber::fromString(version);
    if (QFile::exists(bin + QStringLiteral("/initdb")) && number > newest) {
      newest = number;
      found = bin;
    }
  }
  if (found.isEmpty()) {
    const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    if (!initdb.isEmpty()) found = QFileInfo(initdb).absolutePath();
  }
  return found;
}

quint16 freePort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
  return probe.serverPort();
}

// A program that crashes or is killed runs no exit handler, and its cluster would serve on with
// nobody to stop it. A watchdog of the cluster's own outlives the program: it waits on a pipe that
// only the program holds open, which closes with the program whichever way it ends, then stops
// the cluster (if it still runs) and removes the folders the program named for it in the
// cluster's "leftovers" file, then the cluster's folder. In a session of its own, so that a signal
// to the program's process group (a test runner's time-out, Ctrl-C) does not take it too.
void watchOwner(const QStringList& stop, const QString& root) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  // Everything the child needs is made before the fork: after it, the child only calls what is
  // safe in a copy of a program with threads.
  QList<QByteArray> words{
      "sh", "-c",
      "cat >/dev/null; root=$1; shift; \"$@\"; "
      "if [ -f \"$root/leftovers\" ]; then while IFS= read -r folder; do "
      "rm -rf -- \"$folder\"; done <\"$root/leftovers\"; fi; rm -rf -- \"$root\"",
      "pg-watchdog", root.toLocal8Bit()};
  for (const QString& word : stop) words.append(word.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    dup2(ends[0], STDIN_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    // No other descriptor of the program (its test runner's pipes, listening sockets) is kept.
    syscall(SYS_close_range, 3U, ~0U, 0U);
    execv("/bin/sh", argv.data());
    _exit(127);
  }
  close(ends[0]);
  if (child < 0) close(ends[1]);
  // The write end stays open, unseen by the programs the tests start (close-on-exec), until this
  // program ends.
}

std::unique_ptr<PgCluster>& instance() {
  static std::unique_ptr<PgCluster> cluster;
  return cluster;
}

}  // namespace

PgCluster* PgCluster::shared(QString* whyNot) {
  static QString failure;
  static bool tried = false;
  if (!tried) {
    tried = true;
    std::unique_ptr<PgCluster> cluster(new PgCluster());
    failure = cluster->start();
    if (failure.isEmpty()) {
      instance() = std::move(cluster);
      // Stopped with the program, whichever way its tests end.
      std::atexit([] { instance().reset(); });
    }
  }
  if (whyNot) *whyNot = failure;
  return instance().get();
}

bool PgCluster::installed() {
  return !serverBinDir().isEmpty();
}

void PgCluster::removeIfKilled(const QString& folder) {
  // One path a line: a folder with a line break in its name cannot be named safely.
  if (folder.contains(QLatin1Char('\n')) || !QDir::isAbsolutePath(folder)) return;
  m_leftovers.append(folder);
  writeLeftovers();
}

void PgCluster::keep(const QString& folder) {
  // A folder the program removed itself drops out, so that a later folder of the same name
  // (another program's) is never taken for it.
  if (m_leftovers.removeAll(folder) > 0) writeLeftovers();
}

void PgCluster::writeLeftovers() const {
  // Written whole and then renamed: a program killed half-way leaves the last complete list.
  QSaveFile list(m_root + QStringLiteral("/leftovers"));
  if (!list.open(QIODevice::WriteOnly)) return;
  for (const QString& folder : m_leftovers) list.write(folder.toLocal8Bit() + '\n');
  list.commit();
}

QString PgCluster::start() {
  m_binDir = serverBinDir();
  if (m_binDir.isEmpty())
    return QStringLiteral(
        "PostgreSQL's server programs (initdb, pg_ctl) are not installed: "
        "scripts/install-deps installs them");
  char pattern[] = "/tmp/marovine-pg-XXXXXX";
  if (!mkdtemp(pattern)) return QStringLiteral("no temporary folder for the cluster");
  m_root = QString::fromLocal8Bit(pattern);
  // The server refuses to run as root.
  if (geteuid() == 0) {
    for (const char* user : {"postgres", "nobody"}) {
      if (const passwd* entry = getpwnam(user)) {
        m_runAs = QString::fromLatin1(user);
        if (chown(pattern, entry->pw_uid, entry->pw_gid) != 0)
          return QStringLiteral("cannot hand %1 to %2").arg(m_root, m_runAs);
        break;
      }
    }
    if (m_runAs.isEmpty()) return QStringLiteral("no unprivileged user to run PostgreSQL as");
  }
  watchOwner(stopCommand(), m_root);
  const auto runServerProgram = [this](const QString& program, const QStringList& arguments,
                                       QString* output) {
    QProcess process;
    QStringList command{m_binDir + QLatin1Char('/') + program};
    command += arguments;
    if (!m_runAs.isEmpty())
      command = QStringList{QStringLiteral("-u"), m_runAs, QStringLiteral("--")} + command;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(m_runAs.isEmpty() ? command.takeFirst() : QStringLiteral("runuser"), command);
    const bool done = process.waitForFinished(60'000);
    if (output) *output = QString::fromLocal8Bit(process.readAll());
    return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  };
  QString output;
  const QString data = m_root + QStringLiteral("/data");
  if (!runServerProgram(
          QStringLiteral("initdb"),
          {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("marovine"),
           QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
           QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
          &output))
    return QStringLiteral("initdb failed: %1").arg(output.trimmed());
  m_port = freePort();
  // Durability is not what these tests check: the cluster is thrown away.
  const QString options =
      QStringLiteral(
          "-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
          "-c synchronous_commit=off -c full_page_writes=off -c max_connections=300")
          .arg(m_port)
          .arg(m_root);
  if (!runServerProgram(
          QStringLiteral("pg_ctl"),
          {QStringLiteral("-D"), data, QStringLiteral("-o"), options, QStringLiteral("-l"),
           m_root + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("start")},
          &output))
    return QStringLiteral("the cluster did not start: %1").arg(output.trimmed());
  m_running = true;
  return {};
}

QStringList PgCluster::stopCommand() const {
  QStringList command{m_binDir + QStringLiteral("/pg_ctl"),
                      QStringLiteral("-D"),
                      m_root + QStringLiteral("/data"),
                      QStringLiteral("-m"),
                      QStringLiteral("immediate"),
                      QStringLiteral("-w"),
                      QStringLiteral("stop")};
  if (!m_runAs.isEmpty())
    command = QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), m_runAs,
                          QStringLiteral("--")} +
              command;
  return command;
}

void PgCluster::stop() {
  if (!m_running) return;
  m_running = false;
  QStringList command = stopCommand();
  const QString program = command.takeFirst();
  QProcess::execute(program, command);
}

PgCluster::~PgCluster() {
  stop();
  if (!m_root.isEmpty()) QDir(m_root).removeRecursively();
}

QString PgCluster::adminLocation() const {
  return QStringLiteral("postgresql://marovine@127.0.0.1:%1/postgres").arg(m_port);
}

QString PgCluster::freshLocation() {
  const QString schema = QStringLiteral("t%1").arg(++m_schemas);
  PGconn* connection = PQconnectdb(adminLocation().toUtf8().constData());
  PGresult* made =
      PQexec(connection, QStringLiteral("CREATE SCHEMA %1").arg(schema).toUtf8().constData());
  const bool ok = PQresultStatus(made) == PGRES_COMMAND_OK;
  PQclear(made);
  PQfinish(connection);
  if (!ok) return {};
  return adminLocation() + QStringLiteral("?options=-csearch_path%3D") + schema;
}

}  // namespace mrv::test
