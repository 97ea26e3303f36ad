// marovine-backend: looks into a backend file for people who debug the app.
//
//   marovine-backend [--backend FILE] docs [PATH]
//   marovine-backend [--backend FILE] outbox
//   marovine-backend [--backend FILE] config [set KEY VALUE | unset KEY]
//
// docs: without PATH every collection and its documents; with a collection path that collection;
// with a document path that document and the sub-collections under it.
// outbox: the SMS codes and e-mail links the account service sent, oldest first.
// config: the published remote configuration, or a change of one of its values.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>

#include "backend/accounts.h"
#include "backend/config_table.h"
#include "backend/database.h"
#include "backend/sqlite_file.h"
#include "engine/error.h"
#include "platform/store/date_time.h"
#include "platform/store/query_shape.h"

using namespace mrv::platform::store;

namespace {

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
  mrv::backend::Accounts accounts(file, {});
  const auto messages = accounts.outbox();
  if (messages.isEmpty()) out(QStringLiteral("(no messages)"));
  for (const auto& m : messages) {
    const QString when = DateTime::fromMillis(m.createdAtMillis, true).toIsoString();
    out(QStringLiteral("#%1 %2 %3 to %4 [%5] %6")
            .arg(m.id)
            .arg(when, m.channel, m.recipient,
                 m.language.isEmpty() ? QStringLiteral("-") : m.language, m.body));
  }
  return 0;
}

int config(const QString& file, const QStringList& args) {
  mrv::backend::SqliteFile db(file);
  if (args.size() == 1) {
    const auto values = mrv::backend::ConfigTable::read(db);
    if (values.isEmpty()) out(QStringLiteral("(no published values)"));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
      out(QStringLiteral("%1 = %2").arg(it.key(), quoted(*it)));
    return 0;
  }
  if (args.size() == 4 && args[1] == QLatin1String("set")) {
    mrv::backend::ConfigTable::publish(db, args[2], args[3]);
    return 0;
  }
  if (args.size() == 3 && args[1] == QLatin1String("unset")) {
    if (!mrv::backend::ConfigTable::unpublish(db, args[2])) {
      std::fprintf(stderr, "no published value \"%s\"\n", qPrintable(args[2]));
      return 1;
    }
    return 0;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The app's data folder, as the app itself finds it.
  QCoreApplication::setApplicationName(QStringLiteral("Marovine"));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Shows what a Marovine backend file holds."));
  parser.addHelpOption();
  const QCommandLineOption backend(QStringLiteral("backend"),
                                   QStringLiteral("The backend FILE (default: the app's)."),
                                   QStringLiteral("FILE"));
  parser.addOption(backend);
  parser.addPositionalArgument(
      QStringLiteral("command"),
      QStringLiteral("docs [PATH]: collections and documents. outbox: SMS codes and e-mail links. "
                     "config [set KEY VALUE | unset KEY]: the published remote configuration."));
  parser.process(app);

  const QString file = parser.isSet(backend)
                           ? parser.value(backend)
                           : QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                 .filePath(QStringLiteral("backend.sqlite"));
  const QStringList args = parser.positionalArguments();
  const bool isDocs = !args.isEmpty() && args.first() == QLatin1String("docs") && args.size() <= 2;
  const bool isOutbox = args.size() == 1 && args.first() == QLatin1String("outbox");
  const bool isConfig = !args.isEmpty() && args.first() == QLatin1String("config");
  if (!isDocs && !isOutbox && !isConfig) {
    std::fputs(qPrintable(parser.helpText()), stderr);
    return 2;
  }
  // Publishing a value may make the file; reading never does.
  const bool writes = isConfig && args.size() > 1;
  if (!writes && !QFileInfo::exists(file)) {
    std::fprintf(stderr, "no backend file at %s\n", qPrintable(file));
    return 1;
  }
  try {
    if (isOutbox) return outbox(file);
    if (isConfig) {
      const int rc = config(file, args);
      if (rc == 2) std::fputs(qPrintable(parser.helpText()), stderr);
      return rc;
    }
    mrv::backend::Database db(file);
    return docs(db, args.value(1));
  } catch (const mrv::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
