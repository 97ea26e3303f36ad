#include "message_list_model.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>

#include "app/i18n/translator.h"
#include "message_text.h"

namespace mrv {

using models::Message;
using models::MessageType;

namespace {

constexpr qint64 kSeparateAfterMicros = 5LL * 60 * 1'000'000;
constexpr qint64 kDayMicros = 24LL * 3600 * 1'000'000;

template <class E>
QString enumName(E value) {
  return enumDescriptor(value).names().value(static_cast<int>(value));
}

QString bracketed(const char* key) {
  return QLatin1Char('[') + tr(QString::fromLatin1(key)) + QLatin1Char(']');
}

// The time header above a row: when the message is the first loaded or came five minutes or more
// after the one above it.
QString timeHeader(const Message& message, const Message* older) {
  if (!message.createdAt) return {};
  if (older && older->createdAt &&
      message.createdAt->microsSinceEpoch() - older->createdAt->microsSinceEpoch() <
          kSeparateAfterMicros) {
    return {};
  }
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(
      message.createdAt->microsSinceEpoch() / 1000, QTimeZone::systemTimeZone());
  const bool today =
      platform::store::DateTime::now().microsSinceEpoch() - message.createdAt->microsSinceEpoch() <
      kDayMicros;
  return local.toString(today ? QStringLiteral("HH:mm") : QStringLiteral("MM-dd HH:mm"));
}

QVariantList reactionCounts(const QHash<QString, QString>& reactions) {
  // In order of the emoji, so that the chips stand still while members react.
  QMap<QString, int> counts;
  for (const QString& emoji : reactions) ++counts[emoji];
  QVariantList out;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    out.append(QVariantMap{{QStringLiteral("emoji"), it.key()}, {QStringLiteral("count"), *it}});
  return out;
}

QVariantMap previewCard(const std::optional<models::MessageLinkPreview>& preview) {
  if (!preview) return {};
  const QString site = preview->siteName.trimmed();
  return {{QStringLiteral("url"), preview->url},
          {QStringLiteral("title"), preview->title.trimmed()},
          {QStringLiteral("description"), preview->description.trimmed()},
          {QStringLiteral("imageUrl"), preview->imageUrl.trimmed()},
          {QStringLiteral("site"), site.isEmpty() ? chat::fallbackSite(preview->url) : site},
          {QStringLiteral("playBadge"), chat::showsPlayBadge(preview->url)}};
}

}  // namespace

MessageListModel::MessageListModel(QObject* parent) : QAbstractListModel(parent) {}

int MessageListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QString MessageListModel::quotingContent(const Message& message) {
  switch (message.type) {
    case MessageType::text:
    case MessageType::quote:
      return message.content.value_or(QString());
    case MessageType::image:
      return message.isImageAlbum() ? message.inShort() : bracketed("image");
    case MessageType::audio:
      return bracketed("audio");
    case MessageType::video:
      return bracketed("video");
    case MessageType::location:
      return bracketed("location");
    case MessageType::activity:
    case MessageType::system:
      return bracketed("invitation");
    case MessageType::transfer:
      return bracketed("transfer");
  }
  return {};
}

QString MessageListModel::nameOf(const std::optional<QString>& uid) const {
  return uid ? m_names.value(*uid) : QString();
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size()) return {};
  const ChatRow& row = m_rows.at(index.row());
  const Message& m = row.message;
  const Message* older =
      index.row() + 1 < m_rows.size() ? &m_rows.at(index.row() + 1).message : nullptr;
  const bool received = !m.senderId || *m.senderId != m_me;
  switch (role) {
    case MessageIdRole:
      return row.id();
    case SenderIdRole:
      return m.senderId.value_or(QString());
    case SenderNameRole:
      return nameOf(m.senderId);
    case TypeRole:
      return enumName(m.type);
    case ContentRole:
      return m.content.value_or(QString());
    case RichTextRole:
      return chat::messageRichText(chat::withoutOwnShareLinks(m.content.value_or(QString())));
    case SystemTextRole:
      if (m.type != MessageType::system) return QString();
      if (const auto actor = models::messageRecallActor(m.content))
        return models::messageRecallText(*actor, true);
      return m.content.value_or(QString());
    case StatusRole:
      return enumName(m.status);
    case IsReceivedRole:
      return received;
    case IsSystemRole:
      return m.type == MessageType::system;
    case IsSeriesRole:
      return m.senderId && older && older->senderId == m.senderId &&
             older->type != MessageType::system;
    case ShowAvatarRole:
      return received && m.type != MessageType::system &&
             (!older || older->senderId != m.senderId || older->type == MessageType::system);
    case TimeHeaderRole:
      return timeHeader(m, older);
    case HasQuoteRole:
    case QuoteIdRole:
    case QuoteSenderNameRole:
    case QuotePreviewRole: {
      // A reply whose quoted message is not loaded (recalled, or older than what is loaded) is
      // drawn as its own text alone.
      const qsizetype quoted = m.quoteId ? indexOf(*m.quoteId) : -1;
      if (role == HasQuoteRole) return m.type == MessageType::quote && quoted >= 0;
      if (role == QuoteIdRole) return m.quoteId.value_or(QString());
      if (quoted < 0) return QString();
      const Message& q = m_rows.at(quoted).message;
      return role == QuoteSenderNameRole ? nameOf(q.senderId) : quotingContent(q);
    }
    case ReactionsRole:
      return reactionCounts(row.reactions);
    case MyReactionRole:
      return row.reactions.value(m_me);
    case ActivityIdRole:
      if (m.type == MessageType::activity) return m.content.value_or(QString()).trimmed();
      return m.type == MessageType::system ? QString() : chat::messageShares(m).activityId;
    case VenueIdRole:
      return m.type == MessageType::system || m.type == MessageType::activity
                 ? QString()
                 : chat::messageShares(m).venueId;
    case LinkPreviewRole:
      return m.type == MessageType::system || m.type == MessageType::activity
                 ? QVariantMap()
                 : previewCard(chat::messageShares(m).preview);
    case HasLinkRole:
      return m.type == MessageType::activity ||
             (m.type != MessageType::system && !m.hideLinkPreview &&
              (m.linkPreview || !chat::firstWebLink(m.content.value_or(QString())).isEmpty()));
    default:
      return {};
  }
}

