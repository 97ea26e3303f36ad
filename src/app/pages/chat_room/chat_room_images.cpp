/*
 * Sends pictures into a chat room, opens and saves the ones shown there, and gathers files from
 * the gallery, the clipboard and drops. Files from these three sources go through offerFiles,
 * whose preview answers with the kept paths and a caption, and then to sendImagesNow, which
 * chooses between one album and separate messages. A row showing the local files enters the
 * timeline first; publish then compresses, uploads and stores, and swaps the row's content for the
 * result. The sends of one object share a counter that limits how many pictures are read and
 * compressed at once. The room may close or the object may go during a wait, so what follows a
 * wait checks for both before it touches the page.
 */
#include "chat_room_images.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>
#include <QtDebug>
#include <algorithm>
#include <limits>
#include <vector>

#include "app/components/photo/checked_picture.h"
#include "app/components/photo/photo_picker_sheet.h"
#include "app/i18n/translator.h"
#include "app/pages/invitation_detail/activity_media_viewer_logic.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/crash_reports.h"
#include "app/utils/module_url.h"
#include "chat_room_actions.h"
#include "chat_room_composer.h"
#include "chat_room_logic.h"
#include "chat_room_timeline.h"
#include "engine/async.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "engine/off_thread.h"
#include "engine/plugin_registry.h"
#include "image_shape_reader.h"
#include "message_list_model.h"
#include "platform/files/file_storage.h"
#include "platform/files/storage_network_access.h"
#include "platform/images/image_codec.h"
#include "platform/images/image_compressor.h"
#include "platform/images/image_picker.h"
#include "platform/store/document_store.h"

namespace mrv {

using models::Message;
using models::MessageStatus;
using models::MessageType;
using platform::store::DateTime;
using platform::store::FieldValue;

namespace {

// A room's pictures zoom to twice the zoom that covers the window, and a tap on the photo closes
// the viewer.
constexpr MediaViewerOptions kViewerOptions{
    .maxCoverZoom = 2, .closeOnTap = true, .membersPictures = true};

// Tells an uploaded picture's address from a local path; a message still being sent, or failed,
// holds paths. Case and surrounding spaces do not matter.
bool isRemoteImage(const QString& text) {
  const QString t = text.trimmed().toLower();
  return t.startsWith(QLatin1String("http://")) || t.startsWith(QLatin1String("https://"));
}

// A caption of spaces alone counts as none, which also matters to sendImagesNow: two pictures with
// such a caption go out as two messages, not as an album.
std::optional<QString> trimmedCaption(const QString& caption) {
  const QString trimmed = caption.trimmed();
  return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// A picture that only lives on the clipboard goes to a file of its own, so that the preview and
// the pipeline read it like a picked one.
QString writeClipboardPicture(const QImage& image) {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
  QDir().mkpath(folder);
  // The random id keeps two pastes apart. The file has to outlive the send, because a retry reads
  // it again from this path.
  const QString path = QDir(folder).filePath(
      QStringLiteral("pasted_%1.png").arg(QUuid::createUuid().toString(QUuid::Id128)));
  // An empty path tells the caller that nothing was written, which is also what a null image leads
  // to.
  return image.save(path, "PNG") ? path : QString();
}

// A picked file's bytes. A JPEG cut short would decode with its missing rows grey: it is refused
// rather than sent damaged (its row keeps the file for another try).
QByteArray readWholePicture(const QString& path) {
  // Runs on a worker thread, as it reads the whole file. The two error codes thrown here are ones
  // that refusalReason turns into a text for the member, so changing them would make such a file
  // look worth another try.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw Error(errc::kNotFound,
                QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
  const QByteArray bytes = file.readAll();
  // Only bytes that begin with the JPEG start marker get the completeness check; other formats go
  // on to the compressor as they are.
  if (bytes.startsWith("\xFF\xD8") && !platform::images::jpegLooksComplete(bytes))
    throw Error(errc::kInvalidArgument, QStringLiteral("the photo %1 is cut short").arg(path));
  return bytes;
}

// Why a picture file cannot be sent at all (its reading or its decoding failed), or "" when
// another try may work.
QString refusalReason(const std::exception_ptr& error) {
  // Rethrowing is how the type behind an exception_ptr is found. An error with another code, or of
  // another type, falls through to the empty answer and so leaves the row open to a retry.
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    if (e.code() == QLatin1String(errc::kResourceExhausted))
      return mrv::tr(QStringLiteral("chatImageTooLarge"));
    if (e.code() == QLatin1String(errc::kInvalidArgument) ||
        e.code() == QLatin1String(errc::kNotFound))
      return mrv::tr(QStringLiteral("chatImageUnreadable"));
  } catch (...) {
  }
  return {};
}

}  // namespace

// Counts the pictures being read or compressed and queues those that wait, first come first
// served. It is held by shared_ptr so that a send that outlives its ChatRoomImages can still give
// its turn back. It has no lock, so it has to be used from one thread.
struct ChatRoomImages::DecodeTurns {
  int running = 0;
  QList<Completer<>> waiting;
};

namespace {

// One picture's turn to be read and compressed; the next waiting picture's turn comes when it
// ends (also by a failure), from the event loop rather than inside this one's unwinding.
class DecodeTurn {
 public:
  // The constructor does not raise the count: waitForDecodeTurn has done so already. Build one
  // right after that wait, with no other wait in between, or the turn is not given back on a
  // failure.
  explicit DecodeTurn(std::shared_ptr<ChatRoomImages::DecodeTurns> turns)
      : m_turns(std::move(turns)) {}
  // A copy would lower the count twice for one turn and let too many pictures through.
  DecodeTurn(const DecodeTurn&) = delete;
  DecodeTurn& operator=(const DecodeTurn&) = delete;
  ~DecodeTurn() {
    --m_turns->running;
    if (m_turns->waiting.isEmpty()) return;
    // One finished turn wakes one waiting picture. The count is already lowered here, so the woken
    // picture finds room unless another one takes the place first.
    Completer<> next = m_turns->waiting.takeFirst();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [next]() mutable { next.complete(); }, Qt::QueuedConnection);
  }

