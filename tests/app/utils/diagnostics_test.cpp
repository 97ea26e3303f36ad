#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <deque>
#include <stdexcept>

#include "app/look_and_feel_fixture.h"
#include "app/services/diagnostic_feedback.h"
#include "app/utils/diagnostic_clipboard.h"
#include "app/utils/error_diagnostic_report.h"
#include "app/utils/frame_callbacks.h"
#include "app/utils/user_facing_error.h"
#include "support/tasks.h"

namespace mrv {
namespace {

CaughtError cloud(const char* code, const char* message = "boom") {
  return CaughtError::cloudError(QStringLiteral("marovine"), QLatin1String(code),
                                 QString::fromUtf8(message));
}

TEST(ErrorClassificationTest, CategoriesByCodeThenByText) {
  struct Case {
    const char* name;
    CaughtError error;
    const char* key;
    bool permission;
  };
  const Case cases[] = {
      {"absent", CaughtError::absent(), "firebaseErrorGeneric", false},
      {"permission code", cloud("permission-denied"), "firebaseErrorPermission", true},
      {"unavailable", cloud("unavailable"), "firebaseErrorNetwork", false},
      {"deadline", cloud("deadline-exceeded"), "firebaseErrorNetwork", false},
      {"cancelled", cloud("cancelled"), "firebaseErrorNetwork", false},
      {"unauthenticated", cloud("unauthenticated"), "firebaseErrorAuth", false},
      {"token expired", cloud("user-token-expired"), "firebaseErrorAuth", false},
      {"invalid token", cloud("invalid-user-token"), "firebaseErrorAuth", false},
      {"not-found falls to the text rules", cloud("not-found", "no document"),
       "firebaseErrorGeneric", false},
      {"not-found mentioning the network", cloud("not-found", "network lost"),
       "firebaseErrorNetwork", false},
      {"other code with permission text", cloud("aborted", "permission-denied by rules"),
       "firebaseErrorPermission", true},
      {"other error, UNAVAILABLE", CaughtError::other("std::runtime_error", "grpc UNAVAILABLE"),
       "firebaseErrorNetwork", false},
      {"other error, Unavailable is not matched",
       CaughtError::other("std::runtime_error", "Unavailable"), "firebaseErrorGeneric", false},
      {"other error, permission text",
       CaughtError::other("std::runtime_error", "PERMISSION: permission-denied"),
       "firebaseErrorPermission", true},
      {"text rules never give auth", CaughtError::other("std::runtime_error", "unauthenticated"),
       "firebaseErrorGeneric", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(userFacingMessageKey(c.error), QLatin1String(c.key));
    EXPECT_EQ(errorLooksLikePermissionDenied(c.error), c.permission);
  }
  EXPECT_EQ(userFacingMessage(CaughtError::absent()),
            QStringLiteral("Could not load. Please try again or pull to refresh."));
}

TEST(ErrorClassificationTest, ThrownErrorsAreDescribedByTheirKind) {
  const auto store =
      CaughtError::fromException(std::make_exception_ptr(Error(errc::kPermissionDenied, "rules")));
  EXPECT_TRUE(store.cloud);
  EXPECT_EQ(store.code, QStringLiteral("permission-denied"));
  EXPECT_EQ(store.text, QStringLiteral("[marovine/permission-denied] rules"));
  EXPECT_TRUE(
      errorLooksLikePermissionDenied(std::make_exception_ptr(Error(errc::kPermissionDenied, "x"))));

  const auto other =
      CaughtError::fromException(std::make_exception_ptr(std::runtime_error("disk full")));
  EXPECT_FALSE(other.cloud);
  EXPECT_EQ(other.typeName, QStringLiteral("std::runtime_error"));
  EXPECT_EQ(other.text, QStringLiteral("disk full"));

  const auto none = CaughtError::fromException(nullptr);
  EXPECT_FALSE(none.present);
  EXPECT_EQ(none.typeName, QStringLiteral("Null"));
  EXPECT_EQ(none.text, QStringLiteral("null"));
}

TEST(DiagnosticReportTest, MaskedUids) {
  const std::pair<const char*, QString> cases[] = {
      {"abcdefgh", QStringLiteral("abcd…")},
      {"abcdefghi", QStringLiteral("abcd…fghi")},
      {"abc", QStringLiteral("a…")},
      {"", QStringLiteral("…")},
  };
  for (const auto& [uid, masked] : cases)
    EXPECT_EQ(maskUid(QString::fromLatin1(uid)), masked) << uid;
}

TEST(DiagnosticReportTest, TokensAndUrlQueriesAreRedacted) {
  const QString text = QStringLiteral(
      "GET https://files.example.org/u/a.jpg?alt=media&token=abc123#frag failed; Authorization: "
      "Bearer s3cr3t.v4lue "
      "id eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl session_token=XYZ apiKey: \"K-99\"");
  const QString redacted = redactDiagnosticText(text);
  for (const char* secret : {"abc123", "alt=media", "frag", "s3cr3t", "eyJhbGci", "XYZ", "K-99"}) {
    EXPECT_FALSE(redacted.contains(QLatin1String(secret)))
        << secret << " in " << redacted.toStdString();
  }
  EXPECT_TRUE(redacted.contains(QStringLiteral("https://files.example.org/u/a.jpg?<redacted>")));
  EXPECT_TRUE(redacted.contains(QStringLiteral("Bearer <redacted>")));
  EXPECT_TRUE(redacted.contains(QStringLiteral("session_token=<redacted>")));
  EXPECT_EQ(redactDiagnosticText(QStringLiteral("plain words, no secrets")),
            QStringLiteral("plain words, no secrets"));
}

class DiagnosticReportFixture : public test::LookAndFeelTest {
 protected:
  void TearDown() override {
    setDiagnosticContext({});
    LookAndFeelTest::TearDown();
  }
};

TEST_F(DiagnosticReportFixture, AnAbsentErrorSignedOutWithoutPackageInformation) {
  setDiagnosticContext({});
  const QStringList lines =
      buildErrorDiagnosticReport(CaughtError::absent(), std::nullopt).split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 9);  // eight lines, each ended by a line feed
  EXPECT_TRUE(
      QRegularExpression(
          QStringLiteral(R"(^\[MRVN error diagnostic\] \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$)"))
          .match(lines[0])
          .hasMatch())
      << lines[0].toStdString();
  EXPECT_EQ(lines[1], QStringLiteral("context: ErrorReportCard"));
  EXPECT_EQ(lines[2], QStringLiteral("app: (package info unavailable)"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^platform: \w+ debug=(true|false) web=false$)"))
                  .match(lines[3])
                  .hasMatch());
  EXPECT_EQ(lines[4], QStringLiteral("backend: (unavailable)"));
  EXPECT_EQ(lines[5], QStringLiteral("auth: signed_out"));
  EXPECT_EQ(lines[6],
            QStringLiteral("userMessage: Could not load. Please try again or pull to refresh."));
  EXPECT_EQ(lines[7], QStringLiteral("rawError: Null: null"));
  EXPECT_EQ(lines[8], QString());
}

TEST_F(DiagnosticReportFixture, ASignedInPermissionFailureWithALongStackTrace) {
  m_clock.advance(std::chrono::microseconds(123456));  // microseconds beyond the milliseconds show
  setDiagnosticContext(
      {.appVersion = [] { return std::optional<QString>(QStringLiteral("1.4.0+27")); },
       .projectId = [] { return std::optional<QString>(QStringLiteral("marovine-local")); },
       .signedInUid = [] { return std::optional<QString>(QStringLiteral("uid0123456789XYZ")); }});
  QStringList stack;
  for (int i = 1; i <= 30; ++i) stack << QStringLiteral("#%1 frame").arg(i);
  const QString report = buildErrorDiagnosticReport(
      cloud("permission-denied", "read users/x?token=zzz"), stack.join(QLatin1Char('\n')));
  const QStringList lines = report.split(QLatin1Char('\n'));
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral(".123456"))) << lines[0].toStdString();
  EXPECT_EQ(lines[2], QStringLiteral("app: 1.4.0+27"));
  EXPECT_EQ(lines[4], QStringLiteral("backend: marovine-local"));
  EXPECT_EQ(lines[5], QStringLiteral("authUid(masked): uid0…9XYZ"));
  EXPECT_FALSE(report.contains(QStringLiteral("uid0123456789XYZ")));
  EXPECT_EQ(lines[8], QStringLiteral("backendError: service=marovine code=permission-denied "
                                     "message=read users/x?token=<redacted>"));
  EXPECT_EQ(lines[9], QStringLiteral("stackTrace(first 24 lines):"));
  EXPECT_EQ(lines[10], QStringLiteral("#1 frame"));
  EXPECT_EQ(lines[33], QStringLiteral("#24 frame"));
  EXPECT_TRUE(lines[34].startsWith(
      QStringLiteral("hint: permission-denied means the backend's access rules")));
  EXPECT_TRUE(lines[35].startsWith(QStringLiteral("fix: check that the backend file runs under")));
  EXPECT_TRUE(report.endsWith(QStringLiteral("the member is signed in.\n")));
  EXPECT_FALSE(report.contains(QStringLiteral("zzz")));
  EXPECT_FALSE(report.contains(QStringLiteral("irebase"), Qt::CaseInsensitive));
}

