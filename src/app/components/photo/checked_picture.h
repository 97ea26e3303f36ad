#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QUrl>

namespace mrv {

// A link card's picture, shown only once the service has fetched it within the picture limits and
// found a picture of a sane size: `source` stays empty for anything else (another scheme, a page,
// a file too large).
class LinkPreviewPicture : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
  Q_PROPERTY(QUrl source READ source NOTIFY sourceChanged)

 public:
  explicit LinkPreviewPicture(QObject* parent = nullptr);

  QString url() const { return m_url; }
  void setUrl(const QString& url);
  QUrl source() const { return m_source; }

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
