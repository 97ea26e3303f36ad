#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/models/chat_setting.h"
#include "app/models/person.h"
#include "app/models/pinned_chat_message.h"
#include "app/models/room.h"
#include "app/services/background_tasks.h"
#include "engine/clock.h"
#include "engine/service_registry.h"
#include "engine/subscription.h"
#include "platform/store/value.h"

class QAbstractItemModel;

namespace mrv::platform::store {
class DocumentStore;
class QuerySnapshot;
}  // namespace mrv::platform::store

namespace mrv {

class MessageListModel;
struct ChatRow;

// The controller of one open chat room: the loaded messages (the newest page live at once, older
// pages on demand, each kept live), sending texts with their optimistic bubbles, quoting,
// reactions, pins, recall, selection and jumps, the member's settings of the room (mute, push
// switches, block) and the title. The room's page makes one per page and registers it under the
// room's id (ChatRoomRegistration): a room opened over another room has its own controller.
// Nothing of it runs once its page has gone: every step that waited checks that the controller
// still lives and is open.
class ChatRoomLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by ChatRoomRegistration")
  Q_PROPERTY(QAbstractItemModel* messages READ messages CONSTANT)
  Q_PROPERTY(QString roomId READ roomId CONSTANT)
  Q_PROPERTY(QString myUid READ myUid CONSTANT)
  Q_PROPERTY(int roomKind READ roomKind CONSTANT)
  Q_PROPERTY(QString title READ title NOTIFY titleChanged)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY titleChanged)
  Q_PROPERTY(bool loaded READ loaded NOTIFY pagingChanged)
  Q_PROPERTY(bool hasOlder READ hasOlder NOTIFY pagingChanged)
  Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY pagingChanged)
  Q_PROPERTY(
      QString composerText READ composerText WRITE setComposerText NOTIFY composerTextChanged)
  Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
  // Why the member can no longer write here ("" while it can): the room of an activity the host
  // called off is kept to read.
  Q_PROPERTY(QString readOnlyText READ readOnlyText NOTIFY readOnlyChanged)
  Q_PROPERTY(bool enterSends READ enterSends CONSTANT)
  Q_PROPERTY(bool isQuoting READ isQuoting NOTIFY quoteChanged)
  Q_PROPERTY(QString quoteSenderName READ quoteSenderName NOTIFY quoteChanged)
  Q_PROPERTY(QString quotePreview READ quotePreview NOTIFY quoteChanged)
  Q_PROPERTY(QString selectedMessageId READ selectedMessageId NOTIFY selectionChanged)
  Q_PROPERTY(bool selectedIsOwn READ selectedIsOwn NOTIFY selectionChanged)
  Q_PROPERTY(bool selectedCanCopy READ selectedCanCopy NOTIFY selectionChanged)
  Q_PROPERTY(bool selectedCanPin READ selectedCanPin NOTIFY selectionChanged)
  Q_PROPERTY(bool selectedIsPinned READ selectedIsPinned NOTIFY selectionChanged)
  Q_PROPERTY(int pinCount READ pinCount NOTIFY pinsChanged)
  Q_PROPERTY(int pinnedBannerIndex READ pinnedBannerIndex NOTIFY pinsChanged)
  Q_PROPERTY(QString pinnedLabel READ pinnedLabel NOTIFY pinsChanged)
  Q_PROPERTY(QString pinnedPreview READ pinnedPreview NOTIFY pinsChanged)
  Q_PROPERTY(QString highlightedMessageId READ highlightedMessageId NOTIFY highlightChanged)
  Q_PROPERTY(bool jumpBackVisible READ jumpBackVisible NOTIFY jumpBackVisibleChanged)
  Q_PROPERTY(bool muted READ muted NOTIFY settingChanged)
  Q_PROPERTY(QString muteMenuText READ muteMenuText NOTIFY settingChanged)
  Q_PROPERTY(bool mentionPushEnabled READ mentionPushEnabled NOTIFY settingChanged)
  Q_PROPERTY(bool replyPushEnabled READ replyPushEnabled NOTIFY settingChanged)
  Q_PROPERTY(bool broadcastPushEnabled READ broadcastPushEnabled NOTIFY settingChanged)

 public:
  enum RoomKind { DirectRoom, ActivityRoom, VenueRoom };
  Q_ENUM(RoomKind)

  static constexpr int kPageSize = 50;
  static constexpr int kMaxPins = 3;
  static constexpr qint64 kAdoptWindowMicros = 120LL * 1'000'000;
  static constexpr Millis kFlash{3'120};
  static constexpr Millis kJumpBack{5'000};
  // How many older pages a jump to a message that is not loaded reads before it gives up.
  static constexpr int kMaxPagesForJump = 20;
  // The three pin durations the pin sheet offers, in its order.
  static constexpr qint64 kPinSeconds[] = {86'400, 604'800, 2'592'000};

  struct Dependencies {
    // The signed-in member; none when signed out. Default: the member service.
    std::function<std::optional<models::Person>()> member;
    // Null: the registered document store.
    std::shared_ptr<platform::store::DocumentStore> store;
    // A server-side step. Default: the registered callable functions.
    std::function<QCoro::Task<QVariant>(QString, QVariantMap)> call;
  };

  ChatRoomLogic(models::Room room, std::optional<QString> targetMessageId,
                Dependencies dependencies = {}, QObject* parent = nullptr);
  ~ChatRoomLogic() override;

  // The controller of the room with this id while its page is open; null otherwise.
  static ChatRoomLogic* forRoom(const QString& roomId);

  QAbstractItemModel* messages() const;
  MessageListModel& messageList() const { return *m_model; }
  const models::Room& room() const { return m_room; }
  QString roomId() const { return m_room.id.value_or(QString()); }
  QString myUid() const { return m_me; }
  int roomKind() const;
  QString title() const { return m_title; }
  QString subtitle() const { return m_subtitle; }
  bool loaded() const { return m_loaded; }
  bool hasOlder() const { return m_hasOlder; }
  bool loadingOlder() const { return m_loadingOlder; }
  QString composerText() const { return m_composerText; }
  void setComposerText(const QString& text);
  bool sending() const { return m_sending; }
  QString readOnlyText() const;
  bool enterSends() const { return m_enterSends; }
  bool isQuoting() const { return m_quoting.has_value(); }
  QString quoteSenderName() const;
  QString quotePreview() const;
  QString selectedMessageId() const;
  bool selectedIsOwn() const;
  bool selectedCanCopy() const;
  bool selectedCanPin() const;
  bool selectedIsPinned() const;
  int pinCount() const { return static_cast<int>(m_pins.size()); }
  int pinnedBannerIndex() const { return m_pinnedBannerIndex; }
  const QList<models::PinnedChatMessage>& pins() const { return m_pins; }
  QString pinnedLabel() const;
  QString pinnedPreview() const;
  QString highlightedMessageId() const { return m_highlightedMessageId; }
  bool jumpBackVisible() const { return m_jumpBackVisible; }
  const models::ChatSetting& setting() const { return m_setting; }
  bool muted() const { return m_setting.isMuted(); }
  QString muteMenuText() const;
  bool mentionPushEnabled() const { return m_setting.mentionPushEnabled; }
  bool replyPushEnabled() const { return m_setting.replyPushEnabled; }
  bool broadcastPushEnabled() const { return m_setting.broadcastPushEnabled; }
  bool showPeerLastOnline() const { return m_showPeerLastOnline; }

  // Sends the composer's text (quoting the quoted message). A send that fails keeps its bubble,
  // marked failed with a retry, and gives the text back to an empty composer.
  Q_INVOKABLE void send();
  // The composer's Enter key: true when it sent (the member's setting says Enter sends).
  Q_INVOKABLE bool submitFromEnter();
  // Sends a failed bubble again.
  Q_INVOKABLE void retry(const QString& messageId);
  // Reads the page of messages before the oldest loaded one.
  Q_INVOKABLE void loadOlder();

  Q_INVOKABLE void selectMessage(const QString& messageId);
  Q_INVOKABLE void clearMessageSelection();
  Q_INVOKABLE void beginQuoteSelected();
  Q_INVOKABLE void cancelQuote();
  Q_INVOKABLE void copySelected();
  // Sets the member's reaction to `emoji`, or takes it away when it already is that one.
  Q_INVOKABLE void toggleReaction(const QString& messageId, const QString& emoji);
  // Who reacted how (the member first, then by uid), with a tab per emoji; the member's own row
  // takes its reaction away.
  Q_INVOKABLE void showReactionDetails(const QString& messageId);
  // What that sheet shows now: {people: [{name, emoji, mine}], emojis: [...]}; it follows
  // reactionsChanged while it is open.
  Q_INVOKABLE QVariantMap reactionDetails(const QString& messageId) const;

  // The pin sheet's answer: 0, 1 or 2 for 24 hours, 7 days or 30 days. Refused with a toast when
  // the room holds three other pins.
  Q_INVOKABLE void pinSelected(int durationIndex);
  // Whether the pin sheet may open for the selected message (else the limit's toast is shown).
  Q_INVOKABLE bool mayOpenPinSheet();
  Q_INVOKABLE void unpinSelected();
  Q_INVOKABLE void unpinMessage(const QString& messageId, bool announce = true);
  Q_INVOKABLE void cyclePinnedBanner();
  // The banner's text for a pinned message.
  Q_INVOKABLE QString pinnedPreviewText(const QString& messageId) const;
  Q_INVOKABLE bool isMessagePinned(const QString& messageId) const;

  // Recalls the selected message, which must be the member's own: its row leaves at once and
  // comes back when the store refuses.
  Q_INVOKABLE void deleteSelectedMessage();

  // Brings a message to view (reading older pages when it is not loaded); `flash` highlights it,
  // `rememberOrigin` offers the way back for five seconds.
  Q_INVOKABLE void jumpToMessage(const QString& messageId, bool flash = true,
                                 bool rememberOrigin = false);
  Q_INVOKABLE void returnToJumpOrigin();
  Q_INVOKABLE void dismissJumpBackChip();

  // A link of a message: opened only when it is http, https or mailto.
  Q_INVOKABLE bool openLink(const QString& url);
  // A tapped link: a sheet offers to open it or to copy it.
  Q_INVOKABLE void showLinkActions(const QString& url);
  // The card of a shared activity: its host's profile on the activity.
  Q_INVOKABLE void openSharedActivity(const QString& activityId, const QString& hostUid);
  // The card of a shared venue: the venue's profile.
  Q_INVOKABLE void openSharedVenue(const QString& venueId);

  // The mute sheet and the menu: 0 … 4 for an hour, 8 hours, a day, 7 days and always.
  Q_INVOKABLE void muteFor(int candidate);
  Q_INVOKABLE void unmute();
  Q_INVOKABLE void setMentionPushEnabled(bool enabled);
  Q_INVOKABLE void setReplyPushEnabled(bool enabled);
  Q_INVOKABLE void setBroadcastPushEnabled(bool enabled);
  // Marks the history cleared for this member (the chat list's preview goes by it); the loaded
  // messages stay on screen.
  Q_INVOKABLE void clearChatHistory();
  Q_INVOKABLE void openMuteSheet();
  // The pin durations for the selected message (or the limit's toast).
  Q_INVOKABLE void openPinSheet();
  // The banner's long press: offers to unpin the shown pin.
  Q_INVOKABLE void openUnpinSheet();
  // Asks, then hides the room for this member for good; the room stays for the others.
  Q_INVOKABLE void blockRoom();

  // Completes when the work this controller started and did not await is done (tests wait on it).
  QCoro::Task<> settled() { return m_background.settled(); }
  // The steps behind the invokables, for tests.
  QCoro::Task<> deliver(QString localId);
  QCoro::Task<> recall(QString messageId);
  QCoro::Task<> pin(QString messageId, int durationIndex);
  QCoro::Task<> block();
  QCoro::Task<> showSheet(QString file, QVariantMap properties,
                          std::function<void(const QVariant&)> onChosen);

 signals:
  void readOnlyChanged();
  void titleChanged();
  void pagingChanged();
  void composerTextChanged();
  void sendingChanged();
  void quoteChanged();
  void selectionChanged();
  void pinsChanged();
  void highlightChanged();
  void jumpBackVisibleChanged();
  void settingChanged();
  // A loaded message's reactions changed, or the message left the room.
  void reactionsChanged(const QString& messageId);
  // The view keeps the newest row in sight: a message was added at the newest end.
  void scrollToLatestRequested();
  // The view brings row `index` to the middle; with `rememberOrigin` it keeps where it was.
  void scrollToIndexRequested(int index, bool rememberOrigin);
  void returnToOriginRequested();
  // The room is gone for this member (blocked): the view pops its page.
  void closeRequested();

 protected:
  void onInit() override;
  void onClose() override;

 private:
  struct Page {
    std::optional<platform::store::Value> from;   // oldest created_at of the page (inclusive)
    std::optional<platform::store::Value> until;  // the newer page's start (exclusive)
    Subscription live;
  };

  platform::store::DocumentStore& store() const;
  QCoro::Task<QVariant> call(QString step, QVariantMap payload) const;
  void track(QCoro::Task<> task, const QString& what);
  bool isOpen() const { return !m_closed; }
  void setCalledOff();
  std::optional<models::Person> member() const;
  QString memberName() const;

  QCoro::Task<> openPage(std::optional<platform::store::Value> until);
  void onPageSnapshot(const platform::store::QuerySnapshot& snapshot, bool firstOfPage);
  void placeRow(const ChatRow& row);
  bool adoptMatchingLocalOutgoing(const ChatRow& arriving);
  void adoptServerId(const QString& localId, const QString& storedId);
  void setSending(bool sending);
  void setPaging(bool loaded, bool hasOlder, bool loadingOlder);
  QCoro::Task<> sendText(QString text);
  QCoro::Task<> postNotice(QString content);
  // A pin notice's text in the member's language, naming the member.
  QString noticeText(const char* key) const;
  QCoro::Task<> toggleReactionNow(QString messageId, QString emoji);
  QCoro::Task<> unpin(QString messageId, bool announce);
  QCoro::Task<> prunePins();
  void continuePendingJump();
  void jumpToLoaded(const QString& messageId, bool flash, bool rememberOrigin);
  void onPins(const platform::store::DocumentSnapshot& room);
  void writeSetting(const platform::store::MapValue& fields);
  void setSelection(std::optional<models::Message> message);
  std::optional<models::Message> selected() const;
  void listenToTitle();
  QCoro::Task<> loadNames();
  QCoro::Task<> checkPeerLastOnline(QString peer);
  void setTitle(const QString& title, const QString& subtitle);
  std::optional<QString> peerUid() const;

  models::Room m_room;
  std::optional<QString> m_targetMessageId;
  Dependencies m_dependencies;
  QString m_me;
  bool m_enterSends = false;
  MessageListModel* m_model;
  BackgroundTasks m_background;
  bool m_closed = false;
  bool m_calledOff = false;

  std::vector<Page> m_pages;  // newest first
  bool m_loaded = false;
  bool m_hasOlder = false;
  bool m_loadingOlder = false;
  QSet<QString> m_removedIds;

  QString m_composerText;
  bool m_sending = false;
  std::optional<models::Message> m_quoting;
  QString m_selectedId;

  Subscription m_roomLive;
  QList<models::PinnedChatMessage> m_pins;
  int m_pinnedBannerIndex = 0;
  bool m_pruneInFlight = false;

  struct PendingJump {
    QString messageId;
    bool flash = false;
    bool rememberOrigin = false;
    int pagesRead = 0;
  };
  std::optional<PendingJump> m_pendingJump;
  QString m_highlightedMessageId;
  int m_flashSeq = 0;
  Timer m_flashTimer;
  bool m_jumpBackVisible = false;
  Timer m_jumpBackTimer;

  Subscription m_settingLive;
  models::ChatSetting m_setting;

  Subscription m_titleLive;
  QString m_title;
  QString m_subtitle;
  std::optional<platform::store::DateTime> m_peerOnlinedAt;
  bool m_showPeerLastOnline = false;
  QHash<QString, QString> m_names;
};

}  // namespace mrv
