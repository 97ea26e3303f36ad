/*
 * Holds the loaded messages of a room newest first and answers the view's role queries from them.
 * Grouping, headers and quotes are computed at each query from the neighbouring rows, while text
 * and share details are built on first use and cached in the row's entry. Changes go through
 * insertBlock, replace, takeAt and clear, which keep three things in step: the row list, the id
 * index and the signals to the view. The index maps ids to slots relative to a moving first slot,
 * so growth at either end needs no renumbering; other changes mark it stale and the next lookup
 * rebuilds it.
 */
#include "message_list_model.h"

#include "app/services/chat_link_preview_service.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

#include "app/i18n/translator.h"
#include "app/utils/mention_isolation.h"
#include "message_text.h"

namespace mrv {

using models::Message;
using models::MessageType;

namespace {

constexpr qint64 kSeparateAfterMicros = 5LL * 60 * 1'000'000;
constexpr qint64 kDayMicros = 24LL * 3600 * 1'000'000;

// The enum's numeric value is used as a position in the descriptor's list of names, so the two
// must stay in the same order. A value beyond the list gives an empty name.
template <class E>
QString enumName(E value) {
  return enumDescriptor(value).names().value(static_cast<int>(value));
}

// Counts come from the reactions and places from reactionOrder. Three members reacting 👍, ❤, 👍
// with the order 👍, ❤ give 👍 2, then ❤ 1. An emoji missing from reactionOrder gets no entry, and
// one listed there that nobody holds any more is skipped.
QVariantList reactionCounts(const ChatRow& row) {
  QHash<QString, int> counts;
  for (const QString& emoji : row.reactions) ++counts[emoji];
  QVariantList out;
  for (const QString& emoji : row.reactionOrder) {
    if (const int count = counts.value(emoji); count > 0)
      out.append(QVariantMap{{QStringLiteral("emoji"), emoji}, {QStringLiteral("count"), count}});
  }
  return out;
}

// Latitude kept within -90..90, longitude wrapped into -180..180.
double wrappedLongitude(double longitude) {
  // One within range stays as it was sent: the wrapping's arithmetic would change its last digits.
  if (longitude >= -180.0 && longitude <= 180.0) return longitude;
  // 190 becomes fmod(370, 360) = 10, then -170. For -190, fmod keeps the sign and gives -10, so
  // 360 is added before the shift back: 350 - 180 = 170.
  const double wrapped = std::fmod(longitude + 180.0, 360.0);
  return (wrapped < 0 ? wrapped + 360.0 : wrapped) - 180.0;
}

}  // namespace

MessageListModel::MessageListModel(QObject* parent) : QAbstractListModel(parent) {}

// The time header above a row: when the message is the first loaded or came five minutes or more
// after the one above it.
QString MessageListModel::timeHeader(const Message& message, const Message* older) const {
  if (!message.createdAt) return {};
  // A message 4 min 59 s after the older one gets no header; at exactly 5 min it does. One stamped
  // earlier than its older neighbour gives a negative gap and so no header, while an older row
  // without a time counts as no neighbour.
  if (older && older->createdAt &&
      message.createdAt->microsSinceEpoch() - older->createdAt->microsSinceEpoch() <
          kSeparateAfterMicros) {
    return {};
  }
  const QDateTime local =
      QDateTime::fromMSecsSinceEpoch(message.createdAt->microsSinceEpoch() / 1000, m_zone);
  // A rolling window of 24 hours, not the calendar day: at 09:00 a message from 23:30 the evening
  // before still shows its time alone.
  const bool today =
      platform::store::DateTime::now().microsSinceEpoch() - message.createdAt->microsSinceEpoch() <
      kDayMicros;
  return local.toString(today ? QStringLiteral("HH:mm") : QStringLiteral("MM-dd HH:mm"));
}

// Filled at the first query and kept until replace() puts a new entry in the row, so nothing that
// depends on the signed-in member, the names or other rows may go in here. The reference points
// into the entry and must not be held across a change of the model.
const MessageListModel::Look& MessageListModel::lookOf(const Entry& entry) const {
  if (entry.look) return *entry.look;
  const Message& m = entry.row.message;
  Look look;
  if (m.type == MessageType::activity) {
    // An activity message carries the activity's id as its content.
    look.activityId = m.content.value_or(QString()).trimmed();
    look.hasLink = true;
  } else if (m.type == MessageType::text || m.type == MessageType::quote) {
    // Only words carry links and previews: the content of a picture, a voice or a video message
    // is the address of its file, which is never fetched as a page.
    const QString content = m.content.value_or(QString());
    // The shares come first because their cardLink decides which own link is taken out of the
    // shown text: the one a card stands for.
    const chat::MessageShares shares = chat::messageShares(m);
    look.richText = chat::messageRichText(chat::withoutOwnShareLinks(content, shares.cardLink));
    look.activityId = shares.activityId;
    look.venueId = shares.venueId;
    if (shares.preview)
      look.linkPreview = chat::previewCard(ChatLinkPreview::fromMessage(*shares.preview));
    look.liveLink = shares.liveLink;
    // Looked for in the raw content, not the shown text, so a message whose only link was replaced
    // by its card still counts as having one. Hidden previews turn this off whatever the text
    // holds.
    look.hasLink = !m.hideLinkPreview && (m.linkPreview || !chat::firstWebLink(content).isEmpty());
  }
  entry.look = std::move(look);
  return *entry.look;
}

// A list has no children, so a valid parent must report zero rows.
int MessageListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QString MessageListModel::quoteSummary(const Message& message) {
  const QString content = message.content.value_or(QString());
  switch (message.type) {
    case MessageType::image:
      return message.isImageAlbum() ? message.inShort() : mrv::tr(QStringLiteral("image"));
    case MessageType::location:
      return content.trimmed().isEmpty() ? mrv::tr(QStringLiteral("location")) : content;
    case MessageType::audio:
      // A voice message of 12 seconds reads "12s"; one without a stored duration reads "0s".
      return QString::number(message.duration.value_or(0)) + QLatin1Char('s');
    case MessageType::activity:
      // Until the live card has read the activity.
      return mrv::tr(QStringLiteral("invitation"));
    default:
      return content;
  }
}

QVariantMap MessageListModel::quoteLook(const Message& message) {
  const QString content = message.content.value_or(QString()).trimmed();
  switch (message.type) {
    case MessageType::audio:
      return {{QStringLiteral("kind"), QStringLiteral("audio")}};
    case MessageType::activity:
      return {{QStringLiteral("kind"), QStringLiteral("activity")},
              {QStringLiteral("activityId"), content}};
    case MessageType::image:
      // Only a web address: a sender's stored text is never read as a local file.
      return {{QStringLiteral("kind"), QStringLiteral("image")},
              {QStringLiteral("thumb"), quoteThumbnail(message)}};
    default:
      return {{QStringLiteral("kind"), QStringLiteral("text")}};
  }
}

// Only the first item is looked at: an album that starts with a local file gives an empty string
// even if later items are uploaded.
QString MessageListModel::quoteThumbnail(const Message& message) {
  if (message.type != MessageType::image) return {};
  const QStringList items = message.imageItems();
  return !items.isEmpty() && items.first().startsWith(QLatin1String("http")) ? items.first()
                                                                             : QString();
}

QString MessageListModel::systemRichText(const QString& notice, const QString& ownName) {
  QString text = notice;
  const QString name = ownName.trimmed();
  if (!name.isEmpty()) {
    const QString you = mrv::tr(QStringLiteral("you"));
    // The name is replaced only together with its brackets, so the own name "Al" leaves "[Alan]"
    // alone. This runs before escaping, while the notice still holds the name as it is written.
    text.replace(QStringLiteral("【") + name + QStringLiteral("】"),
                 QStringLiteral("【") + you + QStringLiteral("】"));
    text.replace(QLatin1Char('[') + name + QLatin1Char(']'),
                 QLatin1Char('[') + you + QLatin1Char(']'));
  }
  // Each bracket style has its own capture group, so exactly one of the two is filled per match.
  // Empty brackets do not match and stay in the text as they are.
  static const QRegularExpression bracketed(QStringLiteral("\\[([^\\]]+)\\]|【([^】]+)】"));
  QString out;
  qsizetype from = 0;
  for (auto it = bracketed.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    // The plain text and the bracketed parts are escaped piece by piece; escaping the finished
    // string would also escape the bold tags added here.
    out += text.mid(from, match.capturedStart() - from).toHtmlEscaped();
    const QString inside = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    out += QStringLiteral("<b>") + inside.toHtmlEscaped() + QStringLiteral("</b>");
    from = match.capturedEnd();
  }
  out += text.mid(from).toHtmlEscaped();
  // Line breaks are turned into tags last, since escaping afterwards would show them as text.
  return out.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

QString MessageListModel::nameOf(const std::optional<QString>& uid) const {
  return uid ? m_names.value(*uid) : QString();
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size()) return {};
  const Entry& entry = m_rows.at(index.row());
  const ChatRow& row = entry.row;
  const Message& m = row.message;
  // Rows run from newest to oldest, so the message drawn above this one is at row + 1; the oldest
  // loaded row has none.
  const Message* older =
      index.row() + 1 < m_rows.size() ? &m_rows.at(index.row() + 1).row.message : nullptr;
  // A message without a sender counts as received.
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
      return lookOf(entry).richText;
    case SystemTextRole:
      if (m.type != MessageType::system) return QString();
      if (const auto actor = models::messageRecallActor(m.content))
        return systemRichText(models::messageRecallText(*actor, true), m_names.value(m_me));
      return systemRichText(m.content.value_or(QString()), m_names.value(m_me));
    case StatusRole:
      return enumName(m.status);
    case IsReceivedRole:
      return received;
    case IsSystemRole:
      return m.type == MessageType::system;
    // True when the message directly above is from the same sender. A system notice in between
    // breaks the run, and a message without a sender never continues one.
    case IsSeriesRole:
      return m.senderId && older && older->senderId == m.senderId &&
             older->type != MessageType::system;
    // The avatar stands at the top message of each received run: of three in a row from one
    // member, only the oldest shows it.
    case ShowAvatarRole:
      return received && m.type != MessageType::system &&
             (!older || older->senderId != m.senderId || older->type == MessageType::system);
    case TimeHeaderRole:
      return timeHeader(m, older);
    case HasQuoteRole:
    case QuoteIdRole:
    case QuoteSenderNameRole:
    case QuoteLookRole:
    case QuotePreviewRole: {
      // A reply whose quoted message is not loaded (recalled, or older than what is loaded) is
      // drawn as its own text alone.
      const qsizetype quoted = m.quoteId ? indexOf(*m.quoteId) : -1;
      // Only this role also checks the message's type; the other quote roles go by the quoted id
      // alone.
      if (role == HasQuoteRole) return m.type == MessageType::quote && quoted >= 0;
      if (role == QuoteIdRole) return m.quoteId.value_or(QString());
      // An unloaded quote still answers with the type of its role, an empty map for the look and
      // an empty string for the name and the summary.
      if (quoted < 0) return role == QuoteLookRole ? QVariant(QVariantMap()) : QVariant(QString());
      const Message& q = m_rows.at(quoted).row.message;
      if (role == QuoteLookRole) return quoteLook(q);
      return role == QuoteSenderNameRole ? nameOf(q.senderId)
                                         : withIsolatedMentions(quoteSummary(q));
    }
    case ReactionsRole:
      return reactionCounts(row);
    case MyReactionRole:
      return row.reactions.value(m_me);
    case ActivityIdRole:
      return lookOf(entry).activityId;
    case VenueIdRole:
      return lookOf(entry).venueId;
    case LinkPreviewRole:
      return lookOf(entry).linkPreview;
    case HasLinkRole:
      return lookOf(entry).hasLink;
    case LiveLinkRole:
      return lookOf(entry).liveLink;
    case ImageItemsRole:
      return m.type == MessageType::image ? m.imageItems() : QStringList();
    case CaptionRole:
      return m.caption.value_or(QString()).trimmed();
    case ShownCaptionRole:
      return withIsolatedMentions(m.caption.value_or(QString()).trimmed());
    // Zero, negative, infinite and NaN ratios are all reported as 0, the value for unknown.
    case AspectRatioRole:
      return m.aspectRatio && *m.aspectRatio > 0 && std::isfinite(*m.aspectRatio) ? *m.aspectRatio
                                                                                  : 0.0;
    case DurationRole:
      return m.duration.value_or(0);
    case LatitudeRole:
      return m.location ? std::clamp(m.location->latitude, -90.0, 90.0) : qQNaN();
    case LongitudeRole:
      return m.location ? wrappedLongitude(m.location->longitude) : qQNaN();
    case AmountRole:
      return m.amount.value_or(0);
    case SenderPhotoRole:
      return m.senderId ? m_photos.value(*m.senderId) : QString();
    default:
      return {};
  }
}

