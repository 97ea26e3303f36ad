#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/models/chat_setting.h"
#include "app/models/live_list_model.h"
#include "app/models/message.h"
#include "app/models/room.h"
#include "app/models/venue.h"
#include "engine/subscription.h"

namespace mrv::platform::store {
struct DocumentChange;
class DocumentStore;
}  // namespace mrv::platform::store

namespace mrv {

// The member's chats: one row per room the member takes part in that has a message, pinned rooms
// first (the latest pin on top), then by the room's latest activity. The rooms come from one live
// query; each shown room listens to the member's settings of it, to its last message and to its
// subject (the peer, the activity or the venue). The first answer fills the empty list
// in one go; after that rows are inserted, moved and removed one at a time as their documents
// change, and nothing resets the list. A change costs the rows it touches, not the member's rooms:
// a row is found and placed by binary search over the order, and the unread rooms are counted as
// rows change.
class ChatListModel : public models::LiveListModel {
  Q_OBJECT

 public:
  enum Role {
    RoomIdRole = Qt::UserRole + 1,
    KindRole,  // "direct", "activity", "venue"
    TitleRole,
    PhotoUrlRole,
    IconTagRole,
    PreviewRole,  // the last message in short, its mentions isolated as a bubble has them
    TimeMicrosRole,
    UnreadRole,
    PinnedRole,
    MarkedUnreadRole,
    MentionCountRole,
    EndedRole,
    HostRole,
  };

  explicit ChatListModel(QObject* parent = nullptr);
  ~ChatListModel() override;

  // Listens for `uid`'s rooms on `store` (the member's connection); an empty uid lists nothing.
  void start(std::shared_ptr<platform::store::DocumentStore> store, QString uid);
  void stop();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  QString roomIdAt(int row) const;
  std::optional<models::Room> room(const QString& roomId) const;
  std::optional<models::ChatSetting> setting(const QString& roomId) const;

  // What this device changes before the store has it back.
  void setPinnedLocally(const QString& roomId, std::optional<platform::store::DateTime> pinnedAt);
  // Marked unread, or read now (which also counts the last message read).
  void setMarkedUnreadLocally(const QString& roomId, bool marked);
  void setHidden(const QString& roomId, bool hidden);
  void setMentionCounts(const QHash<QString, int>& counts);

 signals:
  // The unread rooms of each kind changed (for the root screen's dots).
  void unreadChanged(bool direct, bool group);

 private:
  struct Entry;
  void applyChanges(const QList<platform::store::DocumentChange>& changes);
  void fillEmpty(const QList<Entry*>& entries);
  void leave(const QString& roomId);
  void watch(Entry& entry);
  void readSubject(Entry& entry);
  static void showVenue(Entry& entry, const models::Venue& venue);
  void place(const QString& roomId);
  void place(Entry& entry);
  bool isVisible(const Entry& entry) const;
  qsizetype rowOf(const Entry& entry) const;
  void countUnread(Entry& entry);
  void reportUnread();

  Subscription m_rooms;
  QHash<QString, std::shared_ptr<Entry>> m_entries;
  QList<Entry*> m_rows;  // the shown rooms, in order (each as placed at its last change)
  QSet<QString> m_hidden;
  QHash<QString, int> m_mentions;
  int m_unreadDirect = 0;  // shown rows that are unread, of each kind
  int m_unreadGroup = 0;
};

}  // namespace mrv
