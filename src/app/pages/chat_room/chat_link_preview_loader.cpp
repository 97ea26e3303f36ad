/*
 * Turns a link into what its message row shows. Setting the url shows the cached answer, or clears
 * the old one, and then starts a coroutine that asks the service and shows its answer through the
 * same show().
 */
#include "chat_link_preview_loader.h"

#include <QPointer>

#include "app/services/chat_link_preview_service.h"
#include "engine/async.h"
#include "message_text.h"

namespace mrv {

ChatLinkPreviewLoader::ChatLinkPreviewLoader(QObject* parent) : QObject(parent) {}

void ChatLinkPreviewLoader::setUrl(const QString& url) {
  if (url == m_url) return;
  m_url = url;
  emit urlChanged();
  // Each new url takes the next number. If link A starts as 1 and link B as 2, A's late answer
  // finds 2 here and is dropped.
  const int generation = ++m_generation;
  ChatLinkPreviewService& service = ChatLinkPreviewService::instance();
  show(url.isEmpty() ? std::nullopt : service.cachedPreviewForUrl(url));
  if (url.isEmpty()) return;
  spawn(
      [](QPointer<ChatLinkPreviewLoader> self, QString link, int generation) -> QCoro::Task<> {
        std::optional<ChatLinkPreview> preview;
        try {
          auto resolving = ChatLinkPreviewService::instance().previewForUrl(link);
          preview = co_await std::move(resolving);
        } catch (...) {
          // A failed resolution shows nothing; the next row that asks tries again.
        }
        if (self && self->m_generation == generation) self->show(preview);
      }(QPointer<ChatLinkPreviewLoader>(this), url, generation),
      QStringLiteral("link preview"));
}

void ChatLinkPreviewLoader::show(const std::optional<ChatLinkPreview>& preview) {
  QVariantMap card;
  QString activity;
  QString venue;
  if (preview && preview->hasVisual()) {
    activity = preview->activityId.value_or(QString()).trimmed();
    // An activity wins over a venue, and the plain card is filled only when neither id is present,
    // so at most one of the three is set.
    venue = activity.isEmpty() ? preview->presenceId.value_or(QString()).trimmed() : QString();
    if (activity.isEmpty() && venue.isEmpty()) card = chat::previewCard(*preview);
  }
  // The service often repeats the cached answer; an unchanged result must not make the row
  // rebuild.
  if (card == m_card && activity == m_activityId && venue == m_venueId) return;
  m_card = card;
  m_activityId = activity;
  m_venueId = venue;
  emit previewChanged();
}

}  // namespace mrv