QHash<int, QByteArray> MessageListModel::roleNames() const {
  return {{MessageIdRole, "messageId"},       {SenderIdRole, "senderId"},
          {SenderNameRole, "senderName"},     {TypeRole, "type"},
          {ContentRole, "content"},           {RichTextRole, "richText"},
          {SystemTextRole, "systemText"},     {StatusRole, "status"},
          {IsReceivedRole, "isReceived"},     {IsSystemRole, "isSystem"},
          {IsSeriesRole, "isSeries"},         {ShowAvatarRole, "showAvatar"},
          {TimeHeaderRole, "timeHeader"},     {HasQuoteRole, "hasQuote"},
          {QuoteIdRole, "quoteId"},           {QuoteSenderNameRole, "quoteSenderName"},
          {QuotePreviewRole, "quotePreview"}, {ReactionsRole, "reactions"},
          {MyReactionRole, "myReaction"},     {ActivityIdRole, "activityId"},
          {VenueIdRole, "venueId"},           {LinkPreviewRole, "linkPreview"},
          {HasLinkRole, "hasLink"},           {LiveLinkRole, "liveLink"},
          {QuoteLookRole, "quoteLook"},       {ImageItemsRole, "imageItems"},
          {CaptionRole, "caption"},           {AspectRatioRole, "aspectRatio"},
          {DurationRole, "duration"},         {LatitudeRole, "latitude"},
          {LongitudeRole, "longitude"},       {AmountRole, "amount"},
          {SenderPhotoRole, "senderPhoto"},   {ShownCaptionRole, "shownCaption"}};
}