QHash<int, QByteArray> MessageListModel::roleNames() const {
  return {{MessageIdRole, "messageId"},
          {SenderIdRole, "senderId"},
          {SenderNameRole, "senderName"},
          {TypeRole, "type"},
          {ContentRole, "content"},
          {RichTextRole, "richText"},
          {SystemTextRole, "systemText"},
          {StatusRole, "status"},
          {IsReceivedRole, "isReceived"},
          {IsSystemRole, "isSystem"},
          {IsSeriesRole, "isSeries"},
          {ShowAvatarRole, "showAvatar"},
          {TimeHeaderRole, "timeHeader"},
          {HasQuoteRole, "hasQuote"},
          {QuoteIdRole, "quoteId"},
          {QuoteSenderNameRole, "quoteSenderName"},
          {QuotePreviewRole, "quotePreview"},
          {ReactionsRole, "reactions"},
          {MyReactionRole, "myReaction"},
          {ActivityIdRole, "activityId"},
          {VenueIdRole, "venueId"},
          {LinkPreviewRole, "linkPreview"},
          {HasLinkRole, "hasLink"}};
}

void MessageListModel::setMe(const QString& uid) {
  if (uid == m_me) return;
  m_me = uid;
  if (!m_rows.isEmpty()) emit dataChanged(index(0), index(static_cast<int>(m_rows.size() - 1)));
}

void MessageListModel::setNames(const QHash<QString, QString>& names) {
  m_names = names;
  if (!m_rows.isEmpty()) {
    emit dataChanged(index(0), index(static_cast<int>(m_rows.size() - 1)),
                     {SenderNameRole, QuoteSenderNameRole});
  }
}

qsizetype MessageListModel::indexOf(const QString& id) const {
  for (qsizetype i = 0; i < m_rows.size(); ++i) {
    if (m_rows[i].message.id == id) return i;
  }
  return -1;
}

void MessageListModel::neighbourChanged(qsizetype row) {
  if (row < 0 || row >= m_rows.size()) return;
  emit dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)),
                   {IsSeriesRole, ShowAvatarRole, TimeHeaderRole});
}

void MessageListModel::insert(qsizetype row, const ChatRow& value) {
  row = std::clamp<qsizetype>(row, 0, m_rows.size());
  beginInsertRows({}, static_cast<int>(row), static_cast<int>(row));
  m_rows.insert(row, value);
  endInsertRows();
  neighbourChanged(row - 1);
}

void MessageListModel::appendOlder(const QList<ChatRow>& rows) {
  if (rows.isEmpty()) return;
  const auto first = static_cast<int>(m_rows.size());
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  m_rows.append(rows);
  endInsertRows();
  neighbourChanged(first - 1);
}

void MessageListModel::replace(qsizetype row, const ChatRow& value) {
  m_rows[row] = value;
  emit dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)));
  neighbourChanged(row - 1);
}

ChatRow MessageListModel::takeAt(qsizetype row) {
  beginRemoveRows({}, static_cast<int>(row), static_cast<int>(row));
  ChatRow taken = m_rows.takeAt(row);
  endRemoveRows();
  neighbourChanged(row - 1);
  return taken;
}

void MessageListModel::clear() {
  beginResetModel();
  m_rows.clear();
  endResetModel();
}

}  // namespace mrv
