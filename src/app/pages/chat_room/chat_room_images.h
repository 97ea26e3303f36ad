#pragma once

#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "app/models/message.h"
#include "chat_room_part.h"
#include "platform/store/value.h"

namespace mrv {

// The room's pictures: sending photos (one message each, or one album), with the row on screen
// at once from the local files and the message written only once every picture is stored; a
// failed send keeps its row and its files for a retry. Also where pictures come from (the
// gallery, the clipboard, a dropped file), the photo viewer over the room's pictures, and saving
// them.
class ChatRoomImages : public ChatRoomPart {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("part of ChatRoomLogic")
  // How far each outgoing picture message has come, by message id: 0 to 1 over all its pictures.
  // A message is here only while its pictures are being stored.
  Q_PROPERTY(QVariantMap uploadProgress READ uploadProgress NOTIFY uploadProgressChanged)
  // Outgoing messages whose pictures the app refused (too large, damaged, cut short, unreadable):
  // message id to the reason shown under the picture. Sending them again would fail again, so
  // they are not retried.
  Q_PROPERTY(QVariantMap refusals READ refusals NOTIFY refusalsChanged)

 public:
  // Compressed to WebP within these bounds: a photo keeps enough for a full-screen view.
  static constexpr int kBoundWidth = 1920;
  static constexpr int kBoundHeight = 1080;
  static constexpr int kQuality = 80;
  static constexpr auto kCacheControl = "private, max-age=604800";
  // Pictures read and compressed at the same time across the room's sends: each holds a whole
  // decoded photo in memory, so a pick of any size goes out a few at a time.
  static constexpr int kParallelDecodes = 2;
  // The room's queue of pictures waiting for their turn.
  struct DecodeTurns;

  explicit ChatRoomImages(ChatRoomLogic& logic);

  // Sends picked photos: one photo, or two or three without a caption, as single messages (in the
  // picked order); four or more, or several with a caption, as one album.
  Q_INVOKABLE void sendImages(const QStringList& paths, const QString& caption);
  QVariantMap refusals() const { return m_refusals; }
  // Sends a failed image message again from its local files; not one whose pictures were refused.
  Q_INVOKABLE void retryOutgoingImage(const QString& messageId);
  // The local file of an outgoing picture ("" when there is none); an index outside the list
  // gives the first.
  Q_INVOKABLE QString outgoingImageLocalPath(const QString& messageId, int index = 0) const;
  // The room's uploaded pictures, oldest first, and where the tapped one stands:
  // {start: int, urls: [..]}.
  Q_INVOKABLE QVariantMap timelineImages(const QString& messageId, int itemIndex,
                                         const QString& url) const;
  // Opens the photo viewer on a tapped uploaded picture; nothing for a local file.
  Q_INVOKABLE void openTimelinePhotos(const QString& messageId, const QString& url,
                                      int itemIndex = 0);
  // Saves the selected message's uploaded pictures, one after the other, then says whether any
  // was saved and clears the selection.
  Q_INVOKABLE void saveSelectedImages();

  // Where pictures come from: the gallery (the file chooser), the clipboard (a picture, or the
  // path of a picture file), or files dropped on the room. Each opens the send preview.
  Q_INVOKABLE void openGallery();
  // True when the clipboard held a picture or a picture file (the paste is then taken).
  Q_INVOKABLE bool pasteFromClipboard();
  // True when at least one dropped URL is a local picture file.
  Q_INVOKABLE bool offerDroppedUrls(const QList<QUrl>& urls);

  // The steps, for tests: what sendImages starts, completing when its messages are sent or failed.
  QCoro::Task<> sendImagesNow(QStringList paths, QString caption);
  QCoro::Task<> retryNow(QString messageId);
  QCoro::Task<bool> saveSelectedNow();
  // Opens the send preview with these files and sends what it gives back.
  QCoro::Task<> offerFiles(QStringList paths);

  // Local picture files among `candidates` (paths or file URLs), in order.
  static QStringList pictureFiles(const QStringList& candidates);

  QVariantMap uploadProgress() const { return m_uploadProgress; }

 signals:
  void uploadProgressChanged();
  void refusalsChanged();

 private:
  QCoro::Task<> uploadSingle(QString path, std::optional<QString> caption,
                             std::optional<platform::store::DateTime> createdAt);
  QCoro::Task<> uploadAlbum(QStringList paths, std::optional<QString> caption,
                            std::optional<platform::store::DateTime> createdAt = std::nullopt);
  // The row of an outgoing message, on screen at once with its local files.
  models::Message startRow(const QStringList& paths, const std::optional<QString>& caption,
                           const std::optional<platform::store::DateTime>& createdAt,
                           const std::optional<double>& ratio);
  QCoro::Task<> publish(models::Message message, QStringList files);
  void markFailed(const models::Message& message);
  void replaceRow(const models::Message& message);
  QCoro::Task<> pickFromGallery();

  void setUploadProgress(const QString& messageId, std::optional<double> fraction);

  // Shared with the sends under way, which go on after the room has closed.
  std::shared_ptr<DecodeTurns> m_decodeTurns;
  QHash<QString, QStringList> m_localImagePaths;
  QVariantMap m_uploadProgress;
  QVariantMap m_refusals;
};

// Saves one picture of the room to the member's pictures folder: true when it was downloaded
// (http or https only) and written.
QCoro::Task<bool> saveChatImage(QString url);

}  // namespace mrv
