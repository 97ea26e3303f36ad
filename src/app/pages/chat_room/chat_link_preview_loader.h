#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantMap>
#include <optional>

namespace mrv {

struct ChatLinkPreview;

// Resolves one link of a message for the row: the cached answer at once, then the service's. The
// row shows a page's card, an own activity's or venue's live card, or nothing.
class ChatLinkPreviewLoader : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
  // The page's card (see chat::previewCard); empty when the link shows an own card or nothing.
  Q_PROPERTY(QVariantMap card READ card NOTIFY previewChanged)
  Q_PROPERTY(QString activityId READ activityId NOTIFY previewChanged)
  Q_PROPERTY(QString venueId READ venueId NOTIFY previewChanged)

 public:
  explicit ChatLinkPreviewLoader(QObject* parent = nullptr);

  QString url() const { return m_url; }
  void setUrl(const QString& url);
  QVariantMap card() const { return m_card; }
  QString activityId() const { return m_activityId; }
  QString venueId() const { return m_venueId; }

 signals:
  void urlChanged();
  void previewChanged();

 private:
  void show(const std::optional<ChatLinkPreview>& preview);

  QString m_url;
  int m_generation = 0;
  QVariantMap m_card;
  QString m_activityId;
  QString m_venueId;
};

}  // namespace mrv
