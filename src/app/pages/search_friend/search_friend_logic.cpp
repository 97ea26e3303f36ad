/*
 * Runs the member search page: typed text is debounced and then searched through a cascade of
 * store queries, while a separate load fills the suggestions shown for an empty query. Both paths
 * write the friend and following sets, from which rowOf derives the relation of each row, so a
 * change to the sets concerns both lists. The coroutines hold their own reference to the shared
 * m_alive flag and check it after waiting, before they touch the object, because the page may
 * close in the meantime.
 */
#include "search_friend_logic.h"

#include <QDebug>

#include "app/components/connections/connection_person_list_bits.h"
#include "app/components/connections/member_follow.h"
#include "app/i18n/translator.h"
#include "app/models/record/global_references.h"
#include "app/navigation/navigator.h"
#include "app/navigation/routes.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/profile_connections_service.h"
#include "app/services/user_recommend_service.h"
#include "app/services/user_service.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/service_registry.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

using platform::store::FieldPath;
using platform::store::FilterOp;
using platform::store::MapValue;
using platform::store::QuerySnapshot;
using platform::store::Value;

const QString kUsers = QStringLiteral("users");

QString textOf(const std::exception& error) {
  return QString::fromUtf8(error.what());
}

// The document's id is put in as uid before decoding, so comparisons with the viewer's uid rest on
// the id and not on a stored field. Decoding may throw; callers that read many records catch that
// for each record.
models::Person personOf(const platform::store::DocumentSnapshot& doc) {
  MapValue data = doc.data();
  data.insert(QStringLiteral("uid"), Value(doc.id()));
  return models::Person::fromJson(data);
}

// The member documents of one query, each read as a member; unreadable ones are skipped.
void takeReadable(const QuerySnapshot& found, const QString& me, QList<models::Person>& out) {
  for (const auto& doc : found.docs()) {
    try {
      models::Person person = personOf(doc);
      if (person.uid != me) out.append(std::move(person));
    } catch (const std::exception& error) {
      qDebug().noquote() << QStringLiteral("search_friend skip ") + doc.id() +
                                QStringLiteral(": ") + textOf(error);
    }
  }
}

// The limit holds for one query, not for the whole search. With three lookups and four scan pages,
// a search that finds nothing early can wait for seven queries of up to 8 seconds each. The query
// is taken by value so that it lives in the coroutine's frame while the store answers.
QCoro::Task<QuerySnapshot> limited(platform::store::Query query) {
  co_return co_await withTimeout(query.get(), SearchFriendLogic::kQueryTimeout);
}

}  // namespace

SearchFriendLogic::SearchFriendLogic(std::shared_ptr<UserRecommendService> recommend,
                                     QObject* parent)
    : QObject(parent), m_recommend(std::move(recommend)) {
  refreshSuggested();
}

// Running coroutines share ownership of the flag, so they can still read it after this object is
// gone.
SearchFriendLogic::~SearchFriendLogic() {
  *m_alive = false;
}

// The order of the checks sets the priority: a running search shows "searching" even if the field
// has been blanked, and a message hides the results. With a blank query and no search running,
// older results may remain in m_results but are not shown.
QString SearchFriendLogic::body() const {
  if (m_query.trimmed().isEmpty() && !m_isSearching) return QStringLiteral("suggestions");
  if (m_isSearching) return QStringLiteral("searching");
  if (!m_searchMessage)
    return m_results.isEmpty() ? QStringLiteral("empty") : QStringLiteral("results");
  return QStringLiteral("message");
}

QString SearchFriendLogic::suggestedBody() const {
  // Only the first load shows "loading". Once an answer or a failure has settled the suggestions,
  // a refresh leaves the current list in view.
  if (m_isLoadingSuggested && !m_suggestedSettled) return QStringLiteral("loading");
  return m_suggestions.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
}

QVariantMap SearchFriendLogic::rowOf(const models::Person& person, int mutual) const {
  QVariantMap row = connectionPersonRow(person);
  row.insert(QStringLiteral("mutual"), mutual);
  // Friendship wins when a uid is in both sets.
  row.insert(QStringLiteral("relation"),
             m_friendUids.contains(person.uid)      ? QStringLiteral("friend")
             : m_followingUids.contains(person.uid) ? QStringLiteral("following")
                                                    : QString());
  return row;
}

