#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

namespace mrv {

// A picture whose address someone else wrote (a message, a link card), shown only once it is safe
// to load: a download URL of the app's own file storage is shown as it is; any other web link is
// fetched by the link preview service within its picture limits (public hosts only, a byte cap,
// a sane pixel count) and shown from the checked file. `source` stays empty for anything else
// (another scheme, a local path, a page, a host inside the member's network), so a sender can
// never make the member's app reach an address of the sender's choosing. Members' avatars and
// venues' logos come from documents that members write, so they load through it as well.
class CheckedPicture : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
  Q_PROPERTY(QUrl source READ source NOTIFY sourceChanged)
  // The address will not be shown (refused, or its checked fetch failed): the caller's stand-in
  // stays, as for a picture that fails to load.
  Q_PROPERTY(bool refused READ refused NOTIFY refusedChanged)

 public:
  explicit CheckedPicture(QObject* parent = nullptr);

  QString url() const { return m_url; }
  void setUrl(const QString& url);
  QUrl source() const { return m_source; }
  bool refused() const { return m_refused; }

  // The app's own storage serves it: loaded as it is, with nothing to check first.
  static bool isOwnStorageUrl(const QString& url);
  // The picture at `url` in a temporary file of its own (the caller moves or removes it), with
  // the same checks: the app's storage as it is, any other web link within the picture limits;
  // nothing when it may not be fetched or is no picture.
  static QCoro::Task<std::optional<QString>> downloadToTemp(QString url);
  // What an image element may load for `url`: the app's storage as it is, any other web link as
  // its checked local file; fails for anything else.
  static QCoro::Task<QUrl> checkedSource(QString url);
  // Loads ahead what a picture of `url` will show: the app's storage through `ownStorage`, any
  // other web link through the checked fetch (a refusal ends it quietly), anything else not at
  // all.
  static QCoro::Task<> warm(QString url, std::function<QCoro::Task<>(QString)> ownStorage);

 signals:
  void urlChanged();
  void sourceChanged();
  void refusedChanged();

 private:
  void setSource(const QUrl& source);
  void setRefused(bool refused);

  QString m_url;
  int m_generation = 0;
  QUrl m_source;
  bool m_refused = false;
};

}  // namespace mrv