// A clipboard that fails a given number of times, and frames drawn by hand.
class ClipboardFixture : public test::LookAndFeelTest {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    setDiagnosticClipboardWriter([this](const QString& text) {
      tries.push_back(m_clock.nowMillis() - FakeClock::kDefaultStartMicros / 1000);
      if (failuresLeft > 0) {
        --failuresLeft;
        throw Error(errc::kUnavailable, QStringLiteral("clipboard busy"));
      }
      written = text;
    });
    setFrameCallbacks(
        {.atNextFrameStart = [this](auto callback) { frameStart.push_back(std::move(callback)); },
         .afterNextDrawnFrame =
             [this](auto callback) { frameEnd.push_back(std::move(callback)); }});
  }
  void TearDown() override {
    setDiagnosticClipboardWriter({});
    setFrameCallbacks({});
    LookAndFeelTest::TearDown();
  }
  void drawFrame() {
    auto starting = std::exchange(frameStart, {});
    for (auto& callback : starting) callback();
    QCoreApplication::processEvents();
    auto ending = std::exchange(frameEnd, {});
    for (auto& callback : ending) callback();
  }
  // Runs a task that waits on the fake clock, moving the clock by `step` until it ends.
  template <class Task>
  void runOnClock(Task task) {
    bool done = false;
    [](Task work, bool& finished) -> QCoro::Task<> {
      co_await std::move(work);
      finished = true;
    }(std::move(task), done);
    for (int i = 0; i < 100 && !done; ++i) m_clock.advance(std::chrono::milliseconds(10));
    ASSERT_TRUE(done);
  }

  int failuresLeft = 0;
  std::vector<qint64> tries;  // milliseconds since the test's start
  QString written;
  std::vector<std::function<void()>> frameStart;
  std::vector<std::function<void()>> frameEnd;
};

