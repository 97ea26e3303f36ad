/*
 * Turns an address into something an image element may load: a download URL of the app's storage
 * passes straight through, any other address goes to the link preview service, which answers with
 * a local file. The object form keeps the address, the picture and the refusal in step for a view.
 * The static functions apply the same split to one-off loading, warming ahead and downloading.
 */
#include "checked_picture.h"

#include <QFile>
#include <QPointer>
#include <QtDebug>

#include "app/components/photo/photo_picker_sheet.h"
#include "app/services/chat_link_preview_service.h"
#include "app/services/image_pick_helpers.h"
#include "engine/async.h"
#include "engine/error.h"
#include "platform/files/download_urls.h"

namespace mrv {

CheckedPicture::CheckedPicture(QObject* parent) : QObject(parent) {}

bool CheckedPicture::isOwnStorageUrl(const QString& url) {
  // Strict parsing leaves a malformed address invalid instead of repairing it into some other URL.
  return platform::files::isDownloadUrl(QUrl(url.trimmed(), QUrl::StrictMode));
}

void CheckedPicture::setUrl(const QString& url) {
  if (url == m_url) return;
  m_url = url;
  emit urlChanged();
  // Raised for every changed address, even an empty one: if A starts check 1 and B check 2, A's
  // late answer finds 2 and is dropped.
  const int generation = ++m_generation;
  setRefused(false);
  if (url.trimmed().isEmpty()) {
    setSource({});
    return;
  }
  // In the first frame: a row scrolled into view shows its stored picture without a wait.
  if (isOwnStorageUrl(url)) {
    setSource(QUrl(url.trimmed()));
    return;
  }
  setSource({});
  // The lambda captures nothing: coroutine parameters are copied into the coroutine's frame, while
  // captures would go with the temporary lambda at the end of this statement.
  spawn(
      [](QPointer<CheckedPicture> self, QString link, int generation) -> QCoro::Task<> {
        QUrl source;
        try {
          auto checking = checkedSource(link);
          source = co_await std::move(checking);
        } catch (const Error& e) {
          qDebug().noquote() << "checked picture:" << e.message();
        }
        if (!self || self->m_generation != generation) co_return;
        self->setSource(source);
        // An error and an empty answer both leave the source empty, so both count as refused.
        self->setRefused(source.isEmpty());
      }(QPointer<CheckedPicture>(this), url, generation),
      QStringLiteral("checked picture"));
}

QCoro::Task<QUrl> CheckedPicture::checkedSource(QString url) {
  if (isOwnStorageUrl(url)) co_return QUrl(url.trimmed());
  auto fetching = ChatLinkPreviewService::instance().pictureFile(url);
  const QString file = co_await std::move(fetching);
  co_return file.isEmpty() ? QUrl() : QUrl::fromLocalFile(file);
}

QCoro::Task<> CheckedPicture::warm(QString url, std::function<QCoro::Task<>(QString)> ownStorage) {
  url = url.trimmed();
  if (url.isEmpty()) co_return;
  if (isOwnStorageUrl(url)) {
    // Not guarded like the fetch below: an error from `ownStorage` reaches the caller.
    if (ownStorage) co_await ownStorage(url);
    co_return;
  }
  try {
    auto checking = checkedSource(url);
    co_await std::move(checking);
  } catch (const Error& e) {
    // Nothing to warm: the picture will not be shown either.
    qDebug().noquote() << "checked picture warm-up:" << e.message();
  }
}

QCoro::Task<std::optional<QString>> CheckedPicture::downloadToTemp(QString url) {
  if (isOwnStorageUrl(url)) co_return co_await downloadImageToTemp(url.trimmed());
  QString checked;
  try {
    auto fetching = ChatLinkPreviewService::instance().pictureFile(url);
    checked = co_await std::move(fetching);
  } catch (const Error& e) {
    qWarning().noquote() << "checked picture download:" << e.message();
    co_return std::nullopt;
  }
  // The checked file stays where the cards find it; the caller gets a copy to move.
  const QString copy = photoTempFile(QStringLiteral("photo_"), QStringLiteral(".img"));
  // The copy fails when the source cannot be opened, so an empty answer from the service also ends
  // as nothing.
  if (!QFile::copy(checked, copy)) co_return std::nullopt;
  co_return copy;
}

void CheckedPicture::setSource(const QUrl& source) {
  if (source == m_source) return;
  m_source = source;
  emit sourceChanged();
}

void CheckedPicture::setRefused(bool refused) {
  if (refused == m_refused) return;
  m_refused = refused;
  emit refusedChanged();
}

}  // namespace mrv
