/*
 * Keeps a live list of one member's notifications and joins each row with the user and activity
 * documents it mentions. start() opens a query for the notifications and one for the friendships;
 * each added or changed notification becomes a row and asks for its documents, which m_subjects
 * holds by path and shares between rows. data() works out names, photos and states from the row
 * and those documents when asked, so a document that arrives only has to announce the rows that
 * use it.
 */
#include "inbox_list_model.h"

#include "app/i18n/translator.h"
#include "app/models/record/enum_descriptor.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DocumentChange;
using platform::store::DocumentSnapshot;
using platform::store::FilterOp;
using platform::store::MapValue;
using platform::store::QuerySnapshot;

namespace {

// A type without a label of its own, an empty one included, falls to the new-event key.
QString chipKey(const QString& type) {
  if (type == QLatin1String("connect"))
    return QStringLiteral("notificationCategoryConnectionRequest");
  if (type == QLatin1String("joinRequest"))
    return QStringLiteral("notificationCategoryJoiningRequest");
  if (type == QLatin1String("webGuestJoin"))
    return QStringLiteral("notificationCategoryWebGuestJoin");
  if (type == QLatin1String("connectAccepted"))
    return QStringLiteral("notificationCategoryConnectAccepted");
  if (type == QLatin1String("follow")) return QStringLiteral("notificationCategoryFollow");
  return QStringLiteral("notificationCategoryNewEventAlert");
}

}  // namespace

struct InboxListModel::Row {
  models::Notification record;
  QString type;
};

// One followed document, shared by the rows that mention its path. read turns true with the first
// answer, even a failed one, which keeps "no answer yet" apart from "does not exist".
struct InboxListModel::Subject {
  bool read = false;
  bool exists = false;
  QString error;  // the last read failed
  MapValue data;
  Subscription live;
};

InboxListModel::InboxListModel(QObject* parent) : LiveListModel(parent) {}

InboxListModel::~InboxListModel() = default;

void InboxListModel::start(std::shared_ptr<platform::store::DocumentStore> store, QString uid) {
  // Runs before the checks below, so a call without a store or a uid still empties the list of the
  // member before.
  stop();
  listenAs(std::move(store), std::move(uid));
  if (!this->store() || this->uid().isEmpty()) return;
  m_query = this->store()
                ->collection(QStringLiteral("notifications"))
                .whereEqualTo(QStringLiteral("receiver_uid"), this->uid())
                .orderBy(QStringLiteral("created_at"), true)
                .snapshots(
                    [this](const QuerySnapshot& snapshot) {
                      // The indexes of a change count on the changes before it being applied
                      // already, so they are taken one at a time in the order given.
                      for (const DocumentChange& change : snapshot.docChanges())
                        applyChange(change);
                      emit countChanged();
                      // Marked for a snapshot without changes too, so an empty inbox also counts
                      // as loaded.
                      markLoaded();
                    },
                    [this](const Error& error) { fail(error); });
  // A connect request from a friend shows both members' photos.
  m_friends = this->store()
                  ->collection(QStringLiteral("friends"))
                  .where(QStringLiteral("users"), FilterOp::ArrayContains, this->uid())
                  .snapshots(
                      [this](const QuerySnapshot& snapshot) {
                        // Built anew from each snapshot, so a friendship that ended drops out. If
                        // this query fails, the set stays as it was and the inbox carries on.
                        m_friendUids.clear();
                        for (const DocumentSnapshot& edge : snapshot.docs()) {
                          // An edge's id joins uids with a dash: "u1-u2" puts both u1 and u2 in
                          // the set. The member's own uid gets in this way too, which is why
                          // FriendRole also compares the sender with uid().
                          for (const QString& part : edge.id().split(QLatin1Char('-')))
                            m_friendUids.insert(part);
                        }
                        allRowsChanged({FriendRole});
                      },
                      [](const Error&) {});
}

// A negative new index means the notification left the query, a negative old one that it entered;
// with both set it changed and may have moved. m_rows must keep the query's order exactly, since
// the next change addresses rows by position.
void InboxListModel::applyChange(const DocumentChange& change) {
  const int from = int(change.oldIndex);
  const int to = int(change.newIndex);
  std::shared_ptr<Row> row;
  if (to >= 0) {
    row = std::make_shared<Row>();
    try {
      row->record = models::fromFirestore<models::Notification>(change.document);
    } catch (const Error&) {
      // A record that cannot be decoded still takes its place with its id alone. Leaving it out
      // would put the rows after it one off from the query's indexes.
      row->record.id = change.document.id();
    }
    row->type = models::enumDescriptor(row->record.type).names().value(int(row->record.type));
    if (row->record.senderUid && !row->record.senderUid->isEmpty())
      readSubject(QStringLiteral("users/") + *row->record.senderUid);
    if (row->record.activityId && !row->record.activityId->isEmpty())
      readSubject(QStringLiteral("activities/") + *row->record.activityId);
    // Needed for ReceiverPhotoRole, as the member is not the sender of the request.
    if (row->record.type == models::NotificationType::connect)
      readSubject(QStringLiteral("users/") + uid());
  }
  if (from < 0) {
    addRows(to, to, [&] { m_rows.insert(to, row); });
  } else if (to < 0) {
    dropRows(from, from, [&] { m_rows.removeAt(from); });
  } else {
    // The old row moves first and is then replaced: a notification that goes from 3 to 0 with new
    // content ends as the new row at 0, and rowChanged() announces that content. With equal
    // indexes only the replacement matters.
    shiftRow(from, to, [&] { m_rows.move(from, to); });
    m_rows[to] = row;
    rowChanged(to);
  }
}