TEST_F(ClipboardFixture, TheFirstTrySucceedsAtOnce) {
  test::await(writeDiagnosticToClipboardReliable(QStringLiteral("report")));
  EXPECT_EQ(tries, std::vector<qint64>{0});
  EXPECT_EQ(written, QStringLiteral("report"));
  EXPECT_TRUE(frameStart.empty());
  EXPECT_EQ(m_clock.pendingTimers(), 0);
}

TEST_F(ClipboardFixture, RetriesAfter80And160Milliseconds) {
  failuresLeft = 2;
  runOnClock(writeDiagnosticToClipboardReliable(QStringLiteral("report")));
  EXPECT_EQ(tries, (std::vector<qint64>{0, 80, 240}));
  EXPECT_EQ(written, QStringLiteral("report"));
  EXPECT_TRUE(frameStart.empty());
}

TEST_F(ClipboardFixture,
       AfterThreeFailuresANextFrameTryAndA400MillisecondTryFollowAndTheToastStillShows) {
  failuresLeft = 3;
  runOnClock(publishDiagnosticsForUser(QStringLiteral("pick failed")));
  EXPECT_EQ(tries.size(), 3u);
  EXPECT_TRUE(written.isEmpty());
  EXPECT_TRUE(test::toastTexts().isEmpty());  // the toast waits for a drawn frame

  drawFrame();  // the next-frame try lands; the toast shows after the frame
  EXPECT_EQ(tries.size(), 4u);
  EXPECT_EQ(written, QStringLiteral("pick failed"));
  const QString english = diagnosticToastText(DiagnosticToast::ImagePipeline, QLocale::system());
  EXPECT_EQ(test::toastTexts(), QStringList{english});

  m_clock.advance(std::chrono::milliseconds(400));  // the delayed try runs even so
  EXPECT_EQ(tries.size(), 5u);
}

TEST_F(ClipboardFixture, WithoutAWriterOfItsOwnTheTextLandsOnTheSystemClipboard) {
  setDiagnosticClipboardWriter({});
  test::await(writeDiagnosticToClipboardReliable(QStringLiteral("[MRVN error diagnostic] …")));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("[MRVN error diagnostic] …"));
}

TEST(DiagnosticToastTest, TheDeviceLanguageChoosesTheText) {
  struct Case {
    QLocale device;
    DiagnosticToast kind;
    const char* startsWith;
  };
  const Case cases[] = {
      {QLocale(QStringLiteral("zh_CN")), DiagnosticToast::ErrorReport,
       "错误诊断报告已尝试写入剪贴板"},
      {QLocale(QStringLiteral("zh_Hant_TW")), DiagnosticToast::ImagePipeline, "选图/裁切失败"},
      {QLocale(QStringLiteral("en_US")), DiagnosticToast::ErrorReport,
       "A diagnostic report was copied"},
      {QLocale(QStringLiteral("ja_JP")), DiagnosticToast::ImagePipeline, "Image pick/crop failed."},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(diagnosticToastText(c.kind, c.device).startsWith(QString::fromUtf8(c.startsWith)))
        << c.device.name().toStdString();
  }
}

}  // namespace
}  // namespace mrv
