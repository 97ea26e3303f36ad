#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "app/models/record/typed_layer.h"

namespace mrv::models {

MRV_ENUM(MessageType, text, image, audio, video, location, activity, system, quote, transfer)
// "readed" is the stored name of a message its recipient has read; the app only reads it.
MRV_ENUM(MessageStatus, sending, sent, readed, failed)

#define MRV_MESSAGE_LINK_PREVIEW_FIELDS(X)          \
  X(QString, url, Required, )                       \
  X(QString, title, Defaulted, )                    \
  X(QString, description, Defaulted, )              \
  X(QString, imageUrl, Defaulted, )                 \
  X(QString, siteName, Defaulted, )                 \
  X(std::optional<QString>, activityId, Optional, ) \
  X(std::optional<QString>, hostUid, Optional, )

// The preview of a link in a message; `activityId` and `hostUid` are set when the link names one
// of the app's activities.
struct MessageLinkPreview {
  MRV_RECORD(MessageLinkPreview, MRV_MESSAGE_LINK_PREVIEW_FIELDS)
  MRV_RECORD_VALUE_EQUALITY(MessageLinkPreview)
};

#define MRV_MESSAGE_FIELDS(X)                                   \
  X(std::optional<QString>, id, Optional, )                     \
  X(std::optional<QString>, roomId, Optional, )                 \
  X(std::optional<QString>, senderId, Optional, )               \
  X(MessageType, type, Defaulted, MessageType::text)            \
  X(std::optional<QString>, content, Optional, )                \
  X(std::optional<GeoPoint>, location, Optional, )              \
  X(std::optional<qint64>, duration, Optional, )                \
  X(std::optional<DateTime>, createdAt, Optional, )             \
  X(std::optional<DateTime>, updatedAt, Optional, )             \
  X(MessageStatus, status, Defaulted, MessageStatus::sending)   \
  X(std::optional<QString>, quoteId, Optional, )                \
  X(std::optional<double>, aspectRatio, Optional, )             \
  X(std::optional<double>, amount, Optional, )                  \
  X(std::optional<QString>, transcribedText, Optional, )        \
  X(std::optional<QString>, translatedText, Optional, )         \
  X(std::optional<QString>, caption, Optional, )                \
  X(std::optional<QStringList>, media, Optional, )              \
  X(std::optional<MessageLinkPreview>, linkPreview, Optional, ) \
  X(bool, hideLinkPreview, Defaulted, false)                    \
  X(std::optional<QStringList>, mentionUids, Optional, )        \
  X(bool, mentionAll, Defaulted, false)                         \
  X(std::optional<QString>, replyToUid, Optional, )             \
  X(std::optional<QString>, replyToMessageId, Optional, )

#define MRV_MESSAGE_UPDATE(V, S) \
  V(transcribedText)             \
  V(translatedText)

// One chat message, in a room's "messages". What `content` holds depends on the type: the text,
// the first image URL, the voice recording's URL once uploaded, a place name, a shared activity's
// id, or a notice (the recall marker among them).
struct Message {
  MRV_RECORD(Message, MRV_MESSAGE_FIELDS)
  MRV_RECORD_COPY(Message, MRV_MESSAGE_FIELDS)
  MRV_RECORD_VALUE_EQUALITY(Message)
  MRV_RECORD_UPDATE(Message, MRV_MESSAGE_UPDATE)

  static constexpr const char* kCollectionName = "messages";
  static constexpr TypedOps kTypedOps{.add = true, .update = true};

  // Whether the member with `uid` has yet to read this message, given the member's last read time.
  bool isIncomingUnreadFor(const QString& uid, const std::optional<DateTime>& readAt) const;
  // The one-line preview that every list showing a message uses.
  QString inShort() const;
  // The image URLs the message shows: `media`, else its content alone.
  QStringList imageItems() const;
  bool isImageAlbum() const;
  // A voice message whose recording has reached the web.
  bool hasUploadedAudio() const;
};

MRV_TYPED_LAYER_NAMES(Message)

// `orderByCreatedAt(true)`: newest first, the order of a room's message list.
#define MRV_MESSAGE_QUERY(W, O, D) O(orderByCreatedAt, createdAt)

MRV_QUERY_METHODS(Message, MRV_MESSAGE_QUERY)

// The content of the system message that takes a recalled message's place.
QString buildMessageRecallContent(const QString& name);
// The name inside a recall marker; none for any other content.
std::optional<QString> messageRecallActor(const std::optional<QString>& content);
// The notice shown for a recall; the bubble sets `boldName`, the one-line preview does not.
QString messageRecallText(const QString& name, bool boldName = false);

}  // namespace mrv::models
