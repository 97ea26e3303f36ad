#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>

namespace mrv {

// What a member avatar (PersonNetworkPhoto.qml) knows besides its picture: the trimmed URL, the
// colour that stands in for the photo while it loads (hashed from the URL, not from the member),
// and the photo cache's warm-up of each new URL, once the avatar is shown and again after the
// next frame only if it still is.
class PersonNetworkPhotoState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString photoUrl READ photoUrl WRITE setPhotoUrl NOTIFY photoUrlChanged)
  Q_PROPERTY(QString trimmedUrl READ trimmedUrl NOTIFY photoUrlChanged)
  Q_PROPERTY(QColor placeholderColor READ placeholderColor NOTIFY photoUrlChanged)
  // Whether the avatar is on screen (its item's visibility).
  Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)

 public:
  using QObject::QObject;

  QString photoUrl() const { return m_photoUrl; }
  void setPhotoUrl(const QString& url);
  QString trimmedUrl() const { return m_photoUrl.trimmed(); }
  QColor placeholderColor() const;
  bool shown() const { return m_shown; }
  void setShown(bool shown);

 signals:
  void photoUrlChanged();
  void shownChanged();

 private:
  void warmIfNeeded();

  QString m_photoUrl;
  QString m_lastWarmed;
  bool m_shown = true;
};

}  // namespace mrv