 private:
  std::shared_ptr<ChatRoomImages::DecodeTurns> m_turns;
};

QCoro::Task<> waitForDecodeTurn(std::shared_ptr<ChatRoomImages::DecodeTurns> turns) {
  // A loop rather than a single test: between the release of a turn and the queued wake-up, a
  // newly arrived picture may have taken the place. The woken one then queues again, at the end.
  while (turns->running >= ChatRoomImages::kParallelDecodes) {
    Completer<> turn;
    turns->waiting.append(turn);
    co_await turn;
  }
  ++turns->running;
}

}  // namespace

ChatRoomImages::ChatRoomImages(ChatRoomLogic& logic)
    : ChatRoomPart(logic), m_decodeTurns(std::make_shared<DecodeTurns>()) {}

// ---- sending ----

void ChatRoomImages::sendImages(const QStringList& paths, const QString& caption) {
  if (paths.isEmpty()) return;
  track(sendImagesNow(paths, caption), QStringLiteral("send images"));
}

// One picture goes alone, four or more go as an album, and so do two or three with a caption. Two
// or three without a caption become separate messages.
QCoro::Task<> ChatRoomImages::sendImagesNow(QStringList paths, QString caption) {
  if (paths.isEmpty() || me().isEmpty()) co_return;
  const std::optional<QString> text = trimmedCaption(caption);
  if (paths.size() == 1) {
    co_await uploadSingle(paths.first(), text, std::nullopt);
    co_return;
  }
  if (paths.size() >= 4 || text) {
    co_await uploadAlbum(paths, text);
    co_return;
  }
  // Two or three without a caption: one message each, a millisecond apart, so that the stored
  // order is the picked order. Their rows go in together in that order; they go out side by side.
  QPointer<ChatRoomImages> self(this);
  // The shapes are read before the rows are made, so that each row has its aspect ratio from the
  // start. The paths are copied into the lambda because it runs on another thread.
  auto reading = runOffThread([paths] {
    QList<std::optional<double>> ratios;
    for (const QString& path : paths) ratios.append(chat::readAspectRatio(path));
    return ratios;
  });
  const QList<std::optional<double>> ratios = co_await std::move(reading);
  // A room that closed while the shapes were read sends nothing: no row has gone in and no upload
  // has begun yet.
  if (!self || !isOpen()) co_return;
  // One base time for the whole pick, in microseconds: the steps of 1000 below give three pictures
  // the times now, now + 1 ms and now + 2 ms, whatever time the loop itself takes.
  const qint64 now = DateTime::now(true).microsSinceEpoch();
  std::vector<QCoro::Task<>> singles;
  for (qsizetype i = 0; i < paths.size(); ++i) {
    QStringList one;
    one.append(paths.at(i));
    const Message message =
        startRow(one, std::nullopt, DateTime::fromMicros(now + i * 1000, true), ratios.at(i));
    // A QCoro task starts running when it is called, so publish is already under way here, up to
    // its first wait. The loop below only waits for the ends, and one slow upload does not hold up
    // the others.
    singles.push_back(publish(message, one));
  }
  for (auto& single : singles) co_await std::move(single);
}

