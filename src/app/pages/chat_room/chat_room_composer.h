#pragma once

#include <QtQml/qqmlregistration.h>
#include <QRectF>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "app/models/message.h"
#include "chat_room_part.h"
#include "engine/clock.h"

namespace mrv {
struct ChatLinkPreview;
}
#include "engine/subscription.h"

namespace mrv {

// What the member writes into the room: the draft, the quoted message it answers, the preview of
// the draft's link (resolved once the typing pauses, dismissable), and sending it with its
// optimistic bubble (a send that fails keeps its bubble, marked failed with a retry).
class ChatRoomComposer : public ChatRoomPart {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("part of ChatRoomLogic")
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
  Q_PROPERTY(bool enterSends READ enterSends CONSTANT)
  Q_PROPERTY(bool isQuoting READ isQuoting NOTIFY quoteChanged)
  Q_PROPERTY(QString quoteSenderName READ quoteSenderName NOTIFY quoteChanged)
  Q_PROPERTY(QString quotePreview READ quotePreview NOTIFY quoteChanged)
  // The card of the draft's link (see chat::previewCard); empty when none is shown.
  Q_PROPERTY(QVariantMap composerPreview READ composerPreview NOTIFY composerPreviewChanged)
  Q_PROPERTY(QVariantMap quoteLook READ quoteLook NOTIFY quoteChanged)
  // The open panel under the composer: 0 none, 1 attachments, 2 emoji.
  Q_PROPERTY(int menuIndex READ menuIndex NOTIFY menuIndexChanged)
  // The invitation sheet's rows while it is open: {id, title, icon, state} with state "invite",
  // "joined" or "full", newest first; `invitationsStatus` is "loading", "ready" or the error.
  Q_PROPERTY(QVariantList invitationRows READ invitationRows NOTIFY invitationsChanged)
  Q_PROPERTY(QString invitationsStatus READ invitationsStatus NOTIFY invitationsChanged)
  // The attachment panel offers the member's activities only in a room that has no activity of
  // its own (a venue's room can have one too).
  Q_PROPERTY(bool invitationsOffered READ invitationsOffered CONSTANT)
  // The text field takes typing only once the member has asked for the keyboard (a tap on the
  // field, the keyboard toggle): a room that opens never raises it by itself.
  Q_PROPERTY(bool composerKeyboardArmed READ composerKeyboardArmed NOTIFY keyboardArmedChanged)
  // The tallest of the last keyboards seen: the emoji panel is at least as high, so that opening
  // it in place of the keyboard does not move the room.
  Q_PROPERTY(double keyboardHeight READ keyboardHeight NOTIFY keyboardHeightChanged)
  // The text just sent while it flies from the composer to its row: {messageId, text, fromRect
  // (the pill in the window's coordinates), serial (one per send)}; empty while none flies. The
  // row of that message stays unseen until the flight lands (clearSendFlight).
  Q_PROPERTY(QVariantMap sendFlight READ sendFlight NOTIFY sendFlightChanged)

 public:
  // The draft's link is looked at once the typing has paused this long.
  static constexpr Millis kPreviewDebounce{650};
  // A send waits this long at most for the member's preview switch.
  static constexpr Millis kSwitchReadLimit{80};
  // How many keyboard heights the composer remembers.
  static constexpr qsizetype kKeyboardInsetsKept = 100;

  ChatRoomComposer(ChatRoomLogic& logic, bool enterSends);
  ~ChatRoomComposer() override;

  QString text() const { return m_text; }
  void setText(const QString& text);
  bool sending() const { return m_sending; }
  bool enterSends() const { return m_enterSends; }
  bool isQuoting() const { return m_quoting.has_value(); }
  QString quoteSenderName() const { return m_quoteSenderName; }
  QString quotePreview() const;
  QVariantMap composerPreview() const;
  QVariantMap quoteLook() const;

