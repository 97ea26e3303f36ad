#pragma once

#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QSet>
#include <optional>
#include <vector>

#include "chat_room_part.h"
#include "engine/clock.h"
#include "engine/subscription.h"
#include "platform/store/value.h"

class QAbstractItemModel;

namespace mrv::platform::store {
class QuerySnapshot;
}  // namespace mrv::platform::store

namespace mrv {

class MessageListModel;
struct ChatRow;

// The room's messages as the member sees them: the newest page live at once, older pages on
// demand (each kept live), the member's own bubbles until the store has them, jumps to a message
// (read by its id when it is not loaded) with the flash and the way back, the names of the room's
// members, and the read mark when the room closes.
class ChatRoomTimeline : public ChatRoomPart {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("part of ChatRoomLogic")
  Q_PROPERTY(QAbstractItemModel* messages READ messages CONSTANT)
  Q_PROPERTY(bool loaded READ loaded NOTIFY pagingChanged)
  Q_PROPERTY(bool hasOlder READ hasOlder NOTIFY pagingChanged)
  Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY pagingChanged)
  Q_PROPERTY(QString highlightedMessageId READ highlightedMessageId NOTIFY highlightChanged)
  Q_PROPERTY(bool jumpBackVisible READ jumpBackVisible NOTIFY jumpBackVisibleChanged)

 public:
  static constexpr int kPageSize = 50;
  static constexpr qint64 kAdoptWindowMicros = 120LL * 1'000'000;
  static constexpr Millis kFlash{3'120};
  static constexpr Millis kJumpBack{5'000};
  // A row's kept extent is its laid-out height and the gap to the next row.
  static constexpr double kRowGap = 8;
  // What a row that never reported its height is taken to take.
  static constexpr double kUnmeasuredExtent = 96;

  ChatRoomTimeline(ChatRoomLogic& logic, std::optional<QString> targetMessageId);
  ~ChatRoomTimeline() override;

  QAbstractItemModel* messages() const;
  MessageListModel& messageList() const { return *m_model; }
  bool loaded() const { return m_loaded; }
  bool hasOlder() const { return m_hasOlder; }
  bool loadingOlder() const { return m_loadingOlder; }
  QString highlightedMessageId() const { return m_highlightedMessageId; }
  bool jumpBackVisible() const { return m_jumpBackVisible; }
  // The loaded message with this id, if any.
  std::optional<ChatRow> row(const QString& messageId) const;
  // A member's name as the rows show it (`fallback` until the names are read).
  QString nameOf(const QString& uid, const QString& fallback = {}) const {
    return m_names.value(uid, fallback);
  }

  // Reads the page of messages before the oldest loaded one.
  Q_INVOKABLE void loadOlder();
  // Brings a message to view (read by its id and put in its place when it is not loaded);
  // `flash` highlights it; with `rememberOrigin` the view, when it had to scroll, offers the way
  // back (armJumpBack).
  Q_INVOKABLE void jumpToMessage(const QString& messageId, bool flash = true,
                                 bool rememberOrigin = false);
  Q_INVOKABLE void returnToJumpOrigin();
  // Shows the "back" chip for five seconds (again from now when it shows already); the view calls
  // it when a jump that remembers its origin had to scroll.
  Q_INVOKABLE void armJumpBack();
  Q_INVOKABLE void dismissJumpBackChip();

  // A row of the list tells its laid-out height (after its first frame, when it shows another
  // message and whenever its size changes); the room keeps it with the gap to the next row.
  Q_INVOKABLE void reportMessageExtent(const QString& messageId, double height);
  // The kept extent of a message's row, if it reported one.
  std::optional<double> messageExtent(const QString& messageId) const;
  // How far the row at `index` (clamped to the list) starts from the newest end: the extents of
  // the newer rows, each reported one as kept and every other as kUnmeasuredExtent. A jump uses
  // it to aim at a row the list has not built yet.
  Q_INVOKABLE double estimatedOffsetForIndex(int index) const;

  // Opens the newest page; then the names of the room's members are read (readNames).
  void start();
  void readNames();
  void close();
  // The room has been read (when it closes).
  void markRead();

  // The member's own message, on screen at once at the newest end with a local id; its row waits
  // for the store's copy (adoptServerId) or for the live query to bring it.
  void insertOutgoing(const ChatRow& row);
  void adoptServerId(const QString& localId, const QString& storedId);
  // A recalled message leaves at once and stays out when the store reports it later; `putBack`
  // undoes that when the store refused.
  std::optional<ChatRow> takeAway(const QString& messageId, qsizetype* at);
  void putBack(qsizetype at, const ChatRow& row);

 signals:
  void pagingChanged();
  void highlightChanged();
  void jumpBackVisibleChanged();
  // A loaded message's reactions changed, or the message left the room.
  void reactionsChanged(const QString& messageId);
  // A loaded message left the room.
  void messageLeft(const QString& messageId);
  void namesChanged();
  // The view keeps the newest row in sight: a message was added at the newest end.
  void scrollToLatestRequested();
  // The view brings row `index` to the middle; with `rememberOrigin`, when it scrolls, it keeps
  // where it was and arms the chip.
  void scrollToIndexRequested(int index, bool rememberOrigin);
  void returnToOriginRequested();
  // The message listener took in a snapshot of one of its pages, whatever it changed.
  void snapshotApplied();

 private:
  struct Page {
    std::optional<platform::store::Value> from;   // oldest created_at of the page (inclusive)
    std::optional<platform::store::Value> until;  // the newer page's start (exclusive)
    Subscription live;
  };
  struct PendingJump {
    QString messageId;
    bool flash = false;
    bool rememberOrigin = false;
    // A jump the member did not ask for (the room opened on a message) says nothing when the
    // message is gone.
    bool quiet = false;
  };

  void setPaging(bool loaded, bool hasOlder, bool loadingOlder);
  QCoro::Task<> openPage(std::optional<platform::store::Value> until);
  void onPageSnapshot(const platform::store::QuerySnapshot& snapshot, bool firstOfPage);
  // Puts rows that are not loaded among the loaded ones; true when one is the newest.
  bool place(QList<ChatRow> rows);
  bool adoptMatchingLocalOutgoing(const ChatRow& arriving);
  void continuePendingJump();
  QCoro::Task<> jumpToUnloaded(PendingJump jump);
  void jumpToLoaded(const QString& messageId, bool flash, bool rememberOrigin);
  QCoro::Task<> loadNames();

  std::optional<QString> m_targetMessageId;
  MessageListModel* m_model;
  std::vector<Page> m_pages;  // newest first
  bool m_loaded = false;
  bool m_hasOlder = false;
  bool m_loadingOlder = false;
  QSet<QString> m_removedIds;
  // The local ids of the member's own bubbles that the store has not yet given back.
  QSet<QString> m_outgoing;

  std::optional<PendingJump> m_pendingJump;
  QString m_highlightedMessageId;
  int m_flashSeq = 0;
  Timer m_flashTimer;
  bool m_jumpBackVisible = false;
  Timer m_jumpBackTimer;

  QHash<QString, QString> m_names;
  // Row heights plus kRowGap by message id, dropped when the message leaves the list.
  QHash<QString, double> m_messageExtents;
};

}  // namespace mrv
