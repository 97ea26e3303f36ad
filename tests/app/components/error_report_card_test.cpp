/*
 * Drives the error card through a real QML scene and watches its side effects: a crash record, a
 * clipboard copy and a toast. The crash reporter and the clipboard writer are replaced by
 * recorders, and frame callbacks run on the spot, so the effects can be checked right after the
 * card is loaded or a property is set. Whether a permission failure is shown depends on the
 * signed-in uid in the diagnostic context. The card state remembers the last report beyond the
 * life of one card, so it has to be forgotten before each case.
 */
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include "app/components/error_report_card_state.h"
#include "app/look_and_feel_fixture.h"
#include "app/utils/diagnostic_clipboard.h"
#include "app/utils/error_diagnostic_report.h"
#include "app/utils/frame_callbacks.h"
#include "engine/plugin_registry.h"
#include "platform/crash/crash_reporter.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

// Stands in for the platform's crash reporter and keeps only the description and the number of
// fatal reports. The empty string goes to the base constructor.
class RecordingCrashReporter : public platform::crash::CrashReporter {
 public:
  RecordingCrashReporter() : CrashReporter(QString()) {}
  // The body has no suspension point before its end, so the record is there as soon as the
  // coroutine has run. The co_return is what makes this function a coroutine although it awaits
  // nothing.
  QCoro::Task<> recordError(QString, QString description, QString, QString, bool fatal) override {
    records << description;
    fatalCount += fatal ? 1 : 0;
    co_return;
  }
  QStringList records;
  int fatalCount = 0;
};

