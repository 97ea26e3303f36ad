#include "link_preview_picture.h"

#include <QPointer>
#include <QtDebug>

#include "app/services/chat_link_preview_service.h"
#include "engine/async.h"
#include "engine/error.h"

namespace mrv {

LinkPreviewPicture::LinkPreviewPicture(QObject* parent) : QObject(parent) {}

void LinkPreviewPicture::setUrl(const QString& url) {
  if (url == m_url) return;
  m_url = url;
  emit urlChanged();
  setSource({});
  const int generation = ++m_generation;
  if (url.trimmed().isEmpty()) return;
  spawn(
      [](QPointer<LinkPreviewPicture> self, QString link, int generation) -> QCoro::Task<> {
        QString file;
        try {
          auto fetching = ChatLinkPreviewService::instance().pictureFile(link);
          file = co_await std::move(fetching);
        } catch (const Error& e) {
          qDebug().noquote() << "link preview picture:" << e.message();
        }
        if (self && self->m_generation == generation && !file.isEmpty())
          self->setSource(QUrl::fromLocalFile(file));
      }(QPointer<LinkPreviewPicture>(this), url, generation),
      QStringLiteral("link preview picture"));
}

void LinkPreviewPicture::setSource(const QUrl& source) {
  if (source == m_source) return;
  m_source = source;
  emit sourceChanged();
}

}  // namespace mrv