void InboxListModel::stop() {
  // Cancelled before the rows go, so no late snapshot applies its indexes to an emptied list.
  m_query.cancel();
  m_friends.cancel();
  // What one member could read is no answer for the next one; and nothing listens while stopped.
  m_subjects.clear();
  if (!m_rows.isEmpty()) {
    beginResetModel();
    m_rows.clear();
    endResetModel();
    emit countChanged();
  }
  forgetLoaded();
}

void InboxListModel::readSubject(const QString& path) {
  // Ten notices from one sender share one listener. A path that failed is not asked for again
  // either; its entry stays until stop().
  if (m_subjects.contains(path)) return;
  auto subject = std::make_shared<Subject>();
  // Stored before the listener opens, so a callback that runs at once already finds the entry
  // through subject().
  m_subjects.insert(path, subject);
  // Followed while the inbox is open: a renamed sender, or an activity that fills up or ends (its
  // join requests then read "expired"), shows at once.
  Subject* held = subject.get();
  // The callbacks hold a bare pointer on purpose: the subject owns this subscription, and a shared
  // pointer inside it would close a cycle that keeps both alive. The pointer is good as long as
  // m_subjects holds the entry.
  subject->live = store()->doc(path).snapshots(
      [this, held, path](const DocumentSnapshot& document) {
        held->read = true;
        held->exists = document.exists();
        held->error.clear();
        held->data = document.data();
        refreshRowsOf(path);
      },
      [this, held, path](const Error& error) {
        held->read = true;
        // exists and data keep the last good answer, and the next good one clears the error.
        held->error = error.message();
        refreshRowsOf(path);
      });
}

// Null for a path that was not asked for, such as that of a row without a sender; callers have to
// check.
const InboxListModel::Subject* InboxListModel::subject(const QString& path) const {
  const auto it = m_subjects.constFind(path);
  return it == m_subjects.cend() ? nullptr : it->get();
}

// Goes through all rows, since several may share a document. A connect row also depends on the
// member's own document. A row without a sender or activity builds a bare "users/" or
// "activities/", which matches no followed path because empty ids are not followed.
void InboxListModel::refreshRowsOf(const QString& path) {
  for (int row = 0; row < m_rows.size(); ++row) {
    const auto& record = m_rows[row]->record;
    const bool mine = path == QStringLiteral("users/") + uid() &&
                      record.type == models::NotificationType::connect;
    if (mine || QStringLiteral("users/") + record.senderUid.value_or(QString()) == path ||
        QStringLiteral("activities/") + record.activityId.value_or(QString()) == path)
      emit dataChanged(index(row), index(row));
  }
}

int InboxListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant InboxListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size()) return {};
  const Row& row = *m_rows[index.row()];
  const models::Notification& n = row.record;
  const QString senderUid = n.senderUid.value_or(QString());
  const Subject* sender = subject(QStringLiteral("users/") + senderUid);
  const Subject* activity =
      subject(QStringLiteral("activities/") + n.activityId.value_or(QString()));
  switch (role) {
    case IdRole:
      return n.id.value_or(QString());
    case TypeRole:
      return row.type;
    case ChipKeyRole:
      return chipKey(row.type);
    case SenderUidRole:
      return senderUid;
    case SenderNameRole:
      return sender ? sender->data.value(QStringLiteral("username")).toString() : QString();
    case SenderPhotoRole:
      return sender ? firstText(sender->data, "photos") : QString();
    case MessageRole:
      return n.message.value_or(QString());
    case ActivityIdRole:
      return n.activityId.value_or(QString());
    case ActivityNameRole:
      return activity ? activity->data.value(QStringLiteral("name")).toString() : QString();
    case GuestPhotoRole:
      return n.guestPhotoUrl.value_or(QString());
    case AnsweredRole:
      return n.reactedAt.has_value();
    case AcceptedRole:
      return n.accepted;
    case FriendRole:
      return m_friendUids.contains(senderUid) && senderUid != uid();
    case ReceiverPhotoRole: {
      // Every row's receiver is the member (the query asks for nothing else).
      const Subject* me = subject(QStringLiteral("users/") + uid());
      return me ? firstText(me->data, "photos") : QString();
    }
    case ExpiredRole: {
      // An activity that is unread or not found is not called expired. One that exists is expired
      // when its state is not "scheduled", when its start has passed, or when it is full: with
      // max_participants 4, four participants make it expired and three do not. A missing start or
      // limit is no reason by itself.
      if (!activity || !activity->exists) return false;
      const MapValue& a = activity->data;
      if (a.value(QStringLiteral("state")).toString() != QLatin1String("scheduled")) return true;
      const auto* start = a.find(QStringLiteral("started_at"));
      if (start && start->isTimestamp() && start->toTimestamp().toMicros() < clock().nowMicros())
        return true;
      const auto* max = a.find(QStringLiteral("max_participants"));
      return max && max->isInteger() &&
             a.value(QStringLiteral("participants")).toArray().size() >= max->toInt();
    }
    case TitleMarkupRole: {
      const QString name =
          sender ? sender->data.value(QStringLiteral("username")).toString() : QString();
      const QString bold = QStringLiteral("<b>%1</b>").arg(name.toHtmlEscaped());
      // The template is filled with an empty name, trimmed of the gap this leaves and put after
      // the bold name. The translated text is escaped as well, so the bold stays the only markup.
      if (row.type == QLatin1String("follow"))
        return bold + QLatin1Char(' ') +
               mrv::tr(QStringLiteral("followedYouTemplate"), {QString()})
                   .trimmed()
                   .toHtmlEscaped();
      if (row.type == QLatin1String("connect"))
        return bold + QLatin1Char(' ') +
               mrv::tr(QStringLiteral("wantsConnectTipTemplate"), {QString()})
                   .trimmed()
                   .toHtmlEscaped();
      if (row.type == QLatin1String("joinRequest")) return bold;
      return boldName(n.message.value_or(QString()), name);
    }
    case ReadErrorRole: {
      // A web guest's row takes nothing from a sender, so a failed sender read must not turn it
      // into an error card. Where both reads are needed and both failed, the sender's error is the
      // one told.
      const bool needsSender = row.type != QLatin1String("webGuestJoin");
      const bool needsActivity =
          row.type == QLatin1String("webGuestJoin") || row.type == QLatin1String("joinRequest");
      if (needsSender && sender && !sender->error.isEmpty()) return sender->error;
      if (needsActivity && activity && !activity->error.isEmpty()) return activity->error;
      return QString();
    }
    case ShownRole: {
      // Comes first because the tests below would hide a row whose document never arrived, and its
      // error card with it.
      if (!data(index, ReadErrorRole).toString().isEmpty()) return true;
      if (row.type == QLatin1String("webGuestJoin")) {
        return !n.message.value_or(QString()).trimmed().isEmpty() &&
               !n.guestPhotoUrl.value_or(QString()).trimmed().isEmpty() && activity &&
               activity->exists;
      }
      // A row stays hidden until its sender has been read and found; refreshRowsOf() then makes
      // the view ask again.
      if (senderUid.isEmpty() || !sender || !sender->read || !sender->exists) return false;
      if (row.type == QLatin1String("joinRequest")) return activity && activity->exists;
      return true;
    }
    default:
      return {};
  }
}

QHash<int, QByteArray> InboxListModel::roleNames() const {
  // QML delegates reach the roles by these names, so a renamed one must be renamed there too.
  return {{IdRole, "notificationId"},
          {TypeRole, "type"},
          {ChipKeyRole, "chipKey"},
          {SenderUidRole, "senderUid"},
          {SenderNameRole, "senderName"},
          {SenderPhotoRole, "senderPhoto"},
          {MessageRole, "message"},
          {ActivityIdRole, "activityId"},
          {ActivityNameRole, "activityName"},
          {GuestPhotoRole, "guestPhoto"},
          {AnsweredRole, "answered"},
          {AcceptedRole, "accepted"},
          {ExpiredRole, "expired"},
          {FriendRole, "friend"},
          {ReceiverPhotoRole, "receiverPhoto"},
          {ShownRole, "shown"},
          {TitleMarkupRole, "titleMarkup"},
          {ReadErrorRole, "readError"}};
}

QString InboxListModel::boldName(const QString& message, const QString& name) {
  // Splitting on an empty name would cut the message into single characters.
  if (name.isEmpty()) return message.toHtmlEscaped();
  // Cut first and escaped afterwards, so a name with an ampersand still matches the raw message.
  // "Ann met Ann today" splits at "Ann" into an empty piece, " met " and " today", and joining the
  // three puts the bold name in twice. A message without the name stays one piece and gets no
  // bold.
  const QStringList pieces = message.split(name);
  QStringList escaped;
  for (const QString& piece : pieces) escaped.append(piece.toHtmlEscaped());
  return escaped.join(QStringLiteral("<b>%1</b>").arg(name.toHtmlEscaped()));
}

int InboxListModel::rowOf(const QString& id) const {
  for (int row = 0; row < m_rows.size(); ++row) {
    if (m_rows[row]->record.id == id) return row;
  }
  return -1;
}

std::optional<models::Notification> InboxListModel::notification(const QString& id) const {
  const int row = rowOf(id);
  if (row < 0) return std::nullopt;
  return m_rows[row]->record;
}

}  // namespace mrv
