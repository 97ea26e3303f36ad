#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "support/loopback_server.h"
#include "support/sqlite_files.h"
#include "support/temp_workspace.h"

namespace mrv::host {
namespace {

// The program itself, started as a desktop or a terminal starts it.
TEST(ProgramTest, QtsOwnOptionsAreTakenAndTheProgramsAreChecked) {
  const struct {
    QStringList arguments;
    int exitCode;
    const char* output;
  } cases[] = {
      {{"-platform", "offscreen", "--help"}, 0, "--profile <NAME>"},
      {{"-platform", "offscreen", "--backend", ""}, 2, "--backend needs the name of a file."},
      {{"-platform", "offscreen", "--profile", "../x"}, 2, "The profile name \"../x\""},
  };
  test::TempWorkspace workspace;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), workspace.root());
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(MAROVINE_PROGRAM), c.arguments);
    ASSERT_TRUE(program.waitForFinished(30000));
    const QString output = QString::fromUtf8(program.readAll());
    EXPECT_EQ(program.exitCode(), c.exitCode) << output.toStdString();
    EXPECT_TRUE(output.contains(QString::fromUtf8(c.output))) << output.toStdString();
  }
}

// A backend that can never open is named on standard error, and the program ends before it
// touches the profile; the backend tool says the same.
TEST(ProgramTest, ABackendThatCannotOpenEndsTheProgramSayingWhy) {
  test::TempWorkspace workspace;
  const QString text = workspace.path(QStringLiteral("notes.txt"));
  {
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("Groceries: 牛乳, خبز 🍞\n");
  }
  const struct {
    QString backend;
    const char* says;
  } cases[] = {
      {workspace.root(), "is a folder, not a backend file"},
      {workspace.path(QStringLiteral("gone/backend.sqlite")), "does not exist"},
      {text, "is not a backend file: it is no SQLite database"},
  };
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), workspace.root());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  const QString profiles = workspace.root() + QStringLiteral("/.local/share/Marovine/profiles");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backend.toStdString());
    for (const auto& [program, arguments] :
         {std::pair{QStringLiteral(MAROVINE_PROGRAM), QStringList{"--backend", c.backend}},
          std::pair{QStringLiteral(MAROVINE_BACKEND_TOOL),
                    QStringList{"--backend", c.backend, "serve"}}}) {
      QProcess run;
      run.setProcessEnvironment(env);
      run.start(program, arguments);
      ASSERT_TRUE(run.waitForFinished(30000)) << "still running: " << program.toStdString();
      const QString errors = QString::fromUtf8(run.readAllStandardError());
      EXPECT_EQ(run.exitCode(), 1) << errors.toStdString();
      EXPECT_TRUE(errors.contains(QString::fromUtf8(c.says))) << errors.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(profiles));
    EXPECT_FALSE(QFileInfo::exists(workspace.path(QStringLiteral("gone"))));
  }
  QFile notes(text);
  ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
  EXPECT_EQ(notes.readAll(), QByteArray("Groceries: 牛乳, خبز 🍞\n"));
}

// The program started on a network server, as `home`'s member, with what it wrote so far.
class JoiningProgram {
 public:
  JoiningProgram(const QString& home, const QUrl& server, const QStringList& more = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_program.setProcessEnvironment(env);
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    m_program.start(QStringLiteral(MAROVINE_PROGRAM),
                    QStringList{"--profile", "alice", "--backend", server.toString()} + more);
  }
  ~JoiningProgram() {
    m_program.terminate();
    m_program.waitForFinished(20000);
  }

  // Whether the program wrote `text` while running. A server in the test runs on this test's
  // event loop, so the wait keeps it turning.
  bool waitFor(const QByteArray& text) {
    return QTest::qWaitFor(
               [&] {
                 m_output += m_program.readAll();
                 return m_output.contains(text) || m_program.state() == QProcess::NotRunning;
               },
               60000) &&
           m_output.contains(text);
  }
  const QByteArray& output() const { return m_output; }
  QProcess& process() { return m_program; }

 private:
  QProcess m_program;
  QByteArray m_output;
};