// No roles are named in the signal, so the view asks for all of them again: side, avatar, own
// reaction and notices depend on who is signed in. The cached looks do not and are kept.
void MessageListModel::setMe(const QString& uid) {
  if (uid == m_me) return;
  m_me = uid;
  if (!m_rows.isEmpty()) emit dataChanged(index(0), index(static_cast<int>(m_rows.size() - 1)));
}

// The roles listed are those that read m_names; one that starts to use names must be added here,
// or its rows keep the old text.
void MessageListModel::setNames(const QHash<QString, QString>& names) {
  m_names = names;
  if (!m_rows.isEmpty()) {
    emit dataChanged(index(0), index(static_cast<int>(m_rows.size() - 1)),
                     {SenderNameRole, QuoteSenderNameRole, SystemTextRole});
  }
}

void MessageListModel::setPhotos(const QHash<QString, QString>& photos) {
  m_photos = photos;
  if (!m_rows.isEmpty())
    emit dataChanged(index(0), index(static_cast<int>(m_rows.size() - 1)), {SenderPhotoRole});
}

// With the first slot at -2, an id stored at slot 1 is at row 3.
qsizetype MessageListModel::indexOf(const QString& id) const {
  ensureIndex();
  const auto it = m_slots.constFind(id);
  return it == m_slots.cend() ? -1 : it.value() - m_firstSlot;
}

