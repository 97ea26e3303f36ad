/*
 * Drives the overlay service from C++ and checks what the QML host draws for it in a 430 x 880
 * window. A test opens an overlay, looks its items up by object name, then closes it by a click, a
 * key, a drag, the clock or the service itself. Overlays that answer are coroutines: start() runs
 * one and keeps its result in shared state, which the test reads after the closing step. Content
 * for sheets and dialogs is QML written to a temporary workspace and loaded by file URL.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/look_and_feel_fixture.h"
#include "app/services/overlay/overlay_service.h"
#include "support/qml_harness.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv {
namespace {

// Animation is off so that geometry can be checked without waiting for a slide; the one test about
// sliding in switches it on for itself.
const QByteArray kHost = R"(
import QtQuick
import Marovine
Rectangle {
    color: Theme.pageBackground
    OverlayHost { objectName: "host"; anchors.fill: parent; animated: false }
}
)";

// A started task whose result the test reads once the overlay has closed.
template <class T>
struct Started {
  // Empty until the task ends. That is distinct from a dismissed sheet, whose result is present
  // but holds an invalid QVariant, so tests assert done before they dereference this.
  std::optional<T> result;
  bool done = false;
};

// Runs the task up to its first real wait and returns at once, so the test can go on to click
// while the overlay is open. The state is shared between the caller and the coroutine, so it lives
// as long as either needs it.
template <class T>
std::shared_ptr<Started<T>> start(QCoro::Task<T> task) {
  auto state = std::make_shared<Started<T>>();
  // The lambda captures nothing and takes the task and the state as parameters. Parameters are
  // moved into the coroutine's frame, whereas captures would stay in this temporary closure, which
  // is gone by the time the overlay closes and the coroutine resumes.
  [](QCoro::Task<T> work, std::shared_ptr<Started<T>> out) -> QCoro::Task<> {
    out->result = co_await std::move(work);
    out->done = true;
  }(std::move(task), state);
  return state;
}

class OverlayHostTest : public test::LookAndFeelTest {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    // Many expected numbers below derive from this size: 880 is the resting bottom of a sheet, and
    // 430 less 48 is the width of a dialog.
    harness = std::make_unique<test::QmlHarness>(QSize(430, 880));
    ASSERT_TRUE(harness->loadData(kHost)) << harness->errors().toStdString();
  }
  void TearDown() override {
    // The window goes before the base fixture is torn down, so no QML is left bound to what that
    // fixture set up.
    harness.reset();
    LookAndFeelTest::TearDown();
  }
  OverlayService& overlays() { return OverlayService::instance(); }
  // Waits for a frame before searching, so that items created or removed by the last service call
  // are accounted for. Returns null when nothing has that name, which the tests use to prove that
  // an overlay has gone.
  QQuickItem* find(const QString& name) {
    harness->waitForFrame();
    return test::findItem(harness->root(), name);
  }
  QUrl writeContent(const QString& name, const QByteArray& qml) {
    const QString path = workspace.path(name);
    QFile file(path);
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. The file is closed
    // when this function returns, so the content is on disk before the caller can load the URL.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(qml);
    return QUrl::fromLocalFile(path);
  }
  QQuickItem* sheetPanel() { return find(QStringLiteral("bottomSheetPanel")); }
  // Where the panel's bottom edge rests once its slide-in is over.
  static qreal restingBottom(QQuickItem* panel) {
    return panel->property("restingY").toReal() + panel->height();
  }

  test::TempWorkspace workspace;
  std::unique_ptr<test::QmlHarness> harness;
};

TEST_F(OverlayHostTest, AToastShowsAndLeavesOnTheClock) {
  const int id = overlays().showToast(QStringLiteral("Saved"));
  QQuickItem* text = find(QStringLiteral("toastText%1").arg(id));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->property("text").toString(), QStringLiteral("Saved"));
  EXPECT_TRUE(text->isVisible());
  // Near the bottom.
  EXPECT_GT(text->mapToScene(QPointF(0, 0)).y(), 600);

  // The fixture's clock moves only when told to, so the boundary is exact: at 1999 ms the toast is
  // still there, and one millisecond later, at 2000, it is gone.
  m_clock.advance(std::chrono::milliseconds(1999));
  EXPECT_NE(find(QStringLiteral("toastText%1").arg(id)), nullptr);
  m_clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(find(QStringLiteral("toastText%1").arg(id)), nullptr);
}

TEST_F(OverlayHostTest, AnErrorNoticeShowsAtTheTop) {
  const int id = overlays().showToast(QStringLiteral("Failed"), OverlayService::ToastKind::Error);
  QQuickItem* text = find(QStringLiteral("toastText%1").arg(id));
  ASSERT_NE(text, nullptr);
  EXPECT_LT(text->mapToScene(QPointF(0, 0)).y(), 200);
  m_clock.advance(OverlayService::kToastDuration);
  EXPECT_EQ(find(QStringLiteral("toastText%1").arg(id)), nullptr);
}

TEST_F(OverlayHostTest, TheLoadingOverlayTakesTapsAndGoesOnlyWhenDismissed) {
  {
    // The scope object holds the overlay open, and the end of this block is what dismisses it. The
    // tap in between must leave both the item and the count of 1 as they were.
    LoadingScope loading(QStringLiteral("Signing out..."));
    QQuickItem* overlay = find(QStringLiteral("loadingOverlay"));
    ASSERT_NE(overlay, nullptr);
    EXPECT_NE(find(QStringLiteral("loadingClock")), nullptr);
    EXPECT_EQ(find(QStringLiteral("loadingOverlayText"))->property("text").toString(),
              QStringLiteral("Signing out..."));
    QTest::mouseClick(&harness->window(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_NE(find(QStringLiteral("loadingOverlay")), nullptr);
    EXPECT_EQ(overlays().loadingCount(), 1);
  }
  EXPECT_EQ(find(QStringLiteral("loadingOverlay")), nullptr);

  // Calls add up instead of replacing each other, so two calls give a count of 2, and
  // dismissAllLoading brings it to 0 in one step however many are open.
  overlays().showLoading();
  overlays().showLoading();
  EXPECT_EQ(overlays().loadingCount(), 2);
  overlays().dismissAllLoading();
  EXPECT_EQ(overlays().loadingCount(), 0);
  EXPECT_EQ(find(QStringLiteral("loadingOverlay")), nullptr);
}

TEST_F(OverlayHostTest, AnAlertAnswersTheChosenAction) {
  auto answer = start(overlays().showAlert(
      {.title = QStringLiteral("Remove widget?"),
       .message = QStringLiteral("It leaves the dock."),
       .actions = {{QStringLiteral("cancel"), QStringLiteral("Cancel")},
                   {QStringLiteral("remove"), QStringLiteral("Remove"), true}}}));
  EXPECT_EQ(find(QStringLiteral("alertTitle"))->property("text").toString(),
            QStringLiteral("Remove widget?"));
  QQuickItem* remove = find(QStringLiteral("alertAction_remove"));
  ASSERT_NE(remove, nullptr);
  harness->click(remove);
  // No wait is needed between the click and this check: the service resumes the awaiting coroutine
  // while the click is being handled. The answer is the id of the chosen action, not its label.
  ASSERT_TRUE(answer->done);
  EXPECT_EQ(*answer->result, QStringLiteral("remove"));
  EXPECT_EQ(find(QStringLiteral("alertDialog")), nullptr);
}

TEST_F(OverlayHostTest, ConfirmIsYesOnlyForConfirmAndDismissingCountsAsNo) {
  // Three ways out of the same question are tried in turn: the confirm button gives true, while a
  // tap on the scrim and the cancel button both give false. Each round starts its own task, so one
  // answer cannot stand in for another.
  auto yes = start(overlays().confirm(QStringLiteral("Leave?"), {}, QStringLiteral("Cancel"),
                                      QStringLiteral("Confirm")));
  harness->click(find(QStringLiteral("alertAction_confirm")));
  ASSERT_TRUE(yes->done);
  EXPECT_TRUE(*yes->result);

  auto dismissed = start(overlays().confirm(QStringLiteral("Leave?"), {}, QStringLiteral("Cancel"),
                                            QStringLiteral("Confirm")));
  // Besides checking the panel, this lookup lets a frame pass, so the scrim is in place before a
  // click is sent to bare window coordinates.
  ASSERT_NE(find(QStringLiteral("alertPanel")), nullptr);
  QTest::mouseClick(&harness->window(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(10, 10));  // the scrim
  ASSERT_TRUE(dismissed->done);
  EXPECT_FALSE(*dismissed->result);

  auto cancelled = start(overlays().confirm(QStringLiteral("Leave?"), {}, QStringLiteral("Cancel"),
                                            QStringLiteral("Confirm")));
  harness->click(find(QStringLiteral("alertAction_cancel")));
  ASSERT_TRUE(cancelled->done);
  EXPECT_FALSE(*cancelled->result);
}

TEST_F(OverlayHostTest, ASheetIsContentSizedUpToItsMaximumAndHasAHandle) {
  const QUrl small =
      writeContent(QStringLiteral("Small.qml"), "import QtQuick\nItem { implicitHeight: 200 }\n");
  auto first = start(overlays().showSheet({.source = small, .maxHeightRatio = 0.8}));
  QQuickItem* panel = sheetPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_DOUBLE_EQ(panel->height(), 200 + 48);  // content plus the drag handle's row
  EXPECT_TRUE(find(QStringLiteral("bottomSheetHandle"))->isVisible());
  EXPECT_DOUBLE_EQ(restingBottom(panel), 880);
  // Dismissing completes the task with an invalid QVariant, which is how a caller tells a
  // dismissed sheet from one that was closed with a value.
  overlays().dismissTop();
  ASSERT_TRUE(first->done);
  EXPECT_FALSE(first->result->isValid());

  const QUrl tall =
      writeContent(QStringLiteral("Tall.qml"), "import QtQuick\nItem { implicitHeight: 2000 }\n");
  auto second = start(overlays().showSheet({.source = tall, .maxHeightRatio = 0.8}));
  panel = sheetPanel();
  ASSERT_NE(panel, nullptr);
  // The content and handle would need 2000 + 48, so the ratio caps the panel at 880 * 0.8 = 704.
  // The first sheet, at 248, stayed below that limit.
  EXPECT_DOUBLE_EQ(panel->height(), 880 * 0.8);
  overlays().dismissTop();
  EXPECT_TRUE(second->done);
}

TEST_F(OverlayHostTest, ASheetWhoseContentGrowsAfterSlidingInStaysInPlace) {
  find(QStringLiteral("host"))->setProperty("animated", true);
  const QUrl growing = writeContent(QStringLiteral("Growing.qml"),
                                    "import QtQuick\nItem { objectName: \"growing\"; "
                                    "implicitHeight: 200 }\n");
  auto sheet = start(overlays().showSheet({.source = growing}));
  QQuickItem* panel = sheetPanel();
  ASSERT_NE(panel, nullptr);
  // The content may grow only after the slide has ended, since this test is about a sheet already
  // at rest. The panel is then 248 high with its top at 632.
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->y() + panel->height() == 880; }, 2000));
  // The panel grows to 348, so its top has to move up to 532 for the bottom to stay at 880. A
  // position left over from the old height, or a slide started again, would break the sum below.
  find(QStringLiteral("growing"))->setProperty("implicitHeight", 300);
  harness->waitForFrame();
  EXPECT_DOUBLE_EQ(panel->y() + panel->height(), 880) << "the sheet slid back out";
  overlays().dismissTop();
}

TEST_F(OverlayHostTest, TheKeyboardLiftsTheSheet) {
  const QUrl small =
      writeContent(QStringLiteral("Small.qml"), "import QtQuick\nItem { implicitHeight: 200 }\n");
  auto sheet = start(overlays().showSheet({.source = small}));
  QQuickItem* host = find(QStringLiteral("host"));
  // The keyboard is simulated through the host's property. The sheet's bottom edge then rests at
  // 880 - 300 = 580, just above it.
  host->setProperty("keyboardHeight", 300);
  QQuickItem* panel = sheetPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_DOUBLE_EQ(restingBottom(panel), 880 - 300);
  overlays().dismissTop();
}

TEST_F(OverlayHostTest, DraggingTheHandleDownByAThirdDismissesTheSheet) {
  const QUrl small =
      writeContent(QStringLiteral("Small.qml"), "import QtQuick\nItem { implicitHeight: 252 }\n");
  auto sheet = start(overlays().showSheet({.source = small}));
  QQuickItem* handle = find(QStringLiteral("bottomSheetHandle"));
  ASSERT_NE(handle, nullptr);  // the panel is 300 high: a third is 100
  // The start point is worked out anew on each call, from where the handle is at that moment, so
  // the second drag still grips it after the first has sprung back.
  const auto drag = [this, handle](int distance) {
    const QPoint from =
        handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
    QTest::mousePress(&harness->window(), Qt::LeftButton, Qt::NoModifier, from);
    // Moves in steps of 10 so that the drag is seen as a gradual movement. The first drag ends at
    // 60, short of the 100 needed, and the second at 150, beyond it.
    for (int dy = 10; dy <= distance; dy += 10)
      QTest::mouseMove(&harness->window(), from + QPoint(0, dy));
    QTest::mouseRelease(&harness->window(), Qt::LeftButton, Qt::NoModifier,
                        from + QPoint(0, distance));
  };
  drag(60);
  EXPECT_FALSE(sheet->done);
  QQuickItem* panel = sheetPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_DOUBLE_EQ(panel->y(), panel->property("restingY").toReal());  // back in place
  drag(150);
  ASSERT_TRUE(sheet->done);
  EXPECT_FALSE(sheet->result->isValid());
}

TEST_F(OverlayHostTest, ContentClosesItsSheetWithAResultAndGetsItsProperties) {
  const QUrl picker = writeContent(QStringLiteral("Picker.qml"), R"(
import QtQuick
import Marovine
Item {
    property string choice: ""
    implicitHeight: 120
    Rectangle {
        objectName: "pickButton"
        width: 200; height: 60
        MouseArea { anchors.fill: parent; onClicked: OverlayEntry.close(choice) }
    }
}
)");
  // The property starts as an empty string in the QML. Getting "stays" back from the click shows
  // both directions at once: the value reached the content, and the content's close call carried
  // it out to the waiting task.
  auto sheet = start(overlays().showSheet(
      {.source = picker, .properties = {{QStringLiteral("choice"), QStringLiteral("stays")}}}));
  ASSERT_NE(sheetPanel(), nullptr);
  harness->click(find(QStringLiteral("pickButton")));
  ASSERT_TRUE(sheet->done);
  EXPECT_EQ(sheet->result->toString(), QStringLiteral("stays"));
  EXPECT_EQ(find(QStringLiteral("bottomSheet")), nullptr);
}

TEST_F(OverlayHostTest, AFullScreenDialogCoversEverythingUntilItCloses) {
  const QUrl page = writeContent(QStringLiteral("Page.qml"), R"(
import QtQuick
import Marovine
Item {
    Rectangle {
        objectName: "doneButton"
        x: 100; y: 400; width: 200; height: 60
        MouseArea { anchors.fill: parent; onClicked: OverlayEntry.close(42) }
    }
}
)");
  auto dialog = start(overlays().showFullScreen({.source = page}));
  QQuickItem* frame = find(QStringLiteral("fullScreenDialog"));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width(), 430);
  EXPECT_EQ(frame->height(), 880);
  // The page closes itself with a number, which arrives as a QVariant that converts to 42; the
  // frame around it fills the window with no margin.
  harness->click(find(QStringLiteral("doneButton")));
  ASSERT_TRUE(dialog->done);
  EXPECT_EQ(dialog->result->toInt(), 42);
}

TEST_F(OverlayHostTest, ADialogIsCentredScrollsLongContentAndClosesOnTheScrimOnlyIfDismissible) {
  const QUrl tall = writeContent(QStringLiteral("Tall.qml"), R"(
import QtQuick
import Marovine
Item {
    implicitHeight: 2000
    Rectangle {
        objectName: "closeButton"
        width: 100; height: 60
        MouseArea { anchors.fill: parent; onClicked: OverlayEntry.close("done") }
    }
}
)");
  // With 24 kept free on every side, the panel is 430 - 48 = 382 wide and at most 880 - 48 = 832
  // high, so content of 2000 has to scroll.
  auto held = start(overlays().showDialog({.source = tall, .dismissible = false}));
  QQuickItem* panel = find(QStringLiteral("dialogPanel"));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->width(), 382) << "the window less 48";
  EXPECT_EQ(panel->height(), 880 - 48) << "long content scrolls inside";
  EXPECT_EQ(panel->mapToScene({}).x(), 24);
  const auto tapScrim = [&] {
    // The point (8, 8) lies inside the 24 wide margin, so it hits the scrim and never the panel.
    QTest::mouseClick(&harness->window(), Qt::LeftButton, {}, QPoint(8, 8));
  };
  tapScrim();
  EXPECT_FALSE(held->done) << "not dismissible";
  harness->click(find(QStringLiteral("closeButton")));
  ASSERT_TRUE(held->done);
  EXPECT_EQ(held->result->toString(), QStringLiteral("done"));

  const QUrl small =
      writeContent(QStringLiteral("Small.qml"), "import QtQuick\nItem { implicitHeight: 100 }\n");
  auto dismissible = start(overlays().showDialog({.source = small}));
  panel = find(QStringLiteral("dialogPanel"));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->height(), 100 + 48) << "as high as its content";
  harness->click(panel);
  EXPECT_FALSE(dismissible->done) << "a tap on the panel stays on it";
  tapScrim();
  ASSERT_TRUE(dismissible->done);
  EXPECT_FALSE(dismissible->result->isValid());
}

// A plain toast over a dialog or a sheet lies beside it, never over its controls: under a dialog
// that leaves room below, above one that leaves room only there, above a sheet.
TEST_F(OverlayHostTest, APlainToastKeepsOffTheDialogOrSheetShown) {
  // The dialog is 700 + 48 = 748 high and centred, which leaves 66 above and below it. The sheet
  // is 300 + 48 = 348 high and sits on the bottom edge, so there is room only above its top at
  // 532.
  struct Case {
    const char* what;
    int contentHeight;
    bool sheet;
    bool below;
  };
  const Case cases[] = {
      {"a share card, room under it", 700, false, true},
      {"a sheet from the bottom", 300, true, false},
  };
  for (const Case& c : cases) {
    const QUrl content =
        writeContent(QStringLiteral("Content.qml"),
                     QStringLiteral("import QtQuick\nItem { implicitHeight: %1 }\n")
                         .arg(c.contentHeight)
                         .toUtf8());
    auto shown = c.sheet ? start(overlays().showSheet({.source = content, .maxHeightRatio = 0.9}))
                         : start(overlays().showDialog({.source = content}));
    QQuickItem* panel = find(QString::fromLatin1(c.sheet ? "bottomSheetPanel" : "dialogPanel"));
    ASSERT_NE(panel, nullptr) << c.what;
    const int id = overlays().showToast(QStringLiteral("Link copied"));
    QQuickItem* toast = find(QStringLiteral("toast%1").arg(id));
    ASSERT_NE(toast, nullptr) << c.what;
    harness->waitForFrame();
    const QRectF covered = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
    const QRectF bubble = toast->mapRectToScene(QRectF(0, 0, toast->width(), toast->height()));
    EXPECT_FALSE(covered.intersects(bubble)) << c.what;
    // Equality checks both directions: the toast must be under the dialog, and must not be under
    // the sheet. Together with the overlap check this tells on which side it was placed.
    EXPECT_EQ(bubble.top() >= covered.bottom(), c.below) << c.what;
    EXPECT_GE(bubble.top(), 0) << c.what;
    EXPECT_LE(bubble.bottom(), 880) << c.what;
    // Removes the toast and the panel so the next case starts with an empty host, and ends the
    // pending task as well.
    overlays().clear();
    EXPECT_TRUE(shown->done) << c.what;
  }
}

TEST_F(OverlayHostTest, EscapeClosesTheNewestDismissibleDialogOnly) {
  const QUrl small =
      writeContent(QStringLiteral("Small.qml"), "import QtQuick\nItem { implicitHeight: 200 }\n");
  auto sheet = start(overlays().showSheet({.source = small}));
  auto alert = start(overlays().showAlert({.title = QStringLiteral("?"), .dismissible = false}));
  EXPECT_EQ(overlays().dialogCount(), 2);
  harness->window().requestActivate();
  harness->pressKey(Qt::Key_Escape);
  EXPECT_FALSE(alert->done);  // not dismissible, and it covers the sheet
  EXPECT_FALSE(sheet->done);
  // Closing by layer id works although the alert is not dismissible; that flag only stops the
  // user's own ways out, such as Escape. With the alert gone the sheet is the newest dialog, so
  // the next Escape reaches it.
  overlays().close(overlays().topLayer(OverlayService::LayerKind::Alert), QStringLiteral("ok"));
  ASSERT_TRUE(alert->done);
  harness->pressKey(Qt::Key_Escape);
  EXPECT_TRUE(sheet->done);
  EXPECT_EQ(overlays().dialogCount(), 0);
}

TEST_F(OverlayHostTest, GrabsInLightAndDarkForALook) {
  const QUrl content = writeContent(QStringLiteral("Content.qml"), R"(
import QtQuick
import Marovine
Column {
    padding: 24
    spacing: 12
    ThemedText { textStyle: Theme.titleLarge; text: "Widgets" }
    ThemedText { textStyle: Theme.bodyMedium; text: "Pick a widget for the dock." }
    Row {
        spacing: 16
        Icon { codePoint: 0xE8B6; size: 32 }
        Icon { codePoint: 0xE88A; size: 32 }
        Icon { codePoint: 0xF1CC; size: 32 }
    }
}
)");
  for (const auto mode : {Theme::Mode::Light, Theme::Mode::Dark}) {
    theme().applyMode(mode);
    const QString suffix =
        mode == Theme::Mode::Dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");

    overlays().showToast(QStringLiteral("Link copied"));
    overlays().showToast(QStringLiteral("Join request sent"), OverlayService::ToastKind::Success);
    auto alert =
        start(overlays().confirm(QStringLiteral("Remove widget?"),
                                 QStringLiteral("It leaves the dock; you can add it again."),
                                 QStringLiteral("Cancel"), QStringLiteral("Remove")));
    harness->waitForFrame();
    ASSERT_TRUE(harness->grabTo(outputDir() + QStringLiteral("/overlay-alert") + suffix));
    // Each picture must show one kind of overlay, so everything is cleared before the next is
    // opened. Clearing also ends the open tasks, which the check at the end of the loop confirms
    // for both.
    overlays().clear();

    auto sheet = start(overlays().showSheet({.source = content, .maxHeightRatio = 0.8}));
    harness->waitForFrame();
    ASSERT_TRUE(harness->grabTo(outputDir() + QStringLiteral("/overlay-sheet") + suffix));
    overlays().clear();

    overlays().showLoading(QStringLiteral("Signing out..."));
    harness->waitForFrame();
    ASSERT_TRUE(harness->grabTo(outputDir() + QStringLiteral("/overlay-loading") + suffix));
    overlays().clear();
    EXPECT_TRUE(alert->done && sheet->done);
  }
}

TEST_F(OverlayHostTest, ADialogOpenedWhenTheServiceGoesAwayEndsDismissed) {
  auto answer = start(overlays().showAlert({.title = QStringLiteral("?")}));
  // The window goes first so that no QML still uses the service when it is removed. Removing the
  // service must then end the open alert with an empty answer and not leave its caller waiting for
  // ever.
  harness.reset();
  ServiceRegistry::instance().remove<OverlayService>();
  ASSERT_TRUE(answer->done);
  EXPECT_EQ(*answer->result, QString());
}

}  // namespace
}  // namespace mrv
