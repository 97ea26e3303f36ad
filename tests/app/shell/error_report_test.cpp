/*
 * Checks how an error becomes a report: errorStringForLog picks the text, and recordFlutterError
 * writes the framed report to the console, stores it in the preferences and passes it to the crash
 * reporter. The fixture registers in-memory preferences and a recording crash reporter as
 * plug-ins, and fixes the clock so that the timestamp can be compared exactly. Failures are then
 * switched on output by output, and finally the plug-ins are removed, to show that one broken
 * output does not stop the others. The slicing of long console text is tested separately, without
 * the fixture.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <memory>
#include <stdexcept>

#include "app/look_and_feel_fixture.h"
#include "app/shell/error_report.h"
#include "engine/error.h"
#include "engine/fake_clock.h"
#include "engine/plugin_registry.h"
#include "platform/crash/crash_reporter.h"
#include "support/log_capture.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv {
namespace {

// Has an empty text of its own, which forces the fall-back to the type name.
struct SilentError : std::exception {
  const char* what() const noexcept override { return ""; }
};

// Keeps the reports in memory in place of recording them. The using-declarations matter:
// overriding one recordError would otherwise hide the base class's other overloads from callers of
// this type.
class RecordingCrashReporter : public platform::crash::CrashReporter {
 public:
  using CrashReporter::CrashReporter;
  using CrashReporter::recordError;
  QCoro::Task<> recordError(QString type, QString message, QString stack, QString,
                            bool fatal) override {
    // Thrown before anything is appended, so a failed call leaves no record. As this is a
    // coroutine, the error reaches the caller when it awaits the task.
    if (fail) throw Error(QStringLiteral("unavailable"), QStringLiteral("disk full"));
    records.append({type, message, stack, fatal});
    co_return;
  }
  struct Record {
    QString type, message, stack;
    bool fatal;
  };
  QList<Record> records;
  bool fail = false;
};

class ErrorReportTest : public ::testing::Test {
 protected:
  ErrorReportTest() : clockOverride(fakeClock) {
    PluginRegistry::instance().clear();
    PluginRegistry::instance()
        .registrar(QStringLiteral("preferences"))
        .provide<platform::Preferences>(prefs);
    PluginRegistry::instance()
        .registrar(QStringLiteral("crash_reports"))
        .provide<platform::crash::CrashReporter>(crash);
  }
  // The registry is shared by the whole process, so the plug-ins of this test must not remain for
  // the next one.
  ~ErrorReportTest() override { PluginRegistry::instance().clear(); }

  // 2026-12-16 09:30:05.123456 local time.
  static qint64 reportTime() {
    // Qt gives milliseconds and the fake clock takes microseconds: .123 seconds times 1000 plus
    // 456 ends in .123456. Building it from local time keeps the expected text the same in
    // whatever time zone the test runs.
    return QDateTime(QDate(2026, 12, 16), QTime(9, 30, 5, 123), Qt::LocalTime).toMSecsSinceEpoch() *
               1000 +
           456;
  }

  test::TempWorkspace workspace;
  // Members are built in the order of declaration: the clock must exist before the override that
  // the constructor points at it, and the workspace before the crash reporter that uses its
  // directory.
  FakeClock fakeClock{reportTime()};
  ClockOverride clockOverride;
  std::shared_ptr<test::MemoryPreferences> prefs = std::make_shared<test::MemoryPreferences>();
  std::shared_ptr<RecordingCrashReporter> crash =
      std::make_shared<RecordingCrashReporter>(workspace.profileDir());
};

TEST_F(ErrorReportTest, TheErrorTextPrefersTheToolkitsDescriptionThenTheErrorsOwnThenItsTypeName) {
  const ToolkitErrorDetails described{QStringLiteral("Binding loop in Foo.qml"), {}};
  const ToolkitErrorDetails blank{QString(), {}};
  // The rows go down the order of preference: a toolkit description wins, a blank one falls
  // through to the error's own text, and an empty text falls through to the type name. The last
  // row throws a plain int, which has no text at all, so the type name has to come from the
  // exception pointer itself.
  const struct {
    const char* name;
    std::exception_ptr error;
    const ToolkitErrorDetails* details;
    QString expected;
  } cases[] = {
      {"details win", std::make_exception_ptr(std::runtime_error("boom")), &described,
       QStringLiteral("Binding loop in Foo.qml")},
      {"blank details", std::make_exception_ptr(std::runtime_error("boom")), &blank,
       QStringLiteral("boom")},
      {"own text", std::make_exception_ptr(std::runtime_error("boom")), nullptr,
       QStringLiteral("boom")},
      {"app error",
       std::make_exception_ptr(Error(QStringLiteral("not-found"), QStringLiteral("no room"))),
       nullptr, QStringLiteral("[not-found] no room")},
      {"empty text", std::make_exception_ptr(SilentError()), nullptr,
       QStringLiteral("mrv::(anonymous namespace)::SilentError (empty toString)")},
      {"empty app error", std::make_exception_ptr(Error(QStringLiteral("x"), QString())), nullptr,
       QStringLiteral("mrv::Error (empty toString)")},
      {"not an exception class", std::make_exception_ptr(42), nullptr,
       QStringLiteral("int (empty toString)")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorStringForLog(c.error, c.details), c.expected) << c.name;
  }
}

TEST_F(ErrorReportTest, TheSinkFramesTheReportInSlicesStoresItAndReportsAFatalError) {
  // Long enough to push the framed report past one console line of 800 characters, yet not past
  // two.
  const QString longText(900, u'x');
  test::LogCapture log;
  test::await(
      recordFlutterError(std::make_exception_ptr(std::runtime_error(longText.toStdString())),
                         QStringLiteral("runZonedGuarded"), QStringLiteral("#0 main")));

  const QString report = QStringLiteral(
                             "timestamp: 2026-12-16T09:30:05.123456\nsource: "
                             "runZonedGuarded\nerror: %1\nstack:\n#0 main\n")
                             .arg(longText);
  // The stored report is the bare text; the START and END markers belong to the console output.
  EXPECT_EQ(prefs->getString(QStringLiteral("last_flutter_error")), report);
  const QString framed = QStringLiteral("LAST_FLUTTER_ERROR_START\n") + report +
                         QStringLiteral("\nLAST_FLUTTER_ERROR_END");
  ASSERT_EQ(log.lines().size(), 2);  // over 800 characters: two console lines, in order
  // The framed text has 1033 characters: 25 for the opening marker, 985 for the report and 23 for
  // the closing one. That gives lines of 800 and 233, and joining them with nothing between proves
  // that the cut neither loses nor adds a character.
  EXPECT_EQ(log.lines()[0].size(), 800);
  EXPECT_EQ(log.lines().join(QString()), framed);
  // The blank line before the closing marker arises because the report ends with a line break and
  // the marker brings its own.
  EXPECT_TRUE(framed.endsWith(QStringLiteral("#0 main\n\nLAST_FLUTTER_ERROR_END")));

  ASSERT_EQ(crash->records.size(), 1);
  EXPECT_TRUE(crash->records[0].fatal);
  EXPECT_EQ(crash->records[0].stack, QStringLiteral("#0 main"));
}

TEST_F(ErrorReportTest, AToolkitErrorIsRecordedAsNonFatalAndALaterReportReplacesTheEarlierOne) {
  test::await(recordFlutterError(std::make_exception_ptr(std::runtime_error("first")),
                                 QStringLiteral("runZonedGuarded")));
  // The error's own text is "raw", but the toolkit's description is given too, and it must win
  // both in the stored report and in the crash record.
  test::await(recordFlutterError(
      std::make_exception_ptr(Error(QStringLiteral("qml"), QStringLiteral("raw"))),
      QStringLiteral("FlutterError"), QStringLiteral("App.qml:3"),
      ToolkitErrorDetails{QStringLiteral("App.qml:3: TypeError"), QStringLiteral("App.qml:3")}));
  const QString stored = prefs->getString(QStringLiteral("last_flutter_error")).value_or(QString());
  EXPECT_TRUE(
      stored.contains(QStringLiteral("source: FlutterError\nerror: App.qml:3: TypeError\n")))
      << stored.toStdString();
  // The preferences hold just the latest report under their single key, while the crash reporter
  // has received both.
  ASSERT_EQ(crash->records.size(), 2);
  EXPECT_FALSE(crash->records[1].fatal);
  EXPECT_EQ(crash->records[1].message, QStringLiteral("App.qml:3: TypeError"));
}

TEST_F(ErrorReportTest, EachOutputFailsOnItsOwnAndTheSinkNeverThrows) {
  // Both outputs are broken at once, so the second failure line can appear only if the sink went
  // on after the first.
  prefs->failWrites = true;
  crash->fail = true;
  test::LogCapture log;
  EXPECT_NO_THROW(test::await(recordFlutterError(
      std::make_exception_ptr(std::runtime_error("boom")), QStringLiteral("PlatformDispatcher"))));
  // The console comes first, so the report can still be read there when neither of the other
  // outputs works.
  EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("LAST_FLUTTER_ERROR_START")));
  EXPECT_TRUE(log.contains(QStringLiteral("Failed to persist last_flutter_error: ")));
  EXPECT_TRUE(log.contains(
      QStringLiteral("Failed to record the error in the crash report: [unavailable] disk full")));

  // Without the plug-ins at all.
  PluginRegistry::instance().clear();
  // Drops the lines of the first round, so the check below sees just what the sink writes without
  // plug-ins.
  log.clear();
  EXPECT_NO_THROW(test::await(recordFlutterError(
      std::make_exception_ptr(std::runtime_error("boom")), QStringLiteral("runZonedGuarded"))));
  // A plug-in that is not registered shows up as an "unimplemented" error, which the sink reports
  // like a failed write.
  EXPECT_TRUE(
      log.contains(QStringLiteral("Failed to persist last_flutter_error: [unimplemented]")));
}

TEST(ConsoleSlicesTest, SlicesAreAtMostTheLengthAndKeepEveryCharacterInOrder) {
  EXPECT_TRUE(consoleSlices(QString()).isEmpty());
  // A text of exactly the limit stays in one piece, with no empty slice after it.
  EXPECT_EQ(consoleSlices(QString(800, u'a')).size(), 1);
  // 1601 characters, one more than two full slices, so the last slice holds the single "c".
  const QString text = QString(800, u'a') + QString(800, u'b') + QStringLiteral("c");
  const QStringList slices = consoleSlices(text);
  ASSERT_EQ(slices.size(), 3);
  EXPECT_EQ(slices[0], QString(800, u'a'));
  EXPECT_EQ(slices[2], QStringLiteral("c"));
}

}  // namespace
}  // namespace mrv
