#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "engine/subscription.h"

namespace mrv::platform::store {
class DocumentStore;
class DocumentSnapshot;
}  // namespace mrv::platform::store
namespace mrv::models {
struct Room;
}

namespace mrv {

// One item of the member's mentions and replies, as the sheet shows it.
struct MentionEntry {
  QString itemId;
  QString messageId;
  QString roomId;
  QString kind;
  QString senderUsername;
  QString body;
  std::optional<QString> bodyText;
  std::optional<qint64> createdAtMicros;
  bool read = false;

  static MentionEntry fromDocument(const platform::store::DocumentSnapshot& document);
  bool isReply() const;
  bool isBroadcast() const;
  QString kindLabel() const;
  // The entry's text in the current language; a prepared body that already names its kind is
  // shown as it is.
  QString localizedBody() const;
};

// The member's mentions and replies, written into user_mentions/{uid}/items by the backend when
// another member names the member, everyone, or answers the member in a room: the 50 newest for
// the sheet, and the unread ones counted per room (the rows' "@" badges) and in total (the
// header's badge). The chat tab owns it for its life.
class ChatMentions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by ChatLogic")
  Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
  Q_PROPERTY(int unreadCount READ unreadCount NOTIFY unreadChanged)
  // The newest mentions have had their first answer (or failed): until then the sheet shows that
  // it loads, not that there are none.
  Q_PROPERTY(bool loaded READ loaded NOTIFY entriesChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY entriesChanged)

 public:
  static constexpr int kNewestShown = 50;

  struct Dependencies {
    std::shared_ptr<platform::store::DocumentStore> store;
    std::optional<QString> uid;
    // Shows the room at the mentioned message.
    std::function<QCoro::Task<>(models::Room, QString messageId)> openRoom;
  };

  explicit ChatMentions(Dependencies dependencies, QObject* parent = nullptr);
  ~ChatMentions() override;

  void start();
  void stop();

  QVariantList entries() const;
  const QList<MentionEntry>& entryList() const { return m_entries; }
  int unreadCount() const { return m_unreadCount; }
  bool loaded() const { return m_loaded; }
  const QString& errorText() const { return m_errorText; }
  const QHash<QString, int>& unreadByRoom() const { return m_unreadByRoom; }
  // The name found for the entry's room, or none while there is none.
  std::optional<QString> roomNameFor(const MentionEntry& entry) const;

  // Finds the names of the entries' rooms, one room at a time, each once per tab's life.
  Q_INVOKABLE void resolveRoomNames();
  QCoro::Task<> resolveRoomNamesTask(QList<MentionEntry> entries);
  // Marks the item read and opens its room at the message.
  Q_INVOKABLE void open(int index);
  QCoro::Task<> openEntry(MentionEntry entry);

 signals:
  void entriesChanged();
  void unreadChanged();

 private:
  QCoro::Task<QString> roomName(QString roomId);

  Dependencies m_deps;
  QList<MentionEntry> m_entries;
  QHash<QString, int> m_unreadByRoom;
  int m_unreadCount = 0;
  bool m_loaded = false;
  QString m_errorText;
  QHash<QString, QString> m_roomNames;
  Subscription m_newest;
  Subscription m_unread;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