// A single picture is an album of one: startRow and publish leave the media list unset below two
// items, so only the content carries it.
QCoro::Task<> ChatRoomImages::uploadSingle(QString path, std::optional<QString> caption,
                                           std::optional<DateTime> createdAt) {
  return uploadAlbum(QStringList{path}, std::move(caption), std::move(createdAt));
}

QCoro::Task<> ChatRoomImages::uploadAlbum(QStringList paths, std::optional<QString> caption,
                                          std::optional<DateTime> createdAt) {
  QPointer<ChatRoomImages> self(this);
  // The header read may fall back to a small decode: never on the interface thread.
  auto reading = runOffThread([first = paths.first()] { return chat::readAspectRatio(first); });
  const std::optional<double> ratio = co_await std::move(reading);
  if (!self || !isOpen()) co_return;
  const Message message = startRow(paths, caption, createdAt, ratio);
  co_await publish(message, paths);
}

Message ChatRoomImages::startRow(const QStringList& paths, const std::optional<QString>& caption,
                                 const std::optional<DateTime>& createdAt,
                                 const std::optional<double>& ratio) {
  // Until the upload ends, content and media hold local paths, which is what the row shows and
  // what a retry sends again. The id made here also names the stored document.
  Message message{.id = QUuid::createUuid().toString(QUuid::WithoutBraces),
                  .roomId = roomId(),
                  .senderId = me(),
                  .type = MessageType::image,
                  .content = paths.first(),
                  .createdAt = createdAt.value_or(DateTime::now(true)),
                  .status = MessageStatus::sending,
                  .aspectRatio = ratio,
                  .caption = caption ? trimmedCaption(*caption) : std::nullopt,
                  .media = paths.size() > 1 ? std::optional<QStringList>(paths) : std::nullopt,
                  .hideLinkPreview = false,
                  .mentionUids = QStringList(),
                  .mentionAll = false};
  // Recorded before the row goes in, so that outgoingImageLocalPath can answer as soon as the row
  // appears.
  m_localImagePaths.insert(*message.id, paths);
  logic().timeline().insertOutgoing(ChatRow{message, {}});
  return message;
}

