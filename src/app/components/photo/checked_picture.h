#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>
#include <optional>

namespace mrv {

// A picture whose address someone else wrote (a message, a link card), shown only once it is safe
// to load: a download URL of the app's own file storage is shown as it is; any other web link is
// fetched by the link preview service within its picture limits (public hosts only, a byte cap,
// a sane pixel count) and shown from the checked file. `source` stays empty for anything else
// (another scheme, a local path, a page, a host inside the member's network), so a sender can
// never make the member's app reach an address of the sender's choosing.
class CheckedPicture : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
  Q_PROPERTY(QUrl source READ source NOTIFY sourceChanged)

 public:
  explicit CheckedPicture(QObject* parent = nullptr);

  QString url() const { return m_url; }
  void setUrl(const QString& url);
  QUrl source() const { return m_source; }

  // The app's own storage serves it: loaded as it is, with nothing to check first.
  static bool isOwnStorageUrl(const QString& url);
  // The picture at `url` in a temporary file of its own (the caller moves or removes it), with
  // the same checks: the app's storage as it is, any other web link within the picture limits;
  // nothing when it may not be fetched or is no picture.
  static QCoro::Task<std::optional<QString>> downloadToTemp(QString url);

 signals:
  void urlChanged();
  void sourceChanged();

 private:
  void setSource(const QUrl& source);

  QString m_url;
  int m_generation = 0;
  QUrl m_source;
};

}  // namespace mrv
