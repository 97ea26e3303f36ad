// marovine-backend: looks into a backend file for people who debug the app.
//
//   marovine-backend [--backend FILE] docs [PATH]
//   marovine-backend [--backend FILE] outbox
//   marovine-backend [--backend FILE] config [set KEY VALUE | unset KEY]
//   marovine-backend [--backend FILE] check
//   marovine-backend [--backend FILE] verify-face MEMBER
//   marovine-backend [--backend FILE] serve
//
// docs: without PATH every collection and its documents; with a collection path that collection;
// with a document path that document and the sub-collections under it.
// outbox: the SMS codes and e-mail links the account service sent, oldest first.
// config: the published remote configuration, or a change of one of its values.
// check: SQLite's integrity check of the file.
// verify-face: records that a member (a uid, or the e-mail address of an account) passed face
// verification against the cover photo, as the outside verification service's step does; this
// machine has no such service.
// serve: runs the backend jobs (pushes, fan-out, release notices, activity states) until stopped,
// for a machine where no copy of the app runs them; while a copy of the app holds their lease,
// it waits and takes over when that copy ends.
//
// Only `config set`, `config unset`, `verify-face` and `serve` write; every other command opens the
// file read-only.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>

#include "backend/accounts.h"
#include "backend/config_table.h"
#include "backend/database.h"
#include "backend/jobs/job_runner.h"
#include "backend/sqlite_file.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "host/quit_on_signal.h"
#include "platform/store/date_time.h"
#include "platform/store/query_shape.h"
#include "platform/store/write.h"

using namespace mrv::platform::store;
using mrv::backend::SqliteFile;