// Takes one message from its local files to the store. After the first wait the object is used
// only through the checked self, and what the rest needs (room, store, turns, id) is copied
// beforehand, so the upload and the writes can finish after the object has gone. Errors end here:
// they are recorded and the row is marked failed.
QCoro::Task<> ChatRoomImages::publish(Message message, QStringList files) {
  QPointer<ChatRoomImages> self(this);
  const QString room = message.roomId.value_or(roomId());
  // The store stays the one of the room that started the send, also after the room has closed.
  const std::shared_ptr<platform::store::DocumentStore> documents = logic().sharedStore();
  QStringList urls;
  const std::shared_ptr<DecodeTurns> turns = m_decodeTurns;
  const QString id = message.id.value_or(QString());
  const auto fileCount = static_cast<double>(files.size());
  setUploadProgress(id, 0.0);
  // Filled only when reading or compressing fails for good. A failed upload or store write leaves
  // it empty, and the row can then be retried.
  QString refused;
  try {
    const auto compressor = PluginRegistry::instance().get<platform::images::ImageCompressor>();
    const auto storage = PluginRegistry::instance().get<platform::files::FileStorage>();
    for (qsizetype done = 0; done < files.size(); ++done) {
      const QString file = files.at(done);
      QByteArray bytes;
      co_await waitForDecodeTurn(turns);
      try {
        // The turn covers reading and compressing, not the upload: it ends with this block, so the
        // next picture can be compressed while this one is on its way. The original's bytes are
        // freed here too.
        const DecodeTurn turn(turns);
        auto reading = runOffThread([file] { return readWholePicture(file); });
        const QByteArray original = co_await std::move(reading);
        auto compressing = compressor->compressBytes(
            original,
            platform::images::CompressRequest{.minWidth = kBoundWidth,
                                              .minHeight = kBoundHeight,
                                              .quality = kQuality,
                                              .format = platform::images::EncodeFormat::Webp});
        bytes = co_await std::move(compressing);
      } catch (...) {
        // The file itself cannot be sent: another try would fail the same way.
        refused = refusalReason(std::current_exception());
        throw;
      }
      // A picture that compresses to nothing, or whose upload does not end in success below, is
      // left out and the others still go. The message fails when no picture is left.
      if (bytes.isEmpty()) continue;
      auto hashing = runOffThread([bytes] {
        return QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
      });
      // The name is the hash of the compressed bytes, so a retry that produces the same bytes
      // writes to the same place in the room's folder instead of adding a second file.
      const QString name = co_await std::move(hashing);
      platform::files::SettableMetadata metadata{
          QStringLiteral("image/webp"), QLatin1String(kCacheControl), {}};
      metadata.customMetadata.insert(QStringLiteral("owner_id"),
                                     message.senderId.value_or(QString()));
      const auto ref = storage->ref(QStringLiteral("rooms/%1/%2").arg(room, name));
      auto putting =
          ref.putData(bytes, metadata, [self, id, done, fileCount](qint64 sent, qint64 total) {
            // Progress counts whole files plus the part of the current one: the second of four
            // files, half sent, gives (1 + 0.5) / 4 = 0.375. With no known total the piece counts
            // as complete, which avoids a division by zero.
            const double piece = total > 0 ? double(sent) / double(total) : 1.0;
            if (self) self->setUploadProgress(id, (double(done) + piece) / fileCount);
          });
      const platform::files::UploadSnapshot put = co_await std::move(putting);
      if (put.state != platform::files::TaskState::Success) continue;
      auto addressing = ref.getDownloadUrl();
      const QString url = co_await std::move(addressing);
      urls.append(url);
      // Into the shared cache at once, so that a pick of any size never holds more than one
      // picture's bytes.
      auto seeding = runOffThread([url, bytes] { platform::files::seedDiskCache(url, bytes); });
      co_await std::move(seeding);
    }
    if (self) setUploadProgress(id, std::nullopt);
    if (urls.isEmpty()) {
      if (self) markFailed(message);
      co_return;
    }
    Message sent = message;
    sent.content = urls.first();
    // Judged by what was uploaded, not by what was picked: an album of three of which one picture
    // got through is stored as a single picture, without a media list.
    sent.media = urls.size() >= 2 ? std::optional<QStringList>(urls) : std::nullopt;
    sent.updatedAt = DateTime::now(true);
    sent.status = MessageStatus::sent;
    auto data = models::toFirestore(sent);
    data.insert(QStringLiteral("id"), *sent.id);
    // The document carries the id given in startRow, so a retry of the same row overwrites it
    // rather than adding a second message.
    auto writing =
        documents->doc(QStringLiteral("rooms/%1/messages/%2").arg(room, *sent.id)).set(data);
    co_await std::move(writing);
    // The room is pointed at the message only after the message is written, so last_message_id
    // does not name a document that is not there yet.
    auto pointing = documents->doc(QStringLiteral("rooms/") + room)
                        .update({{QStringLiteral("last_message_id"), *sent.id},
                                 {QStringLiteral("updated_at"), FieldValue::serverTimestamp()}});
    co_await std::move(pointing);
    // The row now holds the uploaded addresses in place of the local paths.
    if (self) replaceRow(sent);
  } catch (...) {
    const QString why = describeException(std::current_exception());
    qWarning().noquote() << "chat room: image send failed:" << why;
    recordNonFatalError(QStringLiteral("chat image send: ") + why, QString());
    if (!self) co_return;
    setUploadProgress(id, std::nullopt);
    // A refusal blocks the retry of this row (see retryNow). It is set before markFailed, so the
    // reason is already known when the row turns to failed.
    if (!refused.isEmpty() && message.id) {
      m_refusals.insert(*message.id, refused);
      emit refusalsChanged();
    }
    markFailed(message);
  }
}

