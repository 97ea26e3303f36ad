#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <optional>

#include "app/models/message.h"

namespace mrv {

// One loaded message and the reactions its document holds (member uid to emoji).
struct ChatRow {
  models::Message message;
  QHash<QString, QString> reactions;

  QString id() const { return message.id.value_or(QString()); }
};

// The loaded messages of an open room, newest first (row 0 is the newest, drawn at the bottom).
// The room's controller changes it one row at a time as the live queries report documents added,
// changed and removed, so that the view keeps its delegates and its scroll position. What a row
// shows beside its message (the side, the grouping with the message above, the time header, the
// quoted message) is worked out when the view asks.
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
  };

  explicit MessageListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The signed-in member (whose messages stand on the right) and the names of the room's members.
  void setMe(const QString& uid);
  void setNames(const QHash<QString, QString>& names);

  qsizetype size() const { return m_rows.size(); }
  const ChatRow& at(qsizetype row) const { return m_rows.at(row); }
  // -1 when no row has the id.
  qsizetype indexOf(const QString& id) const;
  void insert(qsizetype row, const ChatRow& value);
  // Rows older than every loaded one, newest first.
  void appendOlder(const QList<ChatRow>& rows);
  void replace(qsizetype row, const ChatRow& value);
  ChatRow takeAt(qsizetype row);
  void clear();

  // The one-line text that stands for a message where it is quoted or pinned.
  static QString quotingContent(const models::Message& message);

 private:
  // The row drawn above `row` has changed: its grouping and time header may change with it.
  void neighbourChanged(qsizetype row);
  QString nameOf(const std::optional<QString>& uid) const;

  QList<ChatRow> m_rows;
  QString m_me;
  QHash<QString, QString> m_names;
};

}  // namespace mrv
