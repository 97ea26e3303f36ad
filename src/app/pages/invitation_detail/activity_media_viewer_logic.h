#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace mrv {

// How a media viewer behaves beside its pictures: how far it zooms (times the zoom at which a
// photo covers the viewport) and whether a tap on the photo closes it.
struct MediaViewerOptions {
  double maxCoverZoom = 3;
  bool closeOnTap = false;
  // Pictures that members sent: the viewer offers only saving, and every picture (shown or saved)
  // goes through the address checks of CheckedPicture.
  bool membersPictures = false;
};

// The media viewer's actions on its current photo. Saving keeps only what
// downloadImageToTemp accepts (https or the app's own storage, under its size cap, bytes that
// decode as a picture), one save at a time, into the member's pictures folder.
class ActivityMediaViewerLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
  // Saving goes through the address checks (pictures that members sent).
  Q_PROPERTY(bool checked MEMBER m_checked NOTIFY checkedChanged)

 public:
  using QObject::QObject;

  // Opens the viewer full screen over `urls`, from the one at `index` (kept within the list);
  // nothing opens for an empty list.
  static void open(const QStringList& urls, int index, MediaViewerOptions options = {});

  // A photo is shown whole ("contained") at zoom 1; it zooms in up to `maxCoverZoom` times the
  // zoom at which it covers the viewport. Sizes unknown yet allow no zoom.
  static double coverZoom(QSizeF image, QSizeF viewport);
  Q_INVOKABLE double coverZoomOf(QSizeF image, QSizeF viewport) const {
    return coverZoom(image, viewport);
  }
  Q_INVOKABLE double maxZoomOf(QSizeF image, QSizeF viewport, double maxCoverZoom = 3) const {
    return maxCoverZoom * coverZoom(image, viewport);
  }

  bool saving() const { return m_saving; }
  Q_INVOKABLE void save(const QString& url);
  QCoro::Task<> saveNow(QString url);
  // No share sheet on this desktop: the link goes to the clipboard.
  Q_INVOKABLE void share(const QString& url);
  Q_INVOKABLE void openInBrowser(const QString& url);
  // Where saved photos go (tests put a folder of their own), and the name a downloaded photo is
  // saved under.
  static void setSaveFolderForTests(const QString& folder);
  static QString saveFolder();
  static QString savedName(const QString& downloaded);

 signals:
  void savingChanged();
  void checkedChanged();

 private:
  bool m_saving = false;
  bool m_checked = false;
};

}  // namespace mrv
