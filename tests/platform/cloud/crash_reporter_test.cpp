/*
 * Writes crash records through the reporter and reads the report file back as JSON, one object per
 * line. The user identifier, custom keys and log lines are state of the reporter object, copied
 * into a record when it is made, while the file belongs to the profile and is shared by later
 * reporters. Failure to write is reported to the caller through the task.
 */
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cloud_fixture.h"
#include "platform/crash/crash_reporter.h"

namespace mrv::backend::test {
namespace {

using platform::crash::CrashReporter;

constexpr auto kMember = "member0000000000000000000001";

// Gives the file's records in the order they were written, or an empty list if it cannot be
// opened. Splitting at line breaks works because JSON escapes a break inside a message; the empty
// piece after the last one is skipped.
QList<QJsonObject> records(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QList<QJsonObject> out;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (!line.isEmpty()) out.append(QJsonDocument::fromJson(line).object());
  }
  return out;
}

using CrashReporterTest = CloudTest;

TEST_F(CrashReporterTest, RecordsAreAppendedOneJsonLineEach) {
  CrashReporter reporter(workspace.profileDir());
  reporter.setUserIdentifier(QLatin1String(kMember));
  reporter.setCustomKey(QStringLiteral("apple_signin_fail"), QStringLiteral("no_idtoken_no_code"));
  reporter.setCustomKey(QStringLiteral("slot"), 3);
  for (int i = 0; i < CrashReporter::kMaxLogLines + 2; ++i)
    reporter.log(QStringLiteral("[map_embed] line %1").arg(i));
  run(reporter.recordError(std::make_exception_ptr(Error(QStringLiteral("not-found"),
                                                         QStringLiteral("gone\nnext line"))),
                           QStringLiteral("#0 main"), QStringLiteral("openMapBottomSheet")));
  // Changed between two records: the first must still say 3 and the second 4.
  reporter.setCustomKey(QStringLiteral("slot"), 4);
  run(reporter.recordError(QStringLiteral("StateError"), QStringLiteral("boom"), {}, {}, true));

  // A second reporter of the same profile (the next run) appends.
  run(CrashReporter(workspace.profileDir())
          .recordError(QStringLiteral("X"), QStringLiteral("later"), {}));

  const auto lines = records(reporter.reportFile());
  // Asserted, since the indexes below would otherwise run past the end. The line break in the
  // first message must not have made a fourth record.
  ASSERT_EQ(lines.size(), 3);
  const QJsonObject& first = lines[0];
  EXPECT_FALSE(first.value("fatal").toBool());
  EXPECT_EQ(first.value("message").toString(), QStringLiteral("gone\nnext line"));
  EXPECT_EQ(first.value("reason").toString(), QStringLiteral("openMapBottomSheet"));
  EXPECT_EQ(first.value("user_id").toString(), QLatin1String(kMember));
  EXPECT_EQ(first.value("time").toString(), QStringLiteral("2026-01-01T00:00:00.000Z"));
  EXPECT_EQ(first.value("keys").toObject().value("slot").toInt(), 3);
  EXPECT_EQ(first.value("keys").toObject().value("apple_signin_fail").toString(),
            QStringLiteral("no_idtoken_no_code"));
  const QJsonArray logs = first.value("logs").toArray();
  ASSERT_EQ(logs.size(), CrashReporter::kMaxLogLines);
  EXPECT_EQ(logs.last().toString(),
            QStringLiteral("[map_embed] line %1").arg(CrashReporter::kMaxLogLines + 1));

  EXPECT_TRUE(lines[1].value("fatal").toBool());
  EXPECT_EQ(lines[1].value("type").toString(), QStringLiteral("StateError"));
  EXPECT_EQ(lines[1].value("keys").toObject().value("slot").toInt(), 4);
  EXPECT_EQ(lines[2].value("message").toString(), QStringLiteral("later"));
  // The second reporter was given no identifier, and it does not take over the one of the reporter
  // before it.
  EXPECT_EQ(lines[2].value("user_id").toString(), QString());
}

TEST_F(CrashReporterTest, AnUnwritableFileFailsTheRecord) {
  // The profile "folder" is a file: nothing can be written under it.
  QFile blocker(workspace.path(QStringLiteral("blocked")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  CrashReporter reporter(workspace.path(QStringLiteral("blocked")));
  EXPECT_EQ(errorOf(reporter.recordError(QStringLiteral("X"), QStringLiteral("y"), {})),
            QStringLiteral("unavailable"));
}

}  // namespace
}  // namespace mrv::backend::test