class ErrorReportCardTest : public test::LookAndFeelTest {
 protected:
  // The registry and the last report outlive a single test, so both are emptied before the
  // recorders go in. This must be done before a card is loaded, since a card reports while it
  // loads.
  void SetUp() override {
    LookAndFeelTest::SetUp();
    ErrorReportCardState::forgetLastReport();
    PluginRegistry::instance().clear();
    PluginRegistry::instance()
        .registrar(QStringLiteral("crash"))
        .provide<platform::crash::CrashReporter>(crash);
    setDiagnosticClipboardWriter([this](const QString& text) { copies << text; });
    // Frames are drawn at once.
    setFrameCallbacks({.atNextFrameStart = [](auto callback) { callback(); },
                       .afterNextDrawnFrame = [](auto callback) { callback(); }});
  }
  // The harness goes first, while the writer, the callbacks and the registry its card uses are
  // still in place. The clipboard writer captures this fixture, so it has to be cleared before the
  // fixture is destroyed.
  void TearDown() override {
    harness.reset();
    setDiagnosticClipboardWriter({});
    setFrameCallbacks({});
    setDiagnosticContext({});
    PluginRegistry::instance().clear();
    LookAndFeelTest::TearDown();
  }
  // The uid is copied into the closure, which outlives this call. Setting the context also updates
  // a card that is already on screen, so this can be called before or after showCard.
  static void signIn(const char* uid) {
    const QString id = QLatin1String(uid);
    setDiagnosticContext({.signedInUid = [id] { return std::optional<QString>(id); }});
  }
  // Replaces any earlier card with a new one in a fresh engine, which is how one test shows the
  // same failure twice. The context properties are set before the QML is loaded because the card's
  // bindings read them during loading. The returned item belongs to the harness and is gone at the
  // next call.
  QQuickItem* showCard(const CaughtError& error, const QString& stack = {}, bool compact = false) {
    harness.reset();
    harness = std::make_unique<test::QmlHarness>(QSize(400, 700));
    harness->engine().rootContext()->setContextProperty(QStringLiteral("testError"),
                                                        QVariant::fromValue(error));
    harness->engine().rootContext()->setContextProperty(QStringLiteral("testStack"), stack);
    harness->engine().rootContext()->setContextProperty(QStringLiteral("testCompact"), compact);
    EXPECT_TRUE(harness->loadData(R"(
import QtQuick
import Marovine
Item {
    ErrorReportCard { objectName: "card"; error: testError; stackTrace: testStack; compact: testCompact }
})")) << harness->errors().toStdString();
    return test::findItem(harness->root(), QStringLiteral("card"));
  }
  QString shownMessage() {
    return test::findItem(harness->root(), QStringLiteral("errorReportMessage"))
        ->property("text")
        .toString();
  }

  std::shared_ptr<RecordingCrashReporter> crash = std::make_shared<RecordingCrashReporter>();
  QStringList copies;
  std::unique_ptr<test::QmlHarness> harness;
};

// A permission refusal is the one failure here whose treatment depends on sign-in: it is hidden
// from a visitor and reported for a member.
const CaughtError kDenied = CaughtError::cloudError(
    QStringLiteral("marovine"), QStringLiteral("permission-denied"), QStringLiteral("rules"));

TEST_F(ErrorReportCardTest,
       SignedOutPermissionNoiseDrawsNothingAndReportsNothingUntilAMemberSignsIn) {
  QQuickItem* card = showCard(kDenied);
  EXPECT_FALSE(card->isVisible());
  // The implicit size has to be zero as well, or a layout around the hidden card would keep an
  // empty gap for it.
  EXPECT_EQ(card->implicitWidth(), 0);
  EXPECT_EQ(card->implicitHeight(), 0);
  EXPECT_TRUE(crash->records.isEmpty());
  EXPECT_TRUE(copies.isEmpty());
  EXPECT_TRUE(test::toastTexts().isEmpty());

  // The card's visibility follows the sign-in, but the decision to report was taken when the card
  // was made and is not taken again.
  signIn("member-0001");
  EXPECT_TRUE(card->isVisible());
  EXPECT_TRUE(crash->records.isEmpty());  // its reporting stays skipped
  EXPECT_TRUE(copies.isEmpty());
}

TEST_F(ErrorReportCardTest, ASignedInFailureIsShownRecordedCopiedAndToasted) {
  signIn("member-0001");
  QQuickItem* card = showCard(kDenied, QStringLiteral("#0 load\n#1 main"));
  EXPECT_TRUE(card->isVisible());
  EXPECT_EQ(test::findItem(harness->root(), QStringLiteral("errorReportFace"))
                ->property("text")
                .toString(),
            QStringLiteral(":("));
  EXPECT_TRUE(shownMessage().startsWith(QStringLiteral("Could not sync data from the cloud.")));
  EXPECT_EQ(crash->records,
            QStringList{QStringLiteral("mrv::Error: [marovine/permission-denied] rules")});
  EXPECT_EQ(crash->fatalCount, 0);
  ASSERT_EQ(copies.size(), 1);
  // The uid is masked to its first and last four characters, so "member-0001" is copied as
  // "memb…0001" and the whole uid stays out of the clipboard.
  EXPECT_TRUE(copies[0].contains(QStringLiteral("authUid(masked): memb…0001\n")));
  EXPECT_TRUE(
      copies[0].contains(QStringLiteral("stackTrace(first 24 lines):\n#0 load\n#1 main\n")));
  EXPECT_TRUE(copies[0].contains(QStringLiteral("\nhint: permission-denied")));
  EXPECT_EQ(test::toastTexts().size(), 1);
  // Full size: at least as wide, and as tall, as the screen is wide.
  EXPECT_EQ(card->implicitWidth(), 400);
  EXPECT_EQ(card->implicitHeight(), 400);
}

// Pages keep their cards made and hidden while nothing failed (a venue's page, a member's
// profile): such a card tells of nothing, and takes nobody's clipboard; once the page shows it
// with a failure, it reports that once.
TEST_F(ErrorReportCardTest, AHiddenCardWithoutAFailureReportsNothingUntilItShowsOne) {
  signIn("member-0001");
  harness = std::make_unique<test::QmlHarness>(QSize(400, 700));
  ASSERT_TRUE(harness->loadData(R"(
import QtQuick
import Marovine
Item {
    property string failure: ""
    ErrorReportCard { objectName: "card"; visible: parent.failure !== ""; error: parent.failure }
})")) << harness->errors().toStdString();
  EXPECT_TRUE(crash->records.isEmpty());
  EXPECT_TRUE(copies.isEmpty());
  EXPECT_TRUE(test::toastTexts().isEmpty());

  // The property change runs the bindings for visible and error at once, so the effects can be
  // checked without waiting for the event loop. Exactly one of each is expected even though two
  // bindings of the card change.
  harness->root()->setProperty("failure", QStringLiteral("the venue did not load"));
  EXPECT_TRUE(test::findItem(harness->root(), QStringLiteral("card"))->isVisible());
  EXPECT_EQ(crash->records.size(), 1);
  EXPECT_EQ(copies.size(), 1);
  EXPECT_EQ(test::toastTexts().size(), 1);
}

TEST_F(ErrorReportCardTest, AnAbsentErrorShowsTheGenericTextInACompactCard) {
  QQuickItem* card = showCard(CaughtError::absent(), {}, true);
  EXPECT_TRUE(card->isVisible());
  EXPECT_EQ(shownMessage(), QStringLiteral("Could not load. Please try again or pull to refresh."));
  // Nobody is signed in here, yet the card is shown and copied: only the permission failure is
  // held back from visitors. An absent error still gives a report, with "Null: null" as its raw
  // error and no backend line.
  ASSERT_EQ(copies.size(), 1);
  EXPECT_TRUE(copies[0].contains(QStringLiteral("rawError: Null: null\n")));
  EXPECT_FALSE(copies[0].contains(QStringLiteral("backendError: ")));
  QQuickItem* face = test::findItem(harness->root(), QStringLiteral("errorReportFace"));
  QQuickItem* message = test::findItem(harness->root(), QStringLiteral("errorReportMessage"));
  EXPECT_DOUBLE_EQ(card->implicitHeight(), face->height() + 12 + message->height() + 48);
}

// Copies are limited by failure and time, crash records are not. The limit is open at three
// seconds: a gap of 2900 ms leaves one copy and 3000 ms gives two. The stack trace is part of what
// makes a failure the same, so "#0 b" after only 10 ms is copied too.
TEST_F(ErrorReportCardTest, TheSameFailureIsCopiedAtMostOncePerThreeSecondsButAlwaysRecorded) {
  signIn("member-0001");
  struct Case {
    const char* name;
    std::chrono::milliseconds gap;
    QString secondStack;
    int copies;
  };
  const Case cases[] = {
      {"2.9 s later: skipped", std::chrono::milliseconds(2900), QStringLiteral("#0 a"), 1},
      {"3.0 s later: copied", std::chrono::milliseconds(3000), QStringLiteral("#0 a"), 2},
      {"another stack trace is another failure", std::chrono::milliseconds(10),
       QStringLiteral("#0 b"), 2},
  };
  const CaughtError failure =
      CaughtError::other(QStringLiteral("std::runtime_error"), QStringLiteral("disk full"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The remembered failure would otherwise carry over from the previous case and could swallow
    // this case's first copy.
    ErrorReportCardState::forgetLastReport();
    copies.clear();
    crash->records.clear();
    showCard(failure, QStringLiteral("#0 a"));
    // Time moves only through the fixture's clock, so the gap is exact however long the two cards
    // take to load.
    m_clock.advance(c.gap);
    showCard(failure, c.secondStack);
    EXPECT_EQ(copies.size(), c.copies);
    EXPECT_EQ(crash->records.size(), 2);
  }
}

}  // namespace
}  // namespace mrv
