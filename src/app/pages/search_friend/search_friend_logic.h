#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <optional>

#include "app/models/person.h"
#include "engine/clock.h"

namespace mrv {

class UserRecommendService;

// Member search: finds members by public ID or name in a cascade of store queries, shows
// suggested people while the query is empty, and follows a member straight from a row.
class SearchFriendLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by SearchFriendPage")
  Q_PROPERTY(QString query READ query NOTIFY queryChanged)
  // "suggestions", "searching", "results", "empty" or "message": what the body shows.
  Q_PROPERTY(QString body READ body NOTIFY bodyChanged)
  // "loading", "empty" or "list": what the suggestions body shows.
  Q_PROPERTY(QString suggestedBody READ suggestedBody NOTIFY suggestionsChanged)
  Q_PROPERTY(QString searchMessage READ searchMessage NOTIFY bodyChanged)
  // Rows of connectionPersonRow with `mutual` and `relation` ("friend", "following" or "").
  Q_PROPERTY(QVariantList results READ results NOTIFY bodyChanged)
  Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY suggestionsChanged)

 public:
  static constexpr Millis kDebounce{300};
  static constexpr Millis kQueryTimeout{8000};
  static constexpr Millis kEdgesTimeout{6000};
  static constexpr Millis kSuggestedTimeout{12000};
  static constexpr int kKeywordLimit = 20;
  static constexpr int kScanRecords = 100;
  static constexpr int kScanPage = 25;
  static constexpr int kScanKept = 20;

  // `recommend` outlives the page: a suggestion load may end after it.
  explicit SearchFriendLogic(std::shared_ptr<UserRecommendService> recommend,
                             QObject* parent = nullptr);
  ~SearchFriendLogic() override;

  QString query() const { return m_query; }
  QString body() const;
  QString suggestedBody() const;
  QString searchMessage() const { return m_searchMessage.value_or(QString()); }
  QVariantList results() const;
  QVariantList suggestions() const;

  // The field's text as typed: an empty query shows the suggestions at once; a search runs once
  // the text has stayed the same for the debounce time.
  Q_INVOKABLE void setQuery(const QString& text);
  Q_INVOKABLE void refreshSuggested();
  Q_INVOKABLE void follow(const QString& uid);
  Q_INVOKABLE void open(const QString& uid) const;

  QCoro::Task<> loadSuggested();
  QCoro::Task<> searchUsers(QString query);

 signals:
  void queryChanged();
  void bodyChanged();
  void suggestionsChanged();

 private:
  struct Suggestion {
    models::Person person;
    int mutual = 0;
  };
  QCoro::Task<QList<models::Person>> findMembers(QString me, QString needle);
  QVariantMap rowOf(const models::Person& person, int mutual) const;

  std::shared_ptr<UserRecommendService> m_recommend;
  QString m_query;
  QList<models::Person> m_results;
  bool m_isSearching = false;
  std::optional<QString> m_searchMessage;
  QSet<QString> m_followingUids;
  QSet<QString> m_friendUids;
  QList<Suggestion> m_suggestions;
  bool m_isLoadingSuggested = false;
  bool m_suggestedSettled = false;
  Timer m_debounce;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
