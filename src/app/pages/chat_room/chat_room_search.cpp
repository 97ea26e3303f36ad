#include "chat_room_search.h"

#include <QColor>
#include <QPointer>
#include <algorithm>
#include <map>

#include "app/i18n/translator.h"
#include "app/utils/mention_isolation.h"
#include "chat_room_actions.h"
#include "chat_room_composer.h"
#include "chat_room_logic.h"
#include "chat_room_timeline.h"
#include "engine/service_registry.h"
#include "message_list_model.h"

namespace mrv {

using models::Message;
using models::MessageType;

ChatRoomSearch::ChatRoomSearch(ChatRoomLogic& logic) : ChatRoomPart(logic) {}

std::optional<QString> ChatRoomSearch::searchableText(const Message& message) {
  std::optional<QString> text;
  if (message.type == MessageType::text || message.type == MessageType::quote)
    text = message.content;
  else if (message.type == MessageType::image)
    text = message.caption;
  if (!text) return std::nullopt;
  const QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

QString ChatRoomSearch::currentMatchId() const {
  if (!m_searching || m_matchIds.isEmpty() || m_matchIndex < 0 || m_matchIndex >= m_matchIds.size())
    return {};
  return m_matchIds.at(m_matchIndex);
}

QString ChatRoomSearch::counterText() const {
  if (m_query.isEmpty()) return {};
  if (m_matchIds.isEmpty()) return mrv::tr(QStringLiteral("chatSearchNoResults"));
  return mrv::tr(QStringLiteral("chatSearchMatchCount"),
                 {QString::number(m_matchIndex + 1), QString::number(m_matchIds.size())});
}

void ChatRoomSearch::reset() {
  m_query.clear();
  m_matchIds.clear();
  m_matchIndex = 0;
}

void ChatRoomSearch::enterSearch() {
  logic().actions().clearMessageSelection();
  logic().composer().closePanels();
  reset();
  m_searching = true;
  emit searchChanged();
  emit focusRequested(true);
}

void ChatRoomSearch::exitSearch() {
  if (!m_searching) return;
  emit focusRequested(false);
  reset();
  m_searching = false;
  emit searchChanged();
}

void ChatRoomSearch::onSearchQueryChanged(const QString& text) {
  if (!m_searching) return;
  // The same query again still starts from its newest match.
  m_query = text.trimmed();
  m_matchIds.clear();
  m_matchIndex = 0;
  if (!m_query.isEmpty()) {
    const QString needle = m_query.toLower();
    const MessageListModel& model = logic().timeline().messageList();
    for (qsizetype i = 0; i < model.size(); ++i) {
      const Message& message = model.at(i).message;
      if (!message.id || message.id->isEmpty()) continue;
      const auto searched = searchableText(message);
      if (searched && searched->toLower().contains(needle)) m_matchIds.append(*message.id);
    }
  }
  emit searchChanged();
  // A query without matches leaves the list where it is. The list moves once the new marks are
  // drawn, so the row it lands on already shows them.
  if (m_matchIds.isEmpty()) return;
  ServiceRegistry::instance().afterNextFrame([self = QPointer<ChatRoomSearch>(this)] {
    if (self && self->isOpen()) self->scrollToSearchMatch();
  });
}

void ChatRoomSearch::goToOlderSearchMatch() {
  const auto n = static_cast<int>(m_matchIds.size());
  if (n == 0) return;
  m_matchIndex = (m_matchIndex + 1) % n;
  emit searchChanged();
  scrollToSearchMatch();
}

void ChatRoomSearch::goToNewerSearchMatch() {
  const auto n = static_cast<int>(m_matchIds.size());
  if (n == 0) return;
  m_matchIndex = (m_matchIndex + n - 1) % n;
  emit searchChanged();
  scrollToSearchMatch();
}

void ChatRoomSearch::scrollToSearchMatch() {
  if (m_matchIds.isEmpty()) return;
  const auto last = static_cast<int>(m_matchIds.size()) - 1;
  logic().timeline().jumpToMessage(m_matchIds.at(std::clamp(m_matchIndex, 0, last)), false, false);
}

QString ChatRoomSearch::markedText(const QString& text, const QString& mark, const QString& ink,
                                   bool current) const {
  const auto escaped = [](QStringView part) {
    return part.toString().toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  };
  // What goes in before each place of the text: the isolates of its mentions, as the unmarked
  // bubble has them, and the marks' tags. A mark may begin or end inside a mention.
  std::map<qsizetype, QString> before;
  for (const auto& [start, end] : mentionSpans(text)) {
    before[start] += QChar(0x2068);
    before[end].prepend(QChar(0x2069));
  }
  if (!m_query.isEmpty()) {
    // Only colour names go into the markup.
    const QString background = QColor::isValidColorName(mark) ? mark : QStringLiteral("yellow");
    const QString color = QColor::isValidColorName(ink) ? ink : QStringLiteral("black");
    const QString open = QStringLiteral("<span style=\"background-color:%1;color:%2\">%3")
                             .arg(background, color, current ? QStringLiteral("<b>") : QString());
    const QString close = current ? QStringLiteral("</b></span>") : QStringLiteral("</span>");
    for (qsizetype found = text.indexOf(m_query, 0, Qt::CaseInsensitive); found >= 0;
         found = text.indexOf(m_query, found + m_query.size(), Qt::CaseInsensitive)) {
      before[found] += open;
      before[found + m_query.size()].prepend(close);
    }
  }
  // Rich text takes a paragraph's direction from its first strong character, isolated or not:
  // the direction is set as the unmarked bubble finds it.
  QString out = readsRightToLeft(text) ? QStringLiteral("<div dir=\"rtl\">")
                                       : QStringLiteral("<div dir=\"ltr\">");
  qsizetype at = 0;
  for (const auto& [place, inserted] : before) {
    out += escaped(QStringView(text).mid(at, place - at)) + inserted;
    at = place;
  }
  out += escaped(QStringView(text).mid(at)) + QStringLiteral("</div>");
  return out;
}

}  // namespace mrv
