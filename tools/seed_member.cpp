// marovine-seed-member: makes a signed-in member for a profile of the app, for demonstrations and
// screenshots while the app has no sign-in screens. It creates (or signs in) an e-mail account on
// the backend file, verifies its address through the backend's outbox, writes the member document
// with a username, a public ID and a photo, and leaves the session in the profile's folder, so the
// next start of that profile opens on the root screen.
//
//   marovine-seed-member --backend FILE --profile-dir DIR --email E --password P --username NAME
//                        [--public-id ID] [--photo FILE | --photo-url URL]
//
// A --photo is stored in the backend's files, so the app shows it as it shows uploaded photos.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>
#include <cstdio>

#include "backend/accounts.h"
#include "backend/embedded_auth.h"
#include "backend/file_store.h"
#include "backend/sqlite_backend.h"
#include "engine/async.h"
#include "engine/error.h"
#include "platform/auth/auth.h"
#include "platform/store/document_store.h"

namespace {

using namespace mrv;

struct Seed {
  QString backend;
  QString profileDir;
  QString email;
  QString password;
  QString username;
  QString publicId;
  QString photoUrl;
  QString photoFile;
};

// The code of the newest verification link sent to `email`.
QString verificationCode(const QString& backendFile, const QString& email) {
  backend::Accounts accounts(backendFile, {});
  QString code;
  for (const backend::OutboxMessage& message : accounts.outbox()) {
    if (message.channel != QLatin1String("email") || message.recipient != email) continue;
    const qsizetype at = message.body.indexOf(QLatin1String("marovine://"));
    if (at < 0) continue;
    const QUrl link(message.body.mid(at).section(QRegularExpression(QStringLiteral("\\s")), 0, 0));
    const QString found = QUrlQuery(link).queryItemValue(QStringLiteral("oobCode"));
    if (!found.isEmpty()) code = found;
  }
  return code;
}

QCoro::Task<> seed(Seed s) {
  QDir().mkpath(s.profileDir);
  platform::auth::Auth auth(std::make_shared<backend::EmbeddedAuth>(s.backend),
                            QDir(s.profileDir).filePath(QStringLiteral("auth_session")));
  bool exists = false;
  try {
    auto create = auth.createUserWithEmailAndPassword(s.email, s.password);
    co_await std::move(create);
  } catch (const Error& error) {
    if (error.code() != QLatin1String("email-already-in-use")) throw;
    exists = true;
  }
  if (exists) {
    auto signIn = auth.signInWithEmailAndPassword(s.email, s.password);
    co_await std::move(signIn);
  }
  if (!auth.currentUser()->emailVerified) {
    auto send = auth.sendEmailVerification();
    co_await std::move(send);
    auto apply = auth.applyActionCode(verificationCode(s.backend, s.email));
    co_await std::move(apply);
    auto reload = auth.reload();
    co_await std::move(reload);
  }
  const QString uid = auth.currentUser()->uid;
  if (!s.photoFile.isEmpty()) {
    QFile file(s.photoFile);
    if (!file.open(QIODevice::ReadOnly))
      throw Error(QStringLiteral("not-found"), QStringLiteral("cannot read ") + s.photoFile);
    backend::FileStore files(s.backend);
    // The store verifies its callers: the member's own ID token proves the upload is theirs.
    auto token = auth.getIdToken();
    const QString idToken = co_await std::move(token);
    const platform::Caller owner{uid, idToken};
    const QString path = QStringLiteral("users/") + uid + QStringLiteral("/seed_photo.png");
    platform::files::SettableMetadata type;
    type.contentType = QStringLiteral("image/png");
    auto put = files.put(owner, path, file.readAll(), QString(), type);
    co_await std::move(put);
    auto url = files.downloadUrl(owner, path);
    s.photoUrl = co_await std::move(url);
  }
  platform::store::DocumentStore store(std::make_shared<backend::SqliteBackend>(s.backend));
  const platform::store::MapValue member{
      {QStringLiteral("uid"), uid},
      {QStringLiteral("username"), s.username},
      {QStringLiteral("public_id"), s.publicId},
      {QStringLiteral("email"), s.email},
      {QStringLiteral("photos"), platform::store::Value::array({s.photoUrl})},
      {QStringLiteral("gender"), QStringLiteral("secret")}};
  auto write = store.doc(QStringLiteral("users/") + uid).set(member, {.merge = true});
  co_await std::move(write);
  std::printf("%s\n", qPrintable(uid));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Makes a signed-in member for a profile."));
  parser.addHelpOption();
  const auto option = [&](const char* name, const char* about) {
    QCommandLineOption o(QString::fromLatin1(name), QString::fromLatin1(about),
                         QStringLiteral("value"));
    parser.addOption(o);
    return o;
  };
  const auto backendFile = option("backend", "The backend FILE the app runs with.");
  const auto profileDir = option("profile-dir", "The profile's folder (its auth_session).");
  const auto email = option("email", "The account's e-mail address.");
  const auto password = option("password", "The account's password.");
  const auto username = option("username", "The member's name.");
  const auto publicId = option("public-id", "The member's public ID.");
  const auto photoUrl = option("photo-url", "The member's photo.");
  const auto photoFile = option("photo", "A PNG file to store as the member's photo.");
  parser.process(app);
  for (const auto& required : {backendFile, profileDir, email, password, username}) {
    if (parser.value(required).isEmpty()) {
      std::fprintf(stderr, "--%s is needed\n", qPrintable(required.names().first()));
      return 2;
    }
  }
  const Seed s{parser.value(backendFile),
               parser.value(profileDir),
               parser.value(email),
               parser.value(password),
               parser.value(username),
               parser.isSet(publicId) ? parser.value(publicId) : parser.value(username),
               parser.isSet(photoUrl) ? parser.value(photoUrl)
                                      : QStringLiteral("https://files.invalid/photo.jpg"),
               parser.value(photoFile)};
  int status = 0;
  QTimer::singleShot(0, [&] {
    spawn(
        [](Seed seedArgs, int& result) -> QCoro::Task<> {
          try {
            auto run = seed(std::move(seedArgs));
            co_await std::move(run);
          } catch (...) {
            std::fprintf(stderr, "%s\n", qPrintable(describeException(std::current_exception())));
            result = 1;
          }
          QCoreApplication::exit(result);
        }(s, status),
        QStringLiteral("seed member"));
  });
  return app.exec();
}