QVariantList SearchFriendLogic::results() const {
  QVariantList out;
  for (const models::Person& person : m_results) out.append(rowOf(person, 0));
  return out;
}

QVariantList SearchFriendLogic::suggestions() const {
  QVariantList out;
  for (const Suggestion& hit : m_suggestions) out.append(rowOf(hit.person, hit.mutual));
  return out;
}

void SearchFriendLogic::setQuery(const QString& text) {
  if (text == m_query) return;
  m_query = text;
  emit queryChanged();
  // For text that isn't blank, the body change is announced by searchUsers when the search starts.
  if (text.trimmed().isEmpty()) emit bodyChanged();
  // Only the text that stays for the whole debounce is searched.
  m_debounce = clock().singleShot(kDebounce, [this, text] {
    // With "an" and then "ann" typed within 300 ms, a timer for "an" would find m_query changed
    // and search nothing.
    if (m_query == text) spawn(searchUsers(text), QStringLiteral("member search"));
  });
}

void SearchFriendLogic::refreshSuggested() {
  spawn(loadSuggested(), QStringLiteral("suggested people"));
}

// Fills the suggestions in stages: the answer the service already holds, or else what the device
// kept, and then a fresh load in either case. A call during a running load, without a service or
// without a signed-in viewer does nothing.
QCoro::Task<> SearchFriendLogic::loadSuggested() {
  if (m_isLoadingSuggested || !m_recommend) co_return;
  const auto me = ProfileConnectionsService::viewerUid();
  if (!me) co_return;
  const auto alive = m_alive;
  // Set once the fresh load has been shown: what the device kept must not replace it then.
  const auto freshShown = std::make_shared<bool>(false);
  // The hits' whole records, for the rows' chips and flags; friends and follows join the sets.
  const auto apply = [](SearchFriendLogic* self, std::shared_ptr<bool> alive,
                        UserRecommendService::Load load,
                        std::shared_ptr<bool> unlessShown) -> QCoro::Task<> {
    QStringList uids;
    for (const auto& hit : load.hits) uids.append(hit.uid);
    const QList<models::Person> persons = co_await ProfileConnectionsService::loadPersons(uids);
    // The second check comes after the wait because the fresh list may have been shown while these
    // persons were loading. A null unlessShown means the list is applied regardless.
    if (!*alive || (unlessShown && *unlessShown)) co_return;
    QHash<QString, int> mutual;
    // Counts are matched by uid and not by position, so a hit whose person was not loaded drops
    // out without shifting the counts of the others.
    for (const auto& hit : load.hits) mutual.insert(hit.uid, hit.mutualCount);
    self->m_suggestions.clear();
    for (const models::Person& person : persons)
      self->m_suggestions.append({person, mutual.value(person.uid)});
    // Uids are only added here; a finished search replaces both sets.
    for (const QString& uid : load.friendUids) self->m_friendUids.insert(uid);
    for (const QString& uid : load.followingUids) self->m_followingUids.insert(uid);
    self->m_suggestedSettled = true;
    emit self->suggestionsChanged();
    emit self->bodyChanged();
  };
  const auto cached = m_recommend->cachedFor(*me);
  if (cached) co_await apply(this, alive, *cached, nullptr);
  if (!*alive) co_return;
  m_isLoadingSuggested = true;
  emit suggestionsChanged();
  if (!cached) {
    // What the device kept of the last run fills the page until the fresh answer comes.
    spawn(
        [](std::shared_ptr<UserRecommendService> recommend, SearchFriendLogic* self,
           std::shared_ptr<bool> alive, std::shared_ptr<bool> freshShown,
           decltype(apply) apply) -> QCoro::Task<> {
          // Everything this coroutine needs comes in as parameters, which live in its frame.
          // Lambda captures would go with the temporary lambda object while the coroutine is still
          // suspended.
          try {
            auto kept = recommend->loadSuggested(UserRecommendService::Source::Cache);
            UserRecommendService::Load load = co_await std::move(kept);
            // An empty kept answer is not applied, as that would settle the page on "empty" while
            // the fresh load is still running.
            if (load.hits.isEmpty() || !*alive || *freshShown) co_return;
            co_await apply(self, alive, std::move(load), freshShown);
          } catch (const std::exception& error) {
            qDebug().noquote() << QStringLiteral("search_friend suggested cache: ") + textOf(error);
          }
        }(m_recommend, this, alive, freshShown, apply),
        QStringLiteral("suggested people kept"));
  }
  try {
    auto fresh = co_await withTimeout(m_recommend->loadSuggested(), kSuggestedTimeout);
    // The flag is raised before apply waits for the persons, so a kept answer that is still
    // loading its own persons can't replace the fresh list afterwards.
    if (*alive) {
      *freshShown = true;
      co_await apply(this, alive, std::move(fresh), nullptr);
    }
  } catch (const std::exception& error) {
    // What is shown stays.
    qDebug().noquote() << QStringLiteral("search_friend suggested: ") + textOf(error);
    if (*alive) {
      // A failure settles the page too; otherwise a first load that fails would leave it on
      // "loading".
      m_suggestedSettled = true;
      emit bodyChanged();
    }
  }
  if (!*alive) co_return;
  // Reached after success and failure alike. If the flag stayed set, every later refresh would
  // return at once.
  m_isLoadingSuggested = false;
  emit suggestionsChanged();
}