void MessageListModel::ensureIndex() const {
  if (!m_indexStale) return;
  m_slots.clear();
  m_slots.reserve(m_rows.size());
  m_firstSlot = 0;
  // The newest row with an id is the one found, as a walk from the newest row would find it.
  // Rows that share an id (which the room never makes) leave the index to be made again at each
  // change.
  bool shared = false;
  // Going from the oldest row to the newest lets a newer row overwrite the slot of an older one
  // with the same id.
  for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
    const auto& id = m_rows.at(i).row.message.id;
    if (!id) continue;
    shared = shared || m_slots.contains(*id);
    m_slots.insert(*id, i);
  }
  // With a shared id the index stays stale, so the next lookup builds it again.
  m_indexStale = shared;
}

// Expects the rows to be in m_rows already, since both the end test and the ids are read from
// there. A stale index is left alone, as the next lookup rebuilds it whole.
void MessageListModel::indexInserted(qsizetype row, qsizetype count) {
  if (m_indexStale) return;
  const bool atNewest = row == 0;
  const bool atOldest = row + count == m_rows.size();
  if (!atNewest && !atOldest) {
    m_indexStale = true;
    return;
  }
  // Two rows put before rows at slots 0 and 1 take slots -2 and -1; the first slot becomes -2, so
  // the old newest row is found at 0 - (-2) = 2 with its entry untouched. In a list that was empty
  // there is nothing to shift.
  if (atNewest && !atOldest) m_firstSlot -= count;
  for (qsizetype i = row; i < row + count; ++i) {
    const auto& id = m_rows.at(i).row.message.id;
    if (!id) continue;
    if (m_slots.contains(*id)) {
      m_indexStale = true;  // a second row with the id: the index keeps the newest of them
      return;
    }
    m_slots.insert(*id, m_firstSlot + i);
  }
}

