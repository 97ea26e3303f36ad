/*
 * Gives chat messages and link previews their stored form and derives what lists and bubbles show
 * from a message's type and content. Each schema is a function-local static, built on the first
 * call and then shared by reference. A recall travels as ordinary content:
 * buildMessageRecallContent writes a prefix plus a name, messageRecallActor parses it back, and
 * inShort passes that name to messageRecallText for the translated notice.
 */
#include "app/models/message.h"

#include <QHash>

#include "app/i18n/translator.h"

namespace mrv::models {
namespace {

// Part of stored content: with another value, markers already written would no longer be
// recognised and would preview as "[notification]".
constexpr auto kRecallPrefix = "mrvn:recall:";

// A message stored without a mention list reads as one that mentions nobody, while a message
// built without one writes null.
QStringList readMentionUids(const MapValue& document, const CodecContext& context) {
  // The key is spelled out because this reader gets the whole document, which lets it answer for a
  // missing key too.
  const Value* value = document.find(QStringLiteral("mention_uids"));
  if (value == nullptr || value->isNull()) return QStringList();
  return ValueCodec<QStringList>::read(*value, context);
}

bool isWebUrl(const QString& text) {
  const QString url = text.trimmed().toLower();
  return url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"));
}

}  // namespace

const RecordSchema<MessageLinkPreview>& MessageLinkPreview::schema() {
  static const RecordSchema<MessageLinkPreview> schema(
      "MessageLinkPreview", MRV_FIELD_TABLE(MessageLinkPreview, MRV_MESSAGE_LINK_PREVIEW_FIELDS));
  return schema;
}
MRV_DEFINE_RECORD(MessageLinkPreview)

const RecordSchema<Message>& Message::schema() {
  static const RecordSchema<Message> schema = [] {
    RecordSchema<Message> table("Message", MRV_FIELD_TABLE(Message, MRV_MESSAGE_FIELDS));
    table.customize(&Message::mentionUids,
                    [](FieldCodec<QStringList>& codec) { codec.readDocument = readMentionUids; });
    return table;
  }();
  return schema;
}
MRV_DEFINE_RECORD(Message)
MRV_DEFINE_RECORD_UPDATE(Message, MRV_MESSAGE_UPDATE)

bool Message::isIncomingUnreadFor(const QString& uid, const std::optional<DateTime>& readAt) const {
  if (!senderId || *senderId == uid) return false;
  if (status == MessageStatus::readed) return false;
  if (!readAt) return true;
  // A message created exactly at the read time counts as read: with readAt 10:00, one from 10:00
  // is read and one from 10:01 is not. Without createdAt it counts as unread.
  if (createdAt && !createdAt->isAfter(*readAt)) return false;
  return true;
}

QString Message::inShort() const {
  if (type == MessageType::system) {
    // Must come before the switch, which would turn a recall into "[notification]". A marker
    // without a name still ends up there.
    if (const auto actor = messageRecallActor(content)) return messageRecallText(*actor);
  }
  switch (type) {
    case MessageType::text:
    case MessageType::quote:
      return content.value_or(QString());
    case MessageType::image:
      if (isImageAlbum()) {
        return trParams(QStringLiteral("albumPhotoCount"),
                        {{QStringLiteral("count"), QString::number(imageItems().size())}});
      }
      return QStringLiteral("[image]");
    case MessageType::audio:
      return QStringLiteral("[audio]");
    case MessageType::video:
      return QStringLiteral("[video]");
    case MessageType::location:
      return QStringLiteral("[location]");
    case MessageType::activity:
      return QStringLiteral("[invitation]");
    case MessageType::system:
      return QStringLiteral("[notification]");
    case MessageType::transfer:
      return QStringLiteral("[transfer]");
  }
  return {};
}

QStringList Message::imageItems() const {
  if (media && !media->isEmpty()) return *media;
  // This fallback yields at most one URL, so only `media` can make a message an album.
  if (content && !content->isEmpty()) return {*content};
  return {};
}

bool Message::isImageAlbum() const {
  return type == MessageType::image && imageItems().size() > 1;
}

bool Message::hasUploadedAudio() const {
  return type == MessageType::audio && isWebUrl(content.value_or(QString()));
}

QString buildMessageRecallContent(const QString& name) {
  return QLatin1String(kRecallPrefix) + name.trimmed();
}

std::optional<QString> messageRecallActor(const std::optional<QString>& content) {
  if (!content || !content->startsWith(QLatin1String(kRecallPrefix))) return std::nullopt;
  // The name is trimmed again, so "mrvn:recall: Ana " gives "Ana", and a prefix followed by blanks
  // counts as no marker.
  const QString name = content->mid(QLatin1String(kRecallPrefix).size()).trimmed();
  if (name.isEmpty()) return std::nullopt;
  return name;
}

QString messageRecallText(const QString& name, bool boldName) {
  const QString shown = boldName ? QStringLiteral("【") + name + QStringLiteral("】") : name;
  return tr(QStringLiteral("messageRecalledBy"), QStringList{shown});
}

}  // namespace mrv::models