// An empty fraction ends the upload and removes its entry; a number is held between 0 and 1. The
// change signal goes out only when something changed, so repeated reports of the same value do not
// refresh the view.
void ChatRoomImages::setUploadProgress(const QString& messageId, std::optional<double> fraction) {
  if (messageId.isEmpty()) return;
  if (!fraction) {
    if (m_uploadProgress.remove(messageId) > 0) emit uploadProgressChanged();
    return;
  }
  const double clamped = std::clamp(*fraction, 0.0, 1.0);
  // The second test is needed for the first report: a missing entry reads as 0, so without it the
  // opening 0.0 would pass for unchanged and no progress would show.
  if (m_uploadProgress.value(messageId).toDouble() == clamped &&
      m_uploadProgress.contains(messageId))
    return;
  m_uploadProgress.insert(messageId, clamped);
  emit uploadProgressChanged();
}

// Callers pass the message as it was before the upload, so the failed row keeps its local paths,
// the ones retryNow looks for.
void ChatRoomImages::markFailed(const Message& message) {
  Message failed = message;
  failed.status = MessageStatus::failed;
  replaceRow(failed);
}

// Swaps only the message inside the row and keeps the row's other data. It does nothing once the
// room has closed or when the row is no longer in the list.
void ChatRoomImages::replaceRow(const Message& message) {
  if (!isOpen() || !message.id) return;
  MessageListModel& model = logic().timeline().messageList();
  const qsizetype at = model.indexOf(*message.id);
  if (at < 0) return;
  ChatRow row = model.at(at);
  row.message = message;
  model.replace(at, row);
}

void ChatRoomImages::retryOutgoingImage(const QString& messageId) {
  track(retryNow(messageId), QStringLiteral("retry image"));
}

QCoro::Task<> ChatRoomImages::retryNow(QString messageId) {
  if (!isOpen()) co_return;
  const auto row = logic().timeline().row(messageId);
  // Only a failed picture row without a refusal goes out again. The status turns to sending before
  // the first wait, so a second tap finds the row no longer failed and does not start another
  // upload.
  if (!row || row->message.status != MessageStatus::failed ||
      row->message.type != MessageType::image || m_refusals.contains(messageId))
    co_return;
  QStringList local;
  for (const QString& item : row->message.imageItems()) {
    if (!isRemoteImage(item)) local.append(item);
  }
  if (local.isEmpty()) co_return;
  m_localImagePaths.insert(messageId, local);
  Message sending = row->message;
  sending.status = MessageStatus::sending;
  replaceRow(sending);
  co_await publish(sending, local);
}

// Empty for a message that was not sent from here. An index outside the list gives the first
// picture rather than nothing.
QString ChatRoomImages::outgoingImageLocalPath(const QString& messageId, int index) const {
  const QStringList paths = m_localImagePaths.value(messageId);
  if (messageId.isEmpty() || paths.isEmpty()) return {};
  return index >= 0 && index < paths.size() ? paths.at(index) : paths.first();
}

