#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>

#include "app/models/pinned_chat_message.h"
#include "chat_room_part.h"

namespace mrv::platform::store {
class DocumentSnapshot;
}  // namespace mrv::platform::store

namespace mrv {

// The room's pinned messages (at most three, each for a while): the banner that cycles through
// them and jumps to them, pinning and unpinning with the notice that tells the room.
class ChatRoomPins : public ChatRoomPart {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("part of ChatRoomLogic")
  Q_PROPERTY(int pinCount READ pinCount NOTIFY pinsChanged)
  Q_PROPERTY(int pinnedBannerIndex READ pinnedBannerIndex NOTIFY pinsChanged)
  Q_PROPERTY(QString pinnedLabel READ pinnedLabel NOTIFY pinsChanged)
  Q_PROPERTY(QString pinnedPreview READ pinnedPreview NOTIFY pinsChanged)

 public:
  static constexpr int kMaxPins = 3;
  // The three pin durations the pin sheet offers, in its order.
  static constexpr qint64 kPinSeconds[] = {86'400, 604'800, 2'592'000};

  explicit ChatRoomPins(ChatRoomLogic& logic);

  int pinCount() const { return static_cast<int>(m_pins.size()); }
  int pinnedBannerIndex() const { return m_pinnedBannerIndex; }
  const QList<models::PinnedChatMessage>& pins() const { return m_pins; }
  QString pinnedLabel() const;
  QString pinnedPreview() const;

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
  // The pin durations for the selected message (or the limit's toast).
  Q_INVOKABLE void openPinSheet();
  // The banner's long press: offers to unpin the shown pin.
  Q_INVOKABLE void openUnpinSheet();

  // The room's document as it is now: its pins.
  void onRoom(const platform::store::DocumentSnapshot& room);

  // The step behind the pin sheet, for tests.
  QCoro::Task<> pin(QString messageId, int durationIndex);

 signals:
  void pinsChanged();

 private:
  QCoro::Task<> unpin(QString messageId, bool announce);
  QCoro::Task<> prunePins();
  QCoro::Task<> postNotice(QString content);
  // A pin notice's text in the member's language, naming the member.
  QString noticeText(const char* key) const;

  QList<models::PinnedChatMessage> m_pins;
  int m_pinnedBannerIndex = 0;
  bool m_pruneInFlight = false;
};

}  // namespace mrv
