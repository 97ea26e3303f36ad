#pragma once

#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QUrl>
#include <QVariantMap>
#include <optional>

#include "app/models/message.h"
#include "chat_room_part.h"

namespace mrv {

// What the member does with the messages on screen: selecting one (and what the selection
// offers: quoting, copying, recalling the member's own), reactions, and the links and shared
// cards of a message.
class ChatRoomActions : public ChatRoomPart {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("part of ChatRoomLogic")
  Q_PROPERTY(QString selectedMessageId READ selectedMessageId NOTIFY selectionChanged)
  Q_PROPERTY(bool selectedIsOwn READ selectedIsOwn NOTIFY selectionChanged)
  Q_PROPERTY(bool selectedCanCopy READ selectedCanCopy NOTIFY selectionChanged)
  Q_PROPERTY(bool selectedCanPin READ selectedCanPin NOTIFY selectionChanged)
  Q_PROPERTY(bool selectedIsPinned READ selectedIsPinned NOTIFY selectionChanged)
  // The selected message is a picture message with an uploaded picture to save.
  Q_PROPERTY(bool selectedCanSaveImage READ selectedCanSaveImage NOTIFY selectionChanged)
  // The selection is the translation bubble under the selected message, not the message.
  Q_PROPERTY(bool translationSelected READ translationSelected NOTIFY selectionChanged)

 public:
  explicit ChatRoomActions(ChatRoomLogic& logic);

  QString selectedMessageId() const { return m_selectedId; }
  // The selected message while it is loaded.
  std::optional<models::Message> selected() const;
  bool selectedIsOwn() const;
  bool selectedCanCopy() const;
  bool selectedCanPin() const;
  bool selectedIsPinned() const;
  bool selectedCanSaveImage() const;

  bool translationSelected() const { return m_translationSelected; }
  // What copying a selected translation copies: the bubble's text, else the message's saved
  // translation, else its saved transcript, each trimmed.
  QString selectedTranslationCopyText() const;

  // Nothing is selected while the member searches the room.
  Q_INVOKABLE void selectMessage(const QString& messageId);
  // Selects the translation bubble under a message (again: drops the selection).
  Q_INVOKABLE void selectTranslationBubble(const QString& messageId, const QString& text);
  Q_INVOKABLE void clearMessageSelection();
  Q_INVOKABLE void beginQuoteSelected();
  Q_INVOKABLE void copySelected();
  // Sets the member's reaction to `emoji`, or takes it away when it already is that one.
  Q_INVOKABLE void toggleReaction(const QString& messageId, const QString& emoji);
  // Who reacted how (the member first, then by uid), with a tab per emoji; the member's own row
  // takes its reaction away.
  Q_INVOKABLE void showReactionDetails(const QString& messageId);
  // What that sheet shows now: {people: [{uid, name, photo, emoji, mine}], emojis: [...] in the
  // order they first came in}; it follows reactionsChanged and reactionPeopleChanged while it is
  // open. Each member's name and photo come from their member document, read once ("·" for a
  // member without a name, until the read is done too).
  Q_INVOKABLE QVariantMap reactionDetails(const QString& messageId);
  // The reaction details sheet's share of the window's height.
  static constexpr double kReactionSheetHeightRatio = 0.55;
  // Recalls the selected message, which must be the member's own: its row leaves at once and
  // comes back when the store refuses.
  Q_INVOKABLE void deleteSelectedMessage();

  // A link of a message: opened only when it is http, https or mailto.
  Q_INVOKABLE bool openLink(const QString& url);
  // A link's card or the sheet's open row: an activity the link's cached preview names opens its
  // host's profile on it; an own share link opens its page here; anything else goes out.
  Q_INVOKABLE void openChatLinkPreview(const QString& url);
  // A tapped link: a sheet offers to open it or to copy it.
  Q_INVOKABLE void showLinkActions(const QString& url);
  // The card of a shared activity: its host's profile on the activity.
  Q_INVOKABLE void openSharedActivity(const QString& activityId, const QString& hostUid);
  // The card of a shared venue: the venue's profile.
  Q_INVOKABLE void openSharedVenue(const QString& venueId);
  // A sender's avatar: that member's profile (not the member's own).
  Q_INVOKABLE void openMemberProfile(const QString& uid);
  // A shared place: the public map search on its point.
  Q_INVOKABLE void openLocationInMaps(double latitude, double longitude);
  // A shared place's embedded map: centred on the point at zoom 16, without a marker; empty while
  // no maps key is set (the bubble then draws its own tile). It holds the key: never to be logged.
  Q_INVOKABLE QUrl locationMapUrl(double latitude, double longitude) const;
  // A transfer: its transaction's page on the public block explorer.
  Q_INVOKABLE void openTransaction(const QString& hash);

  // The step behind deleteSelectedMessage, for tests.
  QCoro::Task<> recall(QString messageId);

 signals:
  void selectionChanged();
  // A loaded message's reactions changed, or the message left the room.
  void reactionsChanged(const QString& messageId);
  // A member who reacted to the message has been read (name and photo).
  void reactionPeopleChanged(const QString& messageId);

 private:
  struct Reactor {
    QString name;
    QString photo;
  };
  void setSelection(const QString& messageId, bool translation = false, QString text = {});
  QCoro::Task<> toggleReactionNow(QString messageId, QString emoji);
  QCoro::Task<> readReactor(QString uid, QString messageId);

  // The members of the reaction details, read once each (a failed read is an unnamed member).
  QHash<QString, Reactor> m_reactors;

  // The maps key, read from its setting when the first place asks for its map.
  mutable std::optional<std::optional<QString>> m_mapsKey;

  QString m_selectedId;
  bool m_translationSelected = false;
  QString m_selectedTranslationText;
};

}  // namespace mrv
