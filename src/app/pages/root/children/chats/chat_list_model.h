#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/models/chat_setting.h"
#include "app/models/message.h"
#include "app/models/room.h"
#include "engine/subscription.h"

namespace mrv::platform::store {
class DocumentStore;
}

namespace mrv {

// The member's chats: one row per room the member takes part in that has a message, pinned rooms
// first (the latest pin on top), then by the room's latest activity. The rooms come from one live
// query; each shown room listens to the member's settings of it and to its last message, and its
// subject (the peer, the activity or the venue) is read once. Rows are inserted, moved and removed
// one at a time as their documents change; nothing resets the list.
class ChatListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
  Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY loadedChanged)

 public:
  enum Role {
    RoomIdRole = Qt::UserRole + 1,
    KindRole,  // "direct", "activity", "venue"
    TitleRole,
    PhotoUrlRole,
    IconTagRole,
    PreviewRole,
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
  bool loaded() const { return m_loaded; }
  QString errorText() const { return m_errorText; }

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
  void countChanged();
  void loadedChanged();
  // The unread rooms of each kind changed (for the root screen's dots).
  void unreadChanged(bool direct, bool group);

 private:
  struct Entry;
  void applyRooms(const QList<models::Room>& rooms);
  void watch(Entry& entry);
  void readSubject(const QString& roomId);
  void place(const QString& roomId);
  bool isVisible(const Entry& entry) const;
  bool before(const Entry& a, const Entry& b) const;
  void reportUnread();

  std::shared_ptr<platform::store::DocumentStore> m_store;
  QString m_uid;
  Subscription m_rooms;
  QHash<QString, std::shared_ptr<Entry>> m_entries;
  QList<QString> m_rows;  // shown room ids, in order
  QSet<QString> m_hidden;
  QHash<QString, int> m_mentions;
  bool m_loaded = false;
  QString m_errorText;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