// Collects the uploaded pictures of the whole timeline for the viewer, from the model's last row
// to its first, with the place of the tapped one. If the last row has two pictures and the row
// before it one, a tap on the last row's second picture gives start 1 of three.
QVariantMap ChatRoomImages::timelineImages(const QString& messageId, int itemIndex,
                                           const QString& url) const {
  const MessageListModel& model = logic().timeline().messageList();
  QStringList urls;
  int start = -1;
  for (qsizetype row = model.size() - 1; row >= 0; --row) {
    const Message& m = model.at(row).message;
    if (m.type != MessageType::image) continue;
    const QStringList items = m.imageItems();
    for (int i = 0; i < items.size(); ++i) {
      if (!items.at(i).startsWith(QLatin1String("http"))) continue;
      // The place is the count of addresses collected so far, not the item's own index, since
      // earlier rows add theirs and items still on disk are skipped. Matching by message and item,
      // not by address, finds the right copy when the same picture appears twice.
      if (start < 0 && m.id == messageId && i == itemIndex) start = static_cast<int>(urls.size());
      urls.append(items.at(i));
    }
  }
  if (urls.isEmpty())
    return {{QStringLiteral("start"), 0}, {QStringLiteral("urls"), QStringList{url}}};
  // When the message or item was not found, the address decides; an address that is not in the
  // list either opens the first picture.
  if (start < 0) start = std::max(0, static_cast<int>(urls.indexOf(url)));
  return {{QStringLiteral("start"), start}, {QStringLiteral("urls"), urls}};
}

void ChatRoomImages::openTimelinePhotos(const QString& messageId, const QString& url,
                                        int itemIndex) {
  if (!url.startsWith(QLatin1String("http"))) return;
  const QVariantMap found = timelineImages(messageId, itemIndex, url);
  ActivityMediaViewerLogic::open(found.value(QStringLiteral("urls")).toStringList(),
                                 found.value(QStringLiteral("start")).toInt(), kViewerOptions);
}

// ---- saving ----

void ChatRoomImages::saveSelectedImages() {
  track(
      [](QPointer<ChatRoomImages> self) -> QCoro::Task<> {
        // The pointer is a parameter, not a capture: a coroutine keeps its parameters in its own
        // frame, while a capture would go with the temporary lambda at the first wait.
        if (self) co_await self->saveSelectedNow();
      }(this),
      QStringLiteral("save images"));
}

QCoro::Task<bool> ChatRoomImages::saveSelectedNow() {
  const auto selected = logic().actions().selected();
  if (!selected) co_return false;
  QPointer<ChatRoomImages> self(this);
  bool any = false;
  for (const QString& item : selected->imageItems()) {
    if (!item.startsWith(QLatin1String("http"))) continue;
    auto saving = saveChatImage(item);
    // The wait stands on the left of the "or" on purpose: the other way round, the first saved
    // picture would make the rest be skipped. One saved picture out of three is enough for the
    // success toast.
    any = co_await std::move(saving) || any;
  }
  chat::toast(mrv::tr(any ? QStringLiteral("imageSaved") : QStringLiteral("failedToSaveImage")));
  if (self && isOpen()) logic().actions().clearMessageSelection();
  co_return any;
}

QCoro::Task<bool> saveChatImage(QString url) {
  if (!isRemoteImage(url)) co_return false;
  auto download = CheckedPicture::downloadToTemp(url);
  const std::optional<QString> downloaded = co_await std::move(download);
  if (!downloaded) co_return false;
  const QString folder = ActivityMediaViewerLogic::saveFolder();
  QDir().mkpath(folder);
  // Several pictures saved within one millisecond get names of their own.
  const QFileInfo named(QDir(folder).filePath(ActivityMediaViewerLogic::savedName(*downloaded)));
  QString target = named.filePath();
  // QFile::copy does not overwrite an existing file, so a free name is found first: with photo.jpg
  // and photo_1.jpg taken, the copy becomes photo_2.jpg.
  for (int n = 1; QFileInfo::exists(target); ++n) {
    target = named.dir().filePath(
        named.completeBaseName() + QStringLiteral("_%1").arg(n) +
        (named.suffix().isEmpty() ? QString() : QLatin1Char('.') + named.suffix()));
  }
  const bool saved = QFile::copy(*downloaded, target);
  // The temporary download goes whether or not the copy worked.
  QFile::remove(*downloaded);
  co_return saved;
}

// ---- where pictures come from ----

QStringList ChatRoomImages::pictureFiles(const QStringList& candidates) {
  // Takes file addresses and plain paths alike, keeping their order. Relative paths are dropped,
  // or a pasted word that happens to match a file in the working folder would be taken for a
  // picture.
  QStringList out;
  for (const QString& candidate : candidates) {
    const QString trimmed = candidate.trimmed();
    const QUrl url(trimmed);
    const QString path = url.isLocalFile() ? url.toLocalFile() : trimmed;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isAbsolute() || !info.isFile()) continue;
    // Judged by the bytes, not the name: a picture file whatever it is called.
    if (QImageReader::imageFormat(path).isEmpty() &&
        !path.endsWith(QLatin1String(".heic"), Qt::CaseInsensitive) &&
        !path.endsWith(QLatin1String(".heif"), Qt::CaseInsensitive))
      continue;
    out.append(info.absoluteFilePath());
  }
  return out;
}

