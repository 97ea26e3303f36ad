/*
 * Runs the backend command-line tools as child processes against SQLite files in the test's
 * workspace, then checks exit codes, printed text and the data left behind. Most tests first write
 * through the fixture's `store` or a direct `SqliteFile`, since the tool opens the same file by
 * path and shares nothing else with the test process. A direct connection used for setup is closed
 * by its scope before the tool starts. Exit codes follow one scheme throughout: 0 for success, 1
 * for a command that could not do its work, 2 for a wrong command line.
 */
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include "backend/access_rules.h"
#include "backend/accounts.h"
#include "backend/database.h"
#include "backend/file_store.h"
#include "backend/jobs/job_lease.h"
#include "backend/sqlite_file.h"
#include "engine/clock.h"
#include "store_fixture.h"

namespace mrv::backend::test {
namespace {

using BackendToolTest = StoreTest;

// Blocks until the child ends or 20 seconds pass, so it suits only commands that finish by
// themselves. Standard output is the return value, and standard error is dropped unless `errors`
// is given. Callers start their code at -1, which none of the expected results equals.
QString runTool(const QStringList& arguments, int* exitCode, QString* errors = nullptr,
                const char* program = MAROVINE_BACKEND_TOOL) {
  QProcess tool;
  tool.start(QString::fromUtf8(program), arguments);
  // Waiting for the end covers the start too, and QProcess buffers both streams meanwhile, so they
  // can be read afterwards.
  tool.waitForFinished(20000);
  *exitCode = tool.exitCode();
  if (errors) *errors = QString::fromUtf8(tool.readAllStandardError());
  return QString::fromUtf8(tool.readAllStandardOutput());
}

// A file that can't be opened gives an empty array, which differs from the digest of an empty
// file, as that still has 32 bytes.
QByteArray digestOf(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

TEST_F(BackendToolTest, PrintsCollectionsAndDocuments) {
  // The zero timestamp is a fixed instant, so the printed form can be compared exactly, down to
  // its six decimals.
  run(store.doc("users/u1").set({{"name", "Ann"}, {"seen", Timestamp{0, 0}}}));
  // Only the message is written, never `rooms/r1` itself: the listing below has to report the
  // parent as absent and still show what lies under it.
  run(store.doc("rooms/r1/messages/m1").set({{"content", "hi"}}));
  int code = -1;
  const QString all = runTool(
      {QStringLiteral("--backend"), workspace.backendFile(), QStringLiteral("docs")}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(all.contains(QStringLiteral("users (1 document)"))) << all.toStdString();
  EXPECT_TRUE(all.contains(
      QStringLiteral("u1 {\"name\": \"Ann\", \"seen\": Timestamp(1970-01-01T00:00:00.000000Z)}")))
      << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral("rooms/r1/messages (1 document)")));

  const QString room = runTool({QStringLiteral("--backend"), workspace.backendFile(),
                                QStringLiteral("docs"), QStringLiteral("rooms/r1")},
                               &code);
  EXPECT_TRUE(room.contains(QStringLiteral("rooms/r1 (no such document)")));
  EXPECT_TRUE(room.contains(QStringLiteral("m1 {\"content\": \"hi\"}")));

  // A path with no file behind it is a failure of the command (1), not of its usage (2).
  runTool({QStringLiteral("--backend"), workspace.path(QStringLiteral("missing.sqlite")),
           QStringLiteral("docs")},
          &code);
  EXPECT_EQ(code, 1);
}

// Reading never writes: not to an empty file, nor to a database that is no backend.
TEST_F(BackendToolTest, ReadCommandsLeaveEveryFileAsItWas) {
  const QString empty = workspace.path(QStringLiteral("empty.sqlite"));
  // Opening for writing creates the file with zero bytes, and the temporary QFile closes it again
  // at the end of the statement.
  QFile(empty).open(QIODevice::WriteOnly);
  const QString foreign = workspace.path(QStringLiteral("foreign.sqlite"));
  {
    // A valid SQLite database with a table of its own, closed by the scope so that its bytes are
    // settled before the digest is taken.
    SqliteFile other(foreign);
    other.exec("CREATE TABLE notes(text TEXT)");
  }
  const QList<QStringList> commands = {{QStringLiteral("docs")},
                                       {QStringLiteral("docs"), QStringLiteral("users")},
                                       {QStringLiteral("outbox")},
                                       {QStringLiteral("config")},
                                       {QStringLiteral("check")}};
  for (const QString& file : {empty, foreign}) {
    // Taken once per file, ahead of all five commands, so a change made by one command also shows
    // in the checks after it.
    const QByteArray before = digestOf(file);
    for (const QStringList& command : commands) {
      int code = -1;
      runTool(QStringList{QStringLiteral("--backend"), file} + command, &code);
      // The exit code is left unchecked in this loop; only the effect on the file counts. For the
      // log, QFileInfo reports size 0 when the file doesn't exist, so a missing log passes as well
      // as an empty one.
      EXPECT_EQ(digestOf(file), before)
          << file.toStdString() << " " << command.join(' ').toStdString();
      // Reading a file in WAL mode may make its (empty) log, never fill it.
      EXPECT_LE(QFileInfo(file + "-wal").size(), 0) << command.join(' ').toStdString();
    }
  }
  int code = -1;
  QString errors;
  runTool({QStringLiteral("--backend"), foreign, QStringLiteral("docs")}, &code, &errors);
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(errors.contains(QStringLiteral("not a backend file"))) << errors.toStdString();
}

TEST_F(BackendToolTest, UsageErrorsSayWhatIsWrong) {
  // Each pair holds the arguments that follow a valid `--backend` option and the reason expected
  // for them, so the complaint can only concern the command part.
  const QList<std::pair<QStringList, QString>> cases = {
      {{}, QStringLiteral("no command given")},
      {{QStringLiteral("doc")}, QStringLiteral("unknown command \"doc\"")},
      {{QStringLiteral("docs"), QStringLiteral("a"), QStringLiteral("b")},
       QStringLiteral("docs takes at most one PATH")},
      {{QStringLiteral("outbox"), QStringLiteral("x")},
       QStringLiteral("outbox takes no arguments")},
      {{QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("k")},
       QStringLiteral("config set takes a KEY and a VALUE")},
      {{QStringLiteral("config"), QStringLiteral("drop")},
       QStringLiteral("config takes \"set KEY VALUE\" or \"unset KEY\", not \"drop\"")},
  };
  for (const auto& [arguments, reason] : cases) {
    int code = -1;
    QString errors;
    runTool(QStringList{QStringLiteral("--backend"), workspace.backendFile()} + arguments, &code,
            &errors);
    EXPECT_EQ(code, 2) << reason.toStdString();
    // Only the start is compared, which leaves the tool free to print more after the reason.
    EXPECT_TRUE(errors.startsWith(QStringLiteral("marovine-backend: ") + reason))
        << errors.toStdString();
  }
}

TEST_F(BackendToolTest, AMessageOfSeveralLinesIsIndentedUnderItsHeader) {
  {
    SqliteFile db(workspace.backendFile());
    // The schema has to be there before the insert, which goes straight into the outbox table
    // instead of through an account operation.
    Accounts::setUpSchema(db);
    db.prepare(
          "INSERT INTO auth_outbox(created_at, channel, recipient, language, body) "
          "VALUES(0, 'email', 'ann@example.com', 'en', ?1)")
        .bind(1, QStringLiteral("Hello Ann,\nfollow this link:\nhttps://example.com/x"))
        .run();
  }
  int code = -1;
  const QStringList lines =
      runTool({QStringLiteral("--backend"), workspace.backendFile(), QStringLiteral("outbox")},
              &code)
          .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  EXPECT_EQ(code, 0);
  // An assertion, because the lines are indexed next. The body's three lines give three lines of
  // output: the first shares the header's line, the other two are indented by four spaces.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("#1 "))) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Hello Ann,")));
  EXPECT_EQ(lines[1], QStringLiteral("    follow this link:"));
  EXPECT_EQ(lines[2], QStringLiteral("    https://example.com/x"));
}

TEST_F(BackendToolTest, CheckRunsTheIntegrityCheck) {
  run(store.doc("users/u1").set({{"name", "Ann"}}));
  int code = -1;
  EXPECT_EQ(runTool({QStringLiteral("--backend"), workspace.backendFile(), QStringLiteral("check")},
                    &code)
                .trimmed(),
            QStringLiteral("ok"));
  EXPECT_EQ(code, 0);

  // A page of the index of documents overwritten: SQLite finds it.
  const QString damaged = workspace.path(QStringLiteral("damaged.sqlite"));
  {
    SqliteFile db(damaged);
    db.exec("PRAGMA wal_checkpoint; CREATE TABLE t(k TEXT PRIMARY KEY, v TEXT)");
    // The text primary key gives the table a separate index, and 2000 rows spread both over many
    // pages, so the file is far longer than the three pages counted back below.
    for (int i = 0; i < 2000; ++i) {
      db.prepare("INSERT INTO t VALUES(?1, ?2)")
          .bind(1, QStringLiteral("key%1").arg(i))
          .bind(2, QString(40, QLatin1Char('v')))
          .run();
    }
    // Moves everything from the log into the main file and empties the log. Otherwise a newer copy
    // of a page in the log could hide the bytes overwritten below.
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  QFile file(damaged);
  // ReadWrite keeps the contents; WriteOnly alone would truncate the file.
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // With pages of 4096 bytes this is the start of the third page from the end: in a file of 50
  // pages, page 48 is overwritten and 49 and 50 stay intact. The header on the first page isn't
  // touched.
  file.seek(file.size() - 3 * 4096);
  file.write(QByteArray(4096, '\x5a'));
  file.close();
  runTool({QStringLiteral("--backend"), damaged, QStringLiteral("check")}, &code);
  EXPECT_EQ(code, 1);
}

// `serve` runs the jobs on a machine where no app does, and gives their lease up when stopped.
TEST_F(BackendToolTest, ServeRunsTheJobsUntilStopped) {
  // 7'200'000'000 microseconds are 7200 seconds. With a duration of 3600 seconds the activity
  // ended an hour ago, so it is due to be finished at once.
  const qint64 twoHoursAgo = clock().nowMicros() - 7'200'000'000;
  run(store.doc("activities/a1")
          .set({{"uid", "ann"},
                {"state", "scheduled"},
                {"started_at", Timestamp::fromMicros(twoHoursAgo)},
                {"duration", 3600}}));
  // Started directly, not through `runTool`, which would wait for an end that comes only with the
  // `terminate` below.
  QProcess serve;
  serve.start(QStringLiteral(MAROVINE_BACKEND_TOOL),
              {QStringLiteral("--backend"), workspace.backendFile(), QStringLiteral("serve")});
  ASSERT_TRUE(serve.waitForReadyRead(20000));
  EXPECT_TRUE(serve.readLine().startsWith("serving the backend jobs of "));

  Database db(workspace.backendFile());
  EXPECT_TRUE(waitFor(
      [&] {
        // Read afresh on every call, because the change is made by the other process and reaches
        // this one only through the file.
        return db.get(QStringLiteral("activities/a1")).data.value(QStringLiteral("state")) ==
               Value("finished");
      },
      20000));
  serve.terminate();
  ASSERT_TRUE(serve.waitForFinished(20000));
  // A process killed by the signal would count as crashed, so a normal exit with code 0 shows that
  // the tool handled the request to stop and shut down in order.
  EXPECT_EQ(serve.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(serve.exitCode(), 0);
  SqliteFile file(workspace.backendFile());
  EXPECT_FALSE(JobLease::holder(file).has_value());
}

// The seeding tool's --photo is stored as the app's own upload stores a member's photo: in the
// member's folder of the file storage, checked by the storage's rules as the member, and served
// at the download URL the member document names.
TEST_F(BackendToolTest, TheSeedingToolStoresTheMembersPhoto) {
  const QString photoFile = workspace.path(QStringLiteral("avatar.png"));
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(photoFile));
  QFile photo(photoFile);
  ASSERT_TRUE(photo.open(QIODevice::ReadOnly));
  // The encoded file is read back, not the picture, since the download has to match it byte for
  // byte.
  const QByteArray bytes = photo.readAll();

  // Returns the uid the tool prints. The exit code is checked with EXPECT because googletest's
  // ASSERT macros can't be used in a function that returns a value; the loop below stops on an
  // empty uid instead.
  const auto seed = [&](const QString& email) {
    int code = -1;
    QString errors;
    const QString uid =
        runTool(
            {QStringLiteral("--backend"), workspace.backendFile(), QStringLiteral("--profile-dir"),
             workspace.path(QStringLiteral("profile")), QStringLiteral("--email"), email,
             QStringLiteral("--password"), QStringLiteral("secret-1"), QStringLiteral("--username"),
             QStringLiteral("Ann Lee"), QStringLiteral("--photo"), photoFile},
            &code, &errors, MAROVINE_SEED_MEMBER_TOOL)
            .trimmed();
    EXPECT_EQ(code, 0) << errors.toStdString();
    return uid;
  };
  // A new account, then the same one again (signed in, its photo replaced).
  for (const QString& uid :
       {seed(QStringLiteral("ann@example.com")), seed(QStringLiteral("ann@example.com"))}) {
    // The braced list is evaluated in full, in order, before the first pass, so both seedings are
    // done by now.
    ASSERT_FALSE(uid.isEmpty());
    const auto member = run(store.doc("users/" + uid).get());
    ASSERT_TRUE(member.exists());
    const QString url = member.get("photos")->toArray().value(0).toString();
    FileStore files(workspace.backendFile());
    // A URL the storage doesn't recognise becomes an empty path, which fails the prefix check
    // instead of dereferencing an empty optional.
    EXPECT_TRUE(files.pathOfUrl(QUrl(url)).value_or(QString()).startsWith("users/" + uid + "/"))
        << url.toStdString();
    const auto download = files.downloadServer()->fetch(QUrl(url));
    // Must stop the test on failure, as the body is dereferenced next.
    ASSERT_EQ(download.status, 200) << url.toStdString();
    EXPECT_EQ(download.body->readAll(), bytes);
    EXPECT_EQ(download.contentType, QStringLiteral("image/png"));
  }
}

// The README's walk has Alice verified by hand: the tool records it as the verification step
// would, so that the rules then let her keep the mark through her own profile edits.
TEST_F(BackendToolTest, VerifyFaceMarksTheMemberVerifiedAgainstTheCoverPhoto) {
  const platform::Caller alice = enrolMember(workspace.backendFile(), QStringLiteral("alice"));
  const platform::Caller bare = enrolMember(workspace.backendFile(), QStringLiteral("bare"));
  const QString cover = QStringLiteral("https://files.marovine.localhost/alice/封面.jpg");
  // The cover is the first photo. One verified image is there beforehand, so the result shows
  // whether the tool adds to the list or replaces it.
  run(store.doc("users/" + alice.uid)
          .set({{"uid", alice.uid},
                {"username", "Alice 🌸"},
                {"photos", Value::array({cover, "https://files.marovine.localhost/alice/2.jpg"})},
                {"verified_images", Value::array({"https://files.marovine.localhost/old.jpg"})}}));
  run(store.doc("users/" + bare.uid).set({{"uid", bare.uid}, {"username", "Bare"}}));

  // The rows run in order and depend on it: the last repeats a verification already made by the
  // row before. That row finds Alice by her address despite a leading space and capitals.
  const struct {
    QString member;
    int code;
    QString says;  // on standard output for 0, else on standard error
  } cases[] = {
      {QStringLiteral("nobody"), 1, QStringLiteral("no member \"nobody\"")},
      {QStringLiteral("nobody@example.com"), 1, QStringLiteral("no member")},
      {bare.uid, 1, QStringLiteral("has no cover photo")},
      {QStringLiteral(" Alice@Example.com"), 0, alice.uid + QStringLiteral(" is face-verified")},
      {alice.uid, 0, alice.uid + QStringLiteral(" is face-verified")},  // again: no change
  };
  for (const auto& c : cases) {
    int code = -1;
    QString errors;
    const QString output = runTool({QStringLiteral("--backend"), workspace.backendFile(),
                                    QStringLiteral("verify-face"), c.member},
                                   &code, &errors);
    EXPECT_EQ(code, c.code) << c.member.toStdString();
    EXPECT_TRUE((c.code == 0 ? output : errors).contains(c.says))
        << c.member.toStdString() << ": " << (output + errors).toStdString();
  }
  // The refused attempt must leave no trace, not even a mark set to false.
  EXPECT_FALSE(run(store.doc("users/" + bare.uid).get()).data().contains("is_verified"));
  const MapValue verified = run(store.doc("users/" + alice.uid).get()).data();
  EXPECT_EQ(verified.value("is_verified"), Value(true));
  // After two successful runs the cover stands in the list once, behind the older image: two
  // entries, not three.
  EXPECT_EQ(verified.value("verified_images"),
            Value::array({"https://files.marovine.localhost/old.jpg", cover}));

  // Alice's own edits keep the mark, under the backend's rules.
  DocumentStore asAlice(std::make_shared<SqliteBackend>(
      workspace.backendFile(), std::make_shared<platform::FixedCallerIdentity>(alice),
      AccessRules::builtIn()));
  // Changes the username only, so the mark and the images it rests on stay as the tool wrote them.
  run(asAlice.doc("users/" + alice.uid).update({{"username", "Alice ✅"}}));
  EXPECT_EQ(run(store.doc("users/" + alice.uid).get()).data().value("is_verified"), Value(true));
}

}  // namespace
}  // namespace mrv::backend::test