// Looks for members in steps from cheap and exact to broad, and stops at the first step that
// yields someone other than the viewer. The needle must already be trimmed and in lower case,
// since it is compared with lower-cased names and IDs as it is.
QCoro::Task<QList<models::Person>> SearchFriendLogic::findMembers(QString me, QString needle) {
  const auto users = models::globalDocumentStore()->collection(kUsers);
  QList<models::Person> out;
  // An exact public ID first, as stored in lower case; else as stored at all.
  const QuerySnapshot exact = co_await limited(
      users.whereEqualTo(FieldPath(QStringLiteral("public_id_lowercase")), needle).limit(1));
  for (const auto& doc : exact.docs()) {
    models::Person person = personOf(doc);
    if (person.uid != me) out.append(std::move(person));
  }
  // This asks whether the query found a record, not whether out has one. If the exact match is the
  // viewer, out stays empty, the second lookup is skipped and the keyword step still runs.
  if (exact.isEmpty()) {
    const QuerySnapshot stored = co_await limited(
        users.whereEqualTo(FieldPath(QStringLiteral("public_id")), needle).limit(1));
    for (const auto& doc : stored.docs()) {
      models::Person person = personOf(doc);
      if (person.uid != me) out.append(std::move(person));
    }
  }
  if (out.isEmpty()) {
    const QuerySnapshot keywords = co_await limited(
        users.whereArrayContains(FieldPath(QStringLiteral("search_keywords")), needle)
            .limit(kKeywordLimit));
    takeReadable(keywords, me, out);
  }
  if (!out.isEmpty()) co_return out;
  // Last, the names and public IDs of the first records, read a page at a time until enough
  // members matched or the scan's records are read.
  QString after;
  for (int scanned = 0; scanned < kScanRecords && out.size() < kScanKept;) {
    // With 100 records and pages of 25 this is 25 each time, for four pages at most. The minimum
    // matters if the constants stop dividing evenly: 90 records would end with a page of 15.
    const int page = std::min(kScanPage, kScanRecords - scanned);
    auto query = users.limit(page);
    if (!after.isEmpty()) {
      query = users.where(FieldPath::documentId(), FilterOp::GreaterThan, Value(after)).limit(page);
    }
    const QuerySnapshot found = co_await limited(query);
    for (const auto& doc : found.docs()) {
      ++scanned;
      // The position moves on before any record is skipped, so the viewer's own or an unreadable
      // record is still counted and not read again by the next page.
      after = doc.id();
      if (doc.id() == me) continue;
      try {
        models::Person person = personOf(doc);
        if (person.username.toLower().contains(needle) ||
            person.publicId.toLower().contains(needle))
          out.append(std::move(person));
      } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("search_friend skip ") + doc.id() +
                                  QStringLiteral(": ") + textOf(error);
      }
      if (out.size() >= kScanKept) break;
    }
    // A short page means the collection has ended. Without this an empty page would loop forever,
    // as scanned would no longer grow.
    if (found.size() < page) break;
  }
  co_return out;
}