namespace {

constexpr auto kReadOnly = SqliteFile::Access::ReadOnly;

void out(const QString& text) {
  std::fputs(qPrintable(text + QLatin1Char('\n')), stdout);
}

QString quoted(const QString& text) {
  QString escaped = text;
  escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
      .replace(QLatin1Char('"'), QLatin1String("\\\""));
  escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// A message body of several lines: the lines after the first indented under it.
QString indented(const QString& text) {
  QString out = text;
  return out.replace(QLatin1Char('\n'), QLatin1String("\n    "));
}

bool hasTable(SqliteFile& db, const char* table) {
  auto q = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  q.bind(1, QString::fromLatin1(table));
  return q.step();
}

void printCollection(mrv::backend::Database& db, const QString& path) {
  const auto docs = db.documentsOf(path);
  out(QStringLiteral("%1 (%2 document%3)")
          .arg(path)
          .arg(docs.size())
          .arg(docs.size() == 1 ? "" : "s"));
  for (const DocumentData& d : docs)
    out(QStringLiteral("  %1 %2").arg(d.id(), Value(d.data).debugString()));
}

int docs(mrv::backend::Database& db, const QString& path) {
  const QStringList collections = db.collectionPaths();
  if (path.isEmpty()) {
    if (collections.isEmpty()) out(QStringLiteral("(no documents)"));
    for (const QString& c : collections) printCollection(db, c);
    return 0;
  }
  if (isValidCollectionPath(path)) {
    printCollection(db, path);
    return 0;
  }
  if (!isValidDocumentPath(path)) {
    std::fprintf(stderr, "\"%s\" is neither a collection nor a document path\n", qPrintable(path));
    return 2;
  }
  const DocumentData d = db.get(path);
  out(d.exists ? QStringLiteral("%1 %2").arg(path, Value(d.data).debugString())
               : QStringLiteral("%1 (no such document)").arg(path));
  for (const QString& c : collections) {
    if (c.startsWith(path + QLatin1Char('/')) &&
        !c.mid(path.size() + 1).contains(QLatin1Char('/'))) {
      printCollection(db, c);
    }
  }
  return 0;
}

int outbox(const QString& file) {
  SqliteFile db(file, kReadOnly);
  // A file that the account service never used has sent nothing.
  QList<mrv::backend::OutboxMessage> messages;
  if (hasTable(db, "auth_outbox")) messages = mrv::backend::Accounts(db, {}).outbox();
  if (messages.isEmpty()) out(QStringLiteral("(no messages)"));
  for (const auto& m : messages) {
    const QString when = DateTime::fromMillis(m.createdAtMillis, true).toIsoString();
    out(QStringLiteral("#%1 %2 %3 to %4 [%5] %6")
            .arg(m.id)
            .arg(when, m.channel, m.recipient,
                 m.language.isEmpty() ? QStringLiteral("-") : m.language, indented(m.body)));
  }
  return 0;
}

int config(const QString& file, const QStringList& args) {
  if (args.size() == 1) {
    SqliteFile db(file, kReadOnly);
    QMap<QString, QString> values;
    if (hasTable(db, "remote_config")) values = mrv::backend::ConfigTable::read(db);
    if (values.isEmpty()) out(QStringLiteral("(no published values)"));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
      out(QStringLiteral("%1 = %2").arg(it.key(), quoted(*it)));
    return 0;
  }
  SqliteFile db(file);
  if (args[1] == QLatin1String("set")) {
    mrv::backend::ConfigTable::publish(db, args[2], args[3]);
    return 0;
  }
  if (!mrv::backend::ConfigTable::unpublish(db, args[2])) {
    std::fprintf(stderr, "no published value \"%s\"\n", qPrintable(args[2]));
    return 1;
  }
  return 0;
}

// What SQLite finds wrong with the file's structure, or "ok".
int check(const QString& file) {
  SqliteFile db(file, kReadOnly);
  const QStringList problems = db.integrityProblems();
  if (problems.isEmpty()) out(QStringLiteral("ok"));
  for (const QString& line : problems) out(line);
  return problems.isEmpty() ? 0 : 1;
}

// The uid of a member named by uid or by the e-mail address of the account.
QString memberUid(SqliteFile& db, const QString& member) {
  if (!member.contains(QLatin1Char('@')) || !hasTable(db, "auth_accounts")) return member;
  auto q = db.prepare("SELECT uid FROM auth_accounts WHERE email = ?1");
  q.bind(1, member.trimmed().toLower());
  return q.step() ? q.text(0) : QString();
}

// What the face-verification step records when a member's face matches the cover photo: the
// photo among the member's verified images, and the verified mark, which the access rules let
// stand only while the cover photo is one of those images.
int verifyFace(const QString& file, const QString& member) {
  QString uid;
  {
    SqliteFile probe(file, kReadOnly);
    if (!hasTable(probe, "documents")) {
      std::fprintf(stderr, "%s is not a backend file: it has no documents table\n",
                   qPrintable(file));
      return 1;
    }
    uid = memberUid(probe, member);
  }
  mrv::backend::Database db(file);
  const DocumentData person =
      uid.isEmpty() ? DocumentData() : db.get(QStringLiteral("users/") + uid);
  if (!person.exists) {
    std::fprintf(stderr, "no member \"%s\" in %s\n", qPrintable(member), qPrintable(file));
    return 1;
  }
  const ArrayValue photos = person.data.value(QStringLiteral("photos")).toArray();
  const QString cover = photos.isEmpty() ? QString() : photos.front().toString();
  if (cover.trimmed().isEmpty()) {
    std::fprintf(stderr, "member %s has no cover photo to verify the face against\n",
                 qPrintable(uid));
    return 1;
  }
  ArrayValue verified = person.data.value(QStringLiteral("verified_images")).toArray();
  if (!verified.contains(Value(cover))) verified.append(Value(cover));
  Write write;
  write.kind = Write::Kind::Patch;
  write.path = person.path;
  write.data = MapValue{{QStringLiteral("is_verified"), true},
                        {QStringLiteral("verified_images"), verified}};
  write.mask = {FieldPath(QStringLiteral("is_verified")),
                FieldPath(QStringLiteral("verified_images"))};
  write.precondition = Precondition::atVersion(person.version);
  db.commit({write}, Timestamp::fromMicros(mrv::clock().nowMicros()));
  out(QStringLiteral("%1 is face-verified against the cover photo %2").arg(uid, cover));
  return 0;
}

// Until a signal asks it to stop, then gives the lease up.
int serve(const QString& file) {
  mrv::host::QuitOnSignal stop;
  QObject::connect(&stop, &mrv::host::QuitOnSignal::quitRequested, qApp,
                   [] { QCoreApplication::quit(); });
  mrv::backend::JobRunner jobs(file);
  jobs.start();
  out(QStringLiteral("serving the backend jobs of %1 whenever no other process does; Ctrl+C stops")
          .arg(file));
  std::fflush(stdout);
  return QCoreApplication::exec();
}

// Why the arguments are not a command, or nothing when they are one.
QString usageError(const QStringList& args) {
  if (args.isEmpty()) return QStringLiteral("no command given");
  const QString& command = args.first();
  const qsizetype extra = args.size() - 1;
  if (command == QLatin1String("docs")) {
    return extra <= 1 ? QString() : QStringLiteral("docs takes at most one PATH");
  }
  if (command == QLatin1String("outbox") || command == QLatin1String("check") ||
      command == QLatin1String("serve")) {
    return extra == 0 ? QString() : QStringLiteral("%1 takes no arguments").arg(command);
  }
  if (command == QLatin1String("verify-face")) {
    return extra == 1 ? QString() : QStringLiteral("verify-face takes one MEMBER");
  }
  if (command == QLatin1String("config")) {
    if (extra == 0) return {};
    if (args[1] == QLatin1String("set"))
      return extra == 3 ? QString() : QStringLiteral("config set takes a KEY and a VALUE");
    if (args[1] == QLatin1String("unset"))
      return extra == 2 ? QString() : QStringLiteral("config unset takes a KEY");
    return QStringLiteral("config takes \"set KEY VALUE\" or \"unset KEY\", not \"%1\"")
        .arg(args[1]);
  }
  return QStringLiteral("unknown command \"%1\"").arg(command);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The app's data folder, as the app itself finds it.
  QCoreApplication::setApplicationName(QStringLiteral("Marovine"));
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Shows what a Marovine backend file holds; runs its backend jobs."));
  parser.addHelpOption();
  const QCommandLineOption backend(QStringLiteral("backend"),
                                   QStringLiteral("The backend FILE (default: the app's)."),
                                   QStringLiteral("FILE"));
  parser.addOption(backend);
  parser.addPositionalArgument(
      QStringLiteral("command"),
      QStringLiteral("docs [PATH]: collections and documents. outbox: SMS codes and e-mail links. "
                     "config [set KEY VALUE | unset KEY]: the published remote configuration. "
                     "check: SQLite's integrity check of the file. "
                     "verify-face MEMBER: records that a member (uid or e-mail) passed face "
                     "verification. "
                     "serve: runs the backend jobs until stopped."));
  parser.process(app);

  const QString file = parser.isSet(backend)
                           ? parser.value(backend)
                           : QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                 .filePath(QStringLiteral("backend.sqlite"));
  const QStringList args = parser.positionalArguments();
  if (const QString error = usageError(args); !error.isEmpty()) {
    std::fprintf(stderr, "marovine-backend: %s\n\n%s", qPrintable(error),
                 qPrintable(parser.helpText()));
    return 2;
  }
  if (const QString problem = mrv::backend::backendFileProblem(file); !problem.isEmpty()) {
    std::fprintf(stderr, "marovine-backend: %s\n", qPrintable(problem));
    return 1;
  }
  // Publishing a value or serving may make the file; reading never does.
  const QString& command = args.first();
  const bool writes =
      (command == QLatin1String("config") && args.size() > 1) || command == QLatin1String("serve");
  // Recording a verification writes, but only into a backend file that is there.
  if (command == QLatin1String("verify-face") && !QFileInfo(file).isFile()) {
    std::fprintf(stderr, "no backend file at %s\n", qPrintable(file));
    return 1;
  }
  if (!writes && !QFileInfo(file).isFile()) {
    std::fprintf(stderr, "no backend file at %s\n", qPrintable(file));
    return 1;
  }
  try {
    if (command == QLatin1String("outbox")) return outbox(file);
    if (command == QLatin1String("config")) return config(file, args);
    if (command == QLatin1String("check")) return check(file);
    if (command == QLatin1String("serve")) return serve(file);
    if (command == QLatin1String("verify-face")) return verifyFace(file, args[1]);
    {
      SqliteFile probe(file, kReadOnly);
      if (!hasTable(probe, "documents")) {
        std::fprintf(stderr, "%s is not a backend file: it has no documents table\n",
                     qPrintable(file));
        return 1;
      }
    }
    mrv::backend::Database db(file, kReadOnly);
    return docs(db, args.value(1));
  } catch (const mrv::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