QString writeServerAuthority(const test::TempWorkspace& workspace) {
  const QString authority = workspace.path(QStringLiteral("server.crt"));
  QFile out(authority);
  if (out.open(QIODevice::WriteOnly)) out.write(test::LoopbackServer::pem().certificate);
  return authority;
}

// Joining a server, the program opens no backend file and makes none: not even a damaged file
// where the default backend lives stops it, and that file is left as it was.
TEST(ProgramTest, JoiningAServerOpensNoBackendFile) {
  test::TempWorkspace workspace;
  test::LoopbackServer server(workspace.path(QStringLiteral("server.sqlite")));
  const QString authority = writeServerAuthority(workspace);
  const QString home = workspace.path(QStringLiteral("home"));
  const QString data = home + QStringLiteral("/.local/share/Marovine");
  const QString defaultBackend = data + QStringLiteral("/backend.sqlite");
  const QByteArray notes("Groceries: 牛乳, خبز 🍞\n");
  ASSERT_TRUE(QDir().mkpath(data));
  {
    QFile damaged(defaultBackend);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(notes);
  }
  {
    JoiningProgram program(home, server.url(), {"--backend-ca", authority});
    // Running: the start-up, which reads from the server, has chosen its theme.
    ASSERT_TRUE(program.waitFor("🎯")) << program.output().toStdString();
    program.process().terminate();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return program.process().state() == QProcess::NotRunning; }, 20000))
        << "still running after SIGTERM";
  }
  QFile damaged(defaultBackend);
  ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
  EXPECT_EQ(damaged.readAll(), notes);
  EXPECT_EQ(test::sqliteFilesUnder(home).join(u' ').toStdString(), "");
  EXPECT_EQ(QDir(data).entryList({"backend.sqlite-*"}, QDir::Files).join(u' ').toStdString(), "");
}

// A server that is down when the program starts is no reason not to start: the first screen
// shows, the server is told to be offline, and the program joins it once it comes up on its
// address.
TEST(ProgramTest, AServerThatIsDownAtStartIsJoinedOnceItComesUp) {
  test::TempWorkspace workspace;
  test::LoopbackServer server(workspace.path(QStringLiteral("server.sqlite")));
  server.kill();
  JoiningProgram program(workspace.path(QStringLiteral("home")), server.url(),
                         {"--backend-ca", writeServerAuthority(workspace)});
  ASSERT_TRUE(program.waitFor("🎯")) << program.output().toStdString();
  const QByteArray link = "Backend server " + server.url().toString().toUtf8() + ": ";
  EXPECT_TRUE(program.output().contains(link + "offline")) << program.output().toStdString();
  EXPECT_FALSE(program.output().contains(link + "online")) << program.output().toStdString();

  server.start();
  EXPECT_TRUE(program.waitFor(link + "online")) << program.output().toStdString();
  EXPECT_EQ(program.process().state(), QProcess::Running);
}

// A server whose certificate the program refuses is a setting to fix, not a wait: start-up stops
// and says why.
TEST(ProgramTest, AServerWhoseCertificateIsRefusedStopsTheStartSayingWhy) {
  test::TempWorkspace workspace;
  test::LoopbackServer server(workspace.path(QStringLiteral("server.sqlite")));
  JoiningProgram program(workspace.path(QStringLiteral("home")), server.url());
  EXPECT_TRUE(program.waitFor("The backend cannot be used: the server's certificate is refused"))
      << program.output().toStdString();
  EXPECT_FALSE(program.output().contains("🎯")) << program.output().toStdString();
}

// A desktop session that ends sends SIGTERM: the program quits, also after the application object
// (and so the event loops of the backend's workers) has gone before the backends' owners.
TEST(ProgramTest, ARunningProgramEndsOnTerminate) {
  test::TempWorkspace workspace;
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), workspace.root());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(QStringLiteral(MAROVINE_PROGRAM), {"--backend", workspace.backendFile()});
  QByteArray output;
  // Running: the start-up has chosen its theme.
  while (!output.contains("🎯") && program.waitForReadyRead(30000)) output += program.readAll();
  ASSERT_TRUE(output.contains("🎯")) << output.toStdString();
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(20000)) << "still running after SIGTERM";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
}

}  // namespace
}  // namespace mrv::host
