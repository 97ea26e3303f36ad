#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QUrl>

namespace mrv {

// The one way a view shows a picture that is still a file on this device: the address of the
// app's local picture provider (platform/images/local_picture_provider.h), which decodes HEIC
// too, off the interface thread, and takes any file name. QML reads it as the singleton
// LocalPicture; C++ controllers call sourceFor.
class LocalPicture : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit LocalPicture(QObject* parent = nullptr) : QObject(parent) {}

  static QUrl sourceFor(const QString& path);
  Q_INVOKABLE QUrl source(const QString& path) const { return sourceFor(path); }
};

}  // namespace mrv
