#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QTimeZone>
#include <QVariantMap>
#include <optional>

#include "app/models/message.h"

namespace mrv {

// One loaded message and the reactions its document holds (member uid to emoji).
struct ChatRow {
  models::Message message;
  QHash<QString, QString> reactions;
  // The distinct emojis of the reactions in the order they first appear in the document: the
  // chips keep their places while members react.
  QStringList reactionOrder;

  QString id() const { return message.id.value_or(QString()); }
};

// The loaded messages of an open room, newest first (row 0 is the newest, drawn at the bottom).
// The room's controller changes it a row (or a page of rows) at a time as the live queries report
// documents added, changed and removed, so that the view keeps its delegates and its scroll
// position. What a row shows beside its message (the side, the grouping with the message above,
// the time header, the quoted message) is worked out when the view asks; what only its own text
// decides (the escaped text with its links, the shared cards) is worked out once per row. A room
// may hold thousands of rows while the member scrolls: finding a row by its id does not walk them.
class MessageListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    MessageIdRole = Qt::UserRole + 1,
    SenderIdRole,
    SenderNameRole,
    TypeRole,
    ContentRole,
    RichTextRole,
    SystemTextRole,
    StatusRole,
    IsReceivedRole,
    IsSystemRole,
    IsSeriesRole,
    ShowAvatarRole,
    TimeHeaderRole,
    HasQuoteRole,
    QuoteIdRole,
    QuoteSenderNameRole,
    QuotePreviewRole,
    ReactionsRole,
    MyReactionRole,
    // The activity of an activity message, or the one a text shares (its card under the bubble).
    ActivityIdRole,
    VenueIdRole,
    // The stored preview of a foreign page that the bubble shows: url, title, description,
    // imageUrl, site, playBadge; empty when none.
    LinkPreviewRole,
    // A tap opens the message's link (the long press selects it).
    HasLinkRole,
    // The foreign link of a text without a stored preview, previewed live under the bubble.
    LiveLinkRole,
    // What the quote strip shows besides its summary: {kind: "audio" with seconds, "image" with
    // thumb, "activity" with activityId, or "text"}.
    QuoteLookRole,
    // Pictures: the image items (uploaded URLs or local files), the trimmed caption (as sent, and
    // as shown: its mentions isolated as a text's are) and the first picture's width-to-height
    // ratio (0 when unknown).
    ImageItemsRole,
    CaptionRole,
    ShownCaptionRole,
    AspectRatioRole,
    // A voice message's length in whole seconds.
    DurationRole,
    // A shared place: latitude and longitude kept within range (NaN when it has none).
    LatitudeRole,
    LongitudeRole,
    AmountRole,
    // The sender's photo URL ("" until the members are read, or when the member has none).
    SenderPhotoRole,
  };

  explicit MessageListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The signed-in member (whose messages stand on the right) and the names of the room's members.
  void setMe(const QString& uid);
  void setNames(const QHash<QString, QString>& names);
  void setPhotos(const QHash<QString, QString>& photos);

  qsizetype size() const { return m_rows.size(); }
  const ChatRow& at(qsizetype row) const { return m_rows.at(row).row; }
  // -1 when no row has the id.
  qsizetype indexOf(const QString& id) const;
  void insert(qsizetype row, const ChatRow& value);
  // Several rows at once from `row` on, newest first: one change for the view.
  void insertBlock(qsizetype row, const QList<ChatRow>& rows);
  void replace(qsizetype row, const ChatRow& value);
  ChatRow takeAt(qsizetype row);
  void clear();

  // The summary of a quoted message in a reply's strip, by its type.
  static QString quoteSummary(const models::Message& message);
  static QVariantMap quoteLook(const models::Message& message);
  // The first uploaded picture of a picture message ("" for others and local files).
  static QString quoteThumbnail(const models::Message& message);
  // A notice as its row shows it: escaped, the member's own name as "you", and what stands in
  // brackets ("[name]", "【name】") in bold without its brackets.
  static QString systemRichText(const QString& notice, const QString& ownName);

 private:
  // What a row shows that depends on its message alone.
  struct Look {
    QString richText;
    QString activityId;
    QString venueId;
    QVariantMap linkPreview;
    QString liveLink;
    bool hasLink = false;
  };
  struct Entry {
    ChatRow row;
    mutable std::optional<Look> look;
  };

  // The row drawn above `row` has changed: its grouping and time header may change with it.
  void neighbourChanged(qsizetype row);
  QString nameOf(const std::optional<QString>& uid) const;
  const Look& lookOf(const Entry& entry) const;
  QString timeHeader(const models::Message& message, const models::Message* older) const;
  // The index of ids: a row's slot less the slot of row 0 is its row. Rows that come at either
  // end keep it; one that comes or goes in the middle has it made again when next asked.
  void indexInserted(qsizetype row, qsizetype count);
  void indexRemoved(qsizetype row, const QString& id);
  void ensureIndex() const;

  QList<Entry> m_rows;
  QString m_me;
  QHash<QString, QString> m_names;
  QHash<QString, QString> m_photos;
  QTimeZone m_zone = QTimeZone::systemTimeZone();
  mutable QHash<QString, qint64> m_slots;
  mutable qint64 m_firstSlot = 0;
  mutable bool m_indexStale = true;
};

}  // namespace mrv