namespace {
void galleryFailed(const std::exception_ptr& error) {
  recordNonFatalError(QStringLiteral("chat gallery: ") + describeException(error), QString());
  chat::toast(mrv::tr(QStringLiteral("unknownError")));
}
}  // namespace

void ChatRoomImages::openGallery() {
  logic().composer().closePanels();
  track(pickFromGallery(), QStringLiteral("gallery"));
}

// An empty pick ends quietly. An error, from the picker or from the preview that follows it, is
// recorded and shown as one toast.
QCoro::Task<> ChatRoomImages::pickFromGallery() {
  QPointer<ChatRoomImages> self(this);
  std::exception_ptr failed;
  try {
    const auto picker = PluginRegistry::instance().get<platform::images::ImagePicker>();
    // Any number: the send queues them (kParallelDecodes).
    auto picking =
        picker->pickMultiImage(platform::images::PickRequest{}, std::numeric_limits<int>::max());
    const QList<platform::images::PickedFile> picked = co_await std::move(picking);
    if (picked.isEmpty() || !self || !isOpen()) co_return;
    QStringList files;
    for (const auto& file : picked) files.append(file.path);
    co_await offerFiles(files);
  } catch (...) {
    failed = std::current_exception();
  }
  if (failed) galleryFailed(failed);
}

// Tries files first, then text whose lines are paths of pictures, then a bare image, and stops at
// the first that gives something. False means that the clipboard held no usable picture and
// nothing was started.
bool ChatRoomImages::pasteFromClipboard() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return false;
  QStringList files;
  if (data->hasUrls()) {
    QStringList candidates;
    for (const QUrl& url : data->urls()) candidates.append(url.toString());
    files = pictureFiles(candidates);
  }
  if (files.isEmpty() && data->hasText())
    files = pictureFiles(data->text().split(QLatin1Char('\n')));
  if (files.isEmpty() && data->hasImage()) {
    const QString written = writeClipboardPicture(qvariant_cast<QImage>(data->imageData()));
    if (!written.isEmpty()) files.append(written);
  }
  if (files.isEmpty()) return false;
  track(offerFiles(files), QStringLiteral("paste"));
  return true;
}

// Dropped items that are not local picture files are left out; the answer is true when at least
// one remained and the preview was started.
bool ChatRoomImages::offerDroppedUrls(const QList<QUrl>& urls) {
  QStringList candidates;
  for (const QUrl& url : urls) candidates.append(url.toString());
  const QStringList files = pictureFiles(candidates);
  if (files.isEmpty()) return false;
  track(offerFiles(files), QStringLiteral("drop"));
  return true;
}

// Shows the preview and sends what the member kept there. A room that is closed or read-only shows
// no preview.
QCoro::Task<> ChatRoomImages::offerFiles(QStringList paths) {
  if (paths.isEmpty() || !isOpen() || !logic().readOnlyText().isEmpty()) co_return;
  QPointer<ChatRoomImages> self(this);
  logic().composer().closePanels();
  FullScreenRequest request;
  request.source = appModuleUrl(QStringLiteral("pages/chat_room/ui/ImageSendPreview.qml"));
  request.properties = {{QStringLiteral("paths"), paths}};
  const QVariant answer = co_await OverlayService::instance().showFullScreen(std::move(request));
  // The preview can stay open for long, so the room is checked again before its answer is used. An
  // answer without paths, as from a screen left without sending, gives an empty list and sends
  // nothing.
  if (!self || !isOpen()) co_return;
  const QVariantMap chosen = answer.toMap();
  const QStringList kept = chosen.value(QStringLiteral("paths")).toStringList();
  if (kept.isEmpty()) co_return;
  co_await sendImagesNow(kept, chosen.value(QStringLiteral("caption")).toString());
}

}  // namespace mrv