void MessageListModel::indexRemoved(qsizetype row, const QString& id) {
  if (m_indexStale) return;
  // `row` is where the row stood; the rows after it have moved up by one.
  if (row == 0) {
    // Removing the newest row moves the others up by one: slot 1 under first slot 0 was row 1, and
    // under first slot 1 it is row 0.
    ++m_firstSlot;
  } else if (row != m_rows.size()) {
    // The rows after the gap have moved while those before it have not, so no single shift fits
    // them all.
    m_indexStale = true;
    return;
  }
  m_slots.remove(id);
}

// Callers pass row - 1 unchecked: after a change at row 0 this is -1 and nothing is sent.
void MessageListModel::neighbourChanged(qsizetype row) {
  if (row < 0 || row >= m_rows.size()) return;
  emit dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)),
                   {IsSeriesRole, ShowAvatarRole, TimeHeaderRole});
}

void MessageListModel::insert(qsizetype row, const ChatRow& value) {
  insertBlock(row, {value});
}

void MessageListModel::insertBlock(qsizetype row, const QList<ChatRow>& rows) {
  // An empty block would announce a range that ends before it starts.
  if (rows.isEmpty()) return;
  row = std::clamp<qsizetype>(row, 0, m_rows.size());
  beginInsertRows({}, static_cast<int>(row), static_cast<int>(row + rows.size() - 1));
  // Prepending from the last to the first leaves the first of the block at row 0, in the order
  // given.
  if (row == 0) {
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
      m_rows.prepend(Entry{*it, std::nullopt});
  } else {
    for (qsizetype k = 0; k < rows.size(); ++k)
      m_rows.insert(row + k, Entry{rows.at(k), std::nullopt});
  }
  // The index is updated before endInsertRows, because the view may ask for data at once and the
  // quote roles look rows up by id.
  indexInserted(row, rows.size());
  endInsertRows();
  // The row just newer than the block now has a different message above it.
  neighbourChanged(row - 1);
}

// The row must exist; it is not checked here.
void MessageListModel::replace(qsizetype row, const ChatRow& value) {
  Entry& entry = m_rows[row];
  const std::optional<QString> oldId = entry.row.message.id;
  // The new entry starts without a look, so the text and shares are worked out again from the new
  // message.
  entry = Entry{value, std::nullopt};
  if (oldId != value.message.id) m_indexStale = true;
  emit dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)));
  neighbourChanged(row - 1);
}

// The row must exist. The entry's look is dropped and the message with its reactions is handed to
// the caller, who can insert it elsewhere.
ChatRow MessageListModel::takeAt(qsizetype row) {
  beginRemoveRows({}, static_cast<int>(row), static_cast<int>(row));
  ChatRow taken = m_rows.takeAt(row).row;
  // A row without an id has no slot to remove, yet the rows around it may have shifted, so the
  // index is rebuilt instead.
  if (taken.message.id)
    indexRemoved(row, *taken.message.id);
  else
    m_indexStale = true;
  endRemoveRows();
  neighbourChanged(row - 1);
  return taken;
}

// The names, the photos and the signed-in member stay; only the rows go, and the next lookup
// resets the slots.
void MessageListModel::clear() {
  beginResetModel();
  m_rows.clear();
  m_indexStale = true;
  endResetModel();
}

}  // namespace mrv
