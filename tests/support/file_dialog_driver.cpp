/*
 * Drives a Qt Quick file chooser from a test by finding it among the application's live windows
 * and sending it input. Every lookup starts afresh at window(), so the driver holds no state and
 * no pointer that could outlive a dialog. Call waitForOpen() before the input methods and
 * waitForClosed() after them, since their true means only that the input was sent.
 */
#include "support/file_dialog_driver.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "support/qml_harness.h"

namespace mrv::test {
namespace {
constexpr int kTimeoutMs = 10000;

// The breadcrumb bar's location field, once Ctrl+L has shown it.
QQuickItem* visibleLocationField(QQuickItem* item) {
  if (!item) return nullptr;
  // Active focus is required as well as visibility, because typed keys go to the focused item and
  // other text fields may be showing.
  if (item->inherits("QQuickTextField") && item->isVisible() && item->hasActiveFocus()) {
    return item;
  }
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = visibleLocationField(child)) return found;
  }
  return nullptr;
}
}  // namespace

QQuickWindow* FileDialogDriver::window() const {
  for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
    auto* quick = qobject_cast<QQuickWindow*>(candidate);
    if (!quick || !quick->isVisible()) continue;
    // Qt makes its chooser (a popup) a child of the window it shows in.
    for (QObject* child : quick->children()) {
      // Matching by class name needs no private Qt header. A closed dialog object can stay in its
      // window, so its "visible" property decides.
      if (child->inherits("QQuickFileDialogImpl") && child->property("visible").toBool()) {
        return quick;
      }
    }
  }
  return nullptr;
}

QObject* FileDialogDriver::dialog() const {
  QQuickWindow* shown = window();
  return shown ? shown->findChild<QObject*>(QStringLiteral("imageFileDialog")) : nullptr;
}

QUrl FileDialogDriver::currentFolder() const {
  QObject* shown = dialog();
  return shown ? shown->property("currentFolder").toUrl() : QUrl();
}

bool FileDialogDriver::waitForOpen() {
  if (!QTest::qWaitFor([&] { return window() && window()->isExposed(); }, kTimeoutMs)) {
    return false;
  }
  // Exposed does not yet mean drawn. The spy exists before the update is requested, so the frame
  // that follows cannot be missed.
  QSignalSpy frames(window(), &QQuickWindow::frameSwapped);
  window()->update();
  return frames.wait(kTimeoutMs);
}

bool FileDialogDriver::waitForClosed() {
  // Also true at once when no chooser has opened yet.
  return QTest::qWaitFor([&] { return window() == nullptr; }, kTimeoutMs);
}

bool FileDialogDriver::choose(const QString& path) {
  QQuickWindow* shown = window();
  if (!shown) return false;
  shown->requestActivate();
  if (!QTest::qWaitForWindowActive(shown)) return false;
  QTest::keyClick(shown, Qt::Key_L, Qt::ControlModifier);
  // The shortcut takes effect asynchronously; typing before the field has focus would send the
  // path elsewhere.
  if (!QTest::qWaitFor([&] { return visibleLocationField(shown->contentItem()) != nullptr; },
                       kTimeoutMs)) {
    return false;
  }
  QmlHarness keyboard(*shown, shown->contentItem());
  keyboard.typeText(path);
  keyboard.pressKey(Qt::Key_Return);
  return true;
}

QString FileDialogDriver::offeredName() const {
  QQuickWindow* shown = window();
  QQuickItem* field =
      shown ? findItem(shown->contentItem(), QStringLiteral("fileNameTextField")) : nullptr;
  // Empty both when there is no field and when the field holds no text.
  return field ? field->property("text").toString() : QString();
}

bool FileDialogDriver::saveAs(const QString& fileName) {
  QQuickWindow* shown = window();
  if (!shown) return false;
  shown->requestActivate();
  if (!QTest::qWaitForWindowActive(shown)) return false;
  QQuickItem* field = findItem(shown->contentItem(), QStringLiteral("fileNameTextField"));
  if (!field || !field->isVisible()) return false;
  field->forceActiveFocus();
  // Selecting the offered name makes the typing replace it: "b.png" over "a.png" leaves "b.png",
  // not a mix.
  QMetaObject::invokeMethod(field, "selectAll");
  QmlHarness keyboard(*shown, shown->contentItem());
  keyboard.typeText(fileName);
  // Neither Enter in the name field nor a button in the tree reaches Qt 6.4's chooser here: the
  // Save press is the dialog's own accept.
  QObject* chooser = dialog();
  return chooser && QMetaObject::invokeMethod(chooser, "accept");
}

bool FileDialogDriver::cancel() {
  QQuickWindow* shown = window();
  if (!shown) return false;
  shown->requestActivate();
  if (!QTest::qWaitForWindowActive(shown)) return false;
  QTest::keyClick(shown, Qt::Key_Escape);
  return true;
}

bool FileDialogDriver::grabTo(const QString& path) {
  QQuickWindow* shown = window();
  if (!shown) return false;
  // QImage's save creates no folders, and it picks the format from the path's suffix.
  QDir().mkpath(QFileInfo(path).absolutePath());
  return shown->grabWindow().save(path);
}

}  // namespace mrv::test
