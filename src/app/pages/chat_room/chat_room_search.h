#pragma once

#include <QtQml/qqmlregistration.h>
#include <QStringList>

#include "app/models/message.h"
#include "chat_room_part.h"

namespace mrv {

// Finding text among the loaded messages: the member types, the matching messages (newest first)
// are counted and marked, and the arrows step through them, the list moving to each. Only what is
// loaded is searched; the store is never asked. A hit whose row is no longer loaded when the
// member steps to it is read by its id (the timeline's jump), never by paging through the room.
class ChatRoomSearch : public ChatRoomPart {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("part of ChatRoomLogic")
  Q_PROPERTY(bool isSearching READ isSearching NOTIFY searchChanged)
  Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY searchChanged)
  Q_PROPERTY(QStringList searchMatchIds READ searchMatchIds NOTIFY searchChanged)
  Q_PROPERTY(int searchMatchIndex READ searchMatchIndex NOTIFY searchChanged)
  // The id of the current match ("" when there is none).
  Q_PROPERTY(QString currentMatchId READ currentMatchId NOTIFY searchChanged)
  // "2 of 3", "No results", or "" while the query is empty.
  Q_PROPERTY(QString counterText READ counterText NOTIFY searchChanged)

 public:
  explicit ChatRoomSearch(ChatRoomLogic& logic);

  bool isSearching() const { return m_searching; }
  QString searchQuery() const { return m_query; }
  QStringList searchMatchIds() const { return m_matchIds; }
  int searchMatchIndex() const { return m_matchIndex; }
  QString currentMatchId() const;
  QString counterText() const;

  // The text a message is found by: a text's or a reply's words, a picture's caption; none for
  // anything else or a blank one.
  static std::optional<QString> searchableText(const models::Message& message);

  Q_INVOKABLE void enterSearch();
  Q_INVOKABLE void exitSearch();
  Q_INVOKABLE void onSearchQueryChanged(const QString& text);
  Q_INVOKABLE void goToOlderSearchMatch();
  Q_INVOKABLE void goToNewerSearchMatch();
  Q_INVOKABLE void scrollToSearchMatch();
  // `text` as a marked row shows it: every character escaped, each place the query occurs (case
  // aside) drawn in `ink` on `mark`, in bold on the current match's row; its mentions isolated and
  // its direction that of the unmarked text.
  Q_INVOKABLE QString markedText(const QString& text, const QString& mark, const QString& ink,
                                 bool current) const;

 signals:
  void searchChanged();
  // The view moves the keyboard to the search field (on opening) or takes it away (on closing).
  void focusRequested(bool searchField);

 private:
  void reset();

  bool m_searching = false;
  QString m_query;
  QStringList m_matchIds;
  int m_matchIndex = 0;
};

}  // namespace mrv