  // Sends the text (quoting the quoted message). A send that fails keeps its bubble, marked
  // failed with a retry, and gives the text back to an empty composer. `pill` is the composer's
  // pill in the window's coordinates and `nearNewest` whether the list shows its newest end:
  // then the text flies from the pill to its row, unless the desktop asks for less motion.
  Q_INVOKABLE void send(QRectF pill = {}, bool nearNewest = false);
  // The composer's Enter key: true when it sent (the member's setting says Enter sends).
  Q_INVOKABLE bool submitFromEnter(QRectF pill = {}, bool nearNewest = false);
  QVariantMap sendFlight() const;
  // The flight has landed (or its view has gone): the row shows.
  Q_INVOKABLE void clearSendFlight();
  // The flying text's row took the id `to` in place of `from`: the flight keeps its row.
  void repointSendFlight(const QString& from, const QString& to);
  // A pill narrower or lower than this is not laid out: nothing flies from it.
  static constexpr double kMinimumPillSide = 8;
  // Sends a failed bubble again.
  Q_INVOKABLE void retry(const QString& messageId);
  Q_INVOKABLE void cancelQuote();
  // The member does not want the draft's link previewed (until the draft's link changes).
  Q_INVOKABLE void dismissComposerLinkPreview();
  int menuIndex() const { return m_menuIndex; }
  // Asking for the open panel closes it; asking for another opens that one instead.
  // Opening a panel first takes the focus from the field (the keyboard goes down).
  Q_INVOKABLE void toggleMenu(int index);
  Q_INVOKABLE void closePanels() { setMenuIndex(0); }
  // The attachment panel's transfer entry only announces itself.
  Q_INVOKABLE void announceTransfer();
  // The member's scheduled activities, live while the sheet is open, each offered to the room.
  Q_INVOKABLE void openInvitationSheet();
  QVariantList invitationRows() const { return m_invitationRows; }
  QString invitationsStatus() const { return m_invitationsStatus; }
  bool invitationsOffered() const;
  // Shares one of the member's activities into the room (the store's copy is what shows).
  Q_INVOKABLE void sendInvitation(const QString& activityId);
  QCoro::Task<> sendInvitationNow(QString activityId);
  // The attachment panel's location entry: the map sheet, starting at the device's position when
  // there is one; the place saved on it is shared into the room.
  Q_INVOKABLE void openMapSheet();
  // Shares a place: its name as the places service gives it, with the point picked on the map.
  QCoro::Task<> sendLocationNow(double latitude, double longitude, QString placeId);
  // The map sheet's name in the map diagnostics.
  static constexpr auto kMapContext = "chat_room_map";
  // The map sheet takes this share of the window's height at most.
  static constexpr double kMapSheetHeightRatio = 0.9;
  // The next text answers `message`: the panels close and the composer takes the focus.
  void beginQuote(const models::Message& message);
  // The one-line text that stands for a quoted message, by its type: a text's words, an album's
  // photo count, else what it is in brackets ("[image]", "[invitation]" for an activity or a
  // notice, ...).
  static QString getQuotingContent(const models::Message& message);

  bool composerKeyboardArmed() const { return m_keyboardArmed; }
  // Armed for the rest of the room's life.
  Q_INVOKABLE void armComposerKeyboard();
  // Arms the keyboard and asks the view to focus the text field.
  Q_INVOKABLE void focusComposer();
  // A tap on the text field: the panels close and the keyboard is armed. True when it was armed
  // already (the field takes the focus at once); false on the first tap, when the field becomes
  // editable only with the next frame.
  Q_INVOKABLE bool tapComposerField();
  double keyboardHeight() const { return m_keyboardHeight; }
  // The window's bottom inset taken by the keyboard changed (0 when it is down): it joins the
  // last kKeyboardInsetsKept heights, the oldest going, and the tallest of them is kept.
  Q_INVOKABLE void didChangeMetrics(double keyboardInset);
  // Where the field's caret stands (or what it selects), as the field reports it.
  Q_INVOKABLE void setCursor(int start, int end);
  // Puts `text` at the caret, in place of what is selected; the caret follows it.
  void insertAtCursor(const QString& text);

  // The step behind send and retry, for tests.
  // True when the store took the message.
  QCoro::Task<bool> deliver(QString localId);
  // The room closes: the pending look at the draft's link is dropped.
  void close();

 signals:
  void textChanged();
  void sendingChanged();
  void quoteChanged();
  void composerPreviewChanged();
  void menuIndexChanged();
  void invitationsChanged();
  void keyboardArmedChanged();
  void keyboardHeightChanged();
  void sendFlightChanged();
  // For the view: the text field takes the focus, or gives it up.
  void focusRequested();
  void unfocusRequested();
  // The field puts its caret here (after an insertion).
  void cursorRequested(int position);

 public:
  // One send at a time: a text, a picture's message or a voice message.
  void setSending(bool sending);

 private:
  void setMenuIndex(int index);
  struct SendFlightSpec {
    QString messageId;
    QString text;
    QRectF fromRect;
    int serial = 0;
    // The same flight aimed at the row that now carries `id`.
    SendFlightSpec copyWith(const QString& id) const {
      SendFlightSpec copy = *this;
      copy.messageId = id;
      return copy;
    }
  };
  QCoro::Task<> sendText(QString text, QRectF pill, bool nearNewest);
  QCoro::Task<> resolveComposerPreview();
  QCoro::Task<> openMapSheetNow();
  QCoro::Task<> shareIntoRoom(models::Message message);
  void setComposerPreview(std::optional<ChatLinkPreview> preview);
  // The draft's preview as the message carries it, when one is shown.
  std::optional<models::MessageLinkPreview> attachedPreview() const;
  // Reads the quoted message's sender live, for the strip's name.
  void followQuotedSender();

  bool m_enterSends = false;
  QString m_text;
  bool m_sending = false;
  int m_selectionStart = -1;
  int m_selectionEnd = -1;
  std::optional<models::Message> m_quoting;
  Subscription m_quotedSenderLive;
  QString m_quoteSenderName;

  Timer m_previewTimer;
  int m_previewGeneration = 0;
  QString m_previewUrl;
  bool m_previewDismissed = false;
  std::unique_ptr<ChatLinkPreview> m_preview;
  int m_menuIndex = 0;
  bool m_keyboardArmed = false;
  QList<double> m_keyboardInsets;
  double m_keyboardHeight = 0;
  Subscription m_invitationsLive;
  QVariantList m_invitationRows;
  QString m_invitationsStatus;
  std::optional<SendFlightSpec> m_sendFlight;
  int m_flightSerial = 0;
};

}  // namespace mrv