// Runs one search from text to shown rows: it finds the members, reads the viewer's friend and
// follow edges, then publishes both together. Blank text only clears the previous outcome.
QCoro::Task<> SearchFriendLogic::searchUsers(QString query) {
  const QString needle = query.trimmed().toLower();
  if (needle.isEmpty()) {
    m_results.clear();
    m_searchMessage.reset();
    emit bodyChanged();
    co_return;
  }
  const auto alive = m_alive;
  m_isSearching = true;
  m_searchMessage.reset();
  emit bodyChanged();
  try {
    const auto* users = ServiceRegistry::instance().tryFind<UserService>();
    if (!users || !users->current()) {
      // Caught below like a failed query, so it appears as the page's message.
      throw Error(QString::fromLatin1(errc::kFailedPrecondition),
                  QStringLiteral("User not logged in"));
    }
    const QString me = users->current()->uid;
    // Members who hide from me (or whom I hide from) are left out by the backend itself.
    QList<models::Person> found = co_await findMembers(me, needle);
    QSet<QString> friends;
    QSet<QString> following;
    // Without rows there is no relation to show, so the edge query is spared.
    if (!found.isEmpty()) {
      const QuerySnapshot edges =
          co_await withTimeout(models::globalDocumentStore()
                                   ->collection(QStringLiteral("friends"))
                                   .whereArrayContains(FieldPath(QStringLiteral("users")), me)
                                   .get(),
                               kEdgesTimeout);
      for (const auto& edge : edges.docs()) {
        QStringList pair;
        for (const Value& uid : edge.data().value(QStringLiteral("users")).toArray())
          pair.append(uid.toString());
        QString other;
        for (const QString& uid : pair) {
          if (uid != me) {
            other = uid;
            break;
          }
        }
        // An edge that names nobody but the viewer gives no relation.
        if (other.isEmpty()) continue;
        if (edge.data().value(QStringLiteral("friendship_kind")).toString() ==
            QLatin1String("follow")) {
          // The first uid of a follow edge is taken as the follower: [me, B] marks B as followed,
          // while [B, me] leaves B without a relation.
          if (pair.value(0) == me) following.insert(other);
        } else {
          friends.insert(other);
        }
      }
    }
    if (!*alive) co_return;
    // No wait lies between these assignments, so new rows can't be seen with the old relations.
    // Suggestion rows read the same sets, hence the second signal below.
    m_results = std::move(found);
    m_friendUids = std::move(friends);
    m_followingUids = std::move(following);
    m_isSearching = false;
    // The message turns the body from "empty" into "message".
    if (m_results.isEmpty()) m_searchMessage = mrv::tr(QStringLiteral("searchNoResults"));
    emit bodyChanged();
    emit suggestionsChanged();
  } catch (const std::exception& error) {
    qDebug().noquote() << QStringLiteral("search_friend search: ") + textOf(error);
    if (!*alive) co_return;
    m_isSearching = false;
    m_searchMessage = mrv::tr(QStringLiteral("searchFailed")) + textOf(error);
    emit bodyChanged();
  }
}

void SearchFriendLogic::follow(const QString& uid) {
  spawn(
      [](SearchFriendLogic* self, std::shared_ptr<bool> alive, QString uid) -> QCoro::Task<> {
        const bool done = co_await followMemberFromList(uid);
        if (!done || !*alive) co_return;
        // Recorded only after the follow succeeded, so the row changes without another query and a
        // failed follow leaves it as it was.
        self->m_followingUids.insert(uid);
        emit self->bodyChanged();
        emit self->suggestionsChanged();
      }(this, m_alive, uid),
      QStringLiteral("follow from member search"));
}

void SearchFriendLogic::open(const QString& uid) const {
  if (Navigator* navigator = registeredNavigator(); navigator && !uid.isEmpty())
    navigator->push(UserInfoRoute(uid, std::nullopt, false, true));
}

}  // namespace mrv
