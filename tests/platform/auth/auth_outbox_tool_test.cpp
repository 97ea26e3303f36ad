/*
 * Runs the backend command-line tool as a separate process on the fixture's backend file and
 * checks what it prints for the outbox. The tool sees just what has reached that file, so the
 * messages are first sent through the client, and the expected codes are read back from the same
 * file by the fixture's helpers.
 */
#include <QProcess>

#include "auth_fixture.h"

namespace mrv::platform::auth::test {
namespace {

QString runTool(const QStringList& arguments, int* exitCode) {
  QProcess tool;
  tool.start(QStringLiteral(MAROVINE_BACKEND_TOOL), arguments);
  // Blocks for at most 20 seconds; the exit code and the complete output exist once the process
  // has ended.
  tool.waitForFinished(20000);
  *exitCode = tool.exitCode();
  return QString::fromUtf8(tool.readAllStandardOutput());
}

using OutboxToolTest = AuthTest;

TEST_F(OutboxToolTest, PrintsTheCodesAndLinksThatWereSent) {
  int exitCode = -1;
  EXPECT_TRUE(
      runTool({QStringLiteral("--backend"), workspace.backendFile(), QStringLiteral("outbox")},
              &exitCode)
          .contains(QStringLiteral("(no messages)")));
  EXPECT_EQ(exitCode, 0);

  auth->setLanguageCode(QStringLiteral("en"));
  requestCode(*auth, QStringLiteral("+15551234567"));
  run(auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                           QStringLiteral("secret-1")));
  run(auth->sendEmailVerification());

  const QString printed = runTool(
      {QStringLiteral("--backend"), workspace.backendFile(), QStringLiteral("outbox")}, &exitCode);
  EXPECT_EQ(exitCode, 0);
  const QStringList lines = printed.trimmed().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 2) << printed.toStdString();
  // Both messages were stamped by the fake clock, which nothing advances here, so they share one
  // exact time.
  EXPECT_EQ(lines[0], QStringLiteral("#1 2026-01-01T00:00:00.000000Z sms to +15551234567 [en] %1 "
                                     "is your Marovine verification code.")
                          .arg(lastSmsCode(QStringLiteral("+15551234567"))))
      << printed.toStdString();
  EXPECT_TRUE(lines[1].startsWith(
      QStringLiteral("#2 2026-01-01T00:00:00.000000Z email to ann@example.com [en] ")));
  EXPECT_TRUE(lines[1].contains(QStringLiteral("mode=verifyEmail&oobCode=") +
                                lastEmailCode(QStringLiteral("ann@example.com"))));
  EXPECT_FALSE(printed.contains(QStringLiteral("secret-1")));
}

}  // namespace
}  // namespace mrv::platform::auth::test
