#pragma once

#include <QString>
#include <QUrl>

class QObject;
class QQuickWindow;

namespace mrv::test {

// The app's file chooser as a member meets it: Qt's own FileDialog, in whichever of the
// application's windows shows it. Drives it with the keyboard, the way a member types a path.
class FileDialogDriver {
 public:
  // Waits for the chooser's window to be shown; false when none came within the time limit.
  bool waitForOpen();
  // Waits for the chooser's window to go away.
  bool waitForClosed();

  // The window that shows the chooser and the picker's FileDialog ("imageFileDialog"), or null.
  QQuickWindow* window() const;
  QObject* dialog() const;
  QUrl currentFolder() const;

  // Opens the location field (Ctrl+L), types `path` over the folder it shows and presses Enter.
  bool choose(const QString& path);
  // Saving: types `fileName` over the name the chooser offers and presses Enter.
  bool saveAs(const QString& fileName);
  // The name the chooser offers in its file name field.
  QString offeredName() const;
  // Presses Escape, as a member does to cancel.
  bool cancel();
  // Writes a grab of the chooser's window to `path` (folders made as needed).
  bool grabTo(const QString& path);
};

}  // namespace mrv::test
