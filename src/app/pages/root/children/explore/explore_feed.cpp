#include "explore_feed.h"

#include <QDebug>
#include <QSet>
#include <algorithm>
#include <exception>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "app/utils/geo_distance.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "explore_filters.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"
#include "platform/store/query_shape.h"

namespace mrv {
namespace {

using models::Activity;
using platform::store::ArrayValue;
using platform::store::FieldPath;
using platform::store::GeoPoint;
using platform::store::MapValue;
using platform::store::Query;
using platform::store::Timestamp;
using platform::store::Value;

constexpr qsizetype kCombinations = platform::store::kMaxDisjunctionValues;

QStringList texts(const QVariant& list) {
  QStringList out;
  for (const QVariant& item : list.toList()) out.append(item.toString());
  return out;
}

ArrayValue valuesOf(const QStringList& list) {
  ArrayValue out;
  out.reserve(list.size());
  for (const QString& text : list) out.append(text);
  return out;
}

const FieldPath& createdAt() {
  static const FieldPath field(QStringLiteral("created_at"));
  return field;
}

// The queries that ask for the invitations of `base` hosted by `hosts` that name "all" or one of
// the host's groups in `groupsOf` (any group, when `groupsOf` is null), as few as the store's
// limit on in × array-contains-any combinations allows.
QList<Query> queriesFor(const Query& base, const QStringList& hosts,
                        const QHash<QString, QStringList>* groupsOf) {
  // Each query: some hosts, and "all" with those hosts' groups.
  QList<std::pair<QStringList, QStringList>> chunks;
  for (const QString& host : hosts) {
    const QStringList own = groupsOf ? groupsOf->value(host) : QStringList();
    if (!chunks.isEmpty()) {
      auto& [chunkHosts, audiences] = chunks.last();
      QStringList merged = audiences;
      for (const QString& g : own) {
        if (!merged.contains(g)) merged.append(g);
      }
      const qsizetype width = groupsOf ? merged.size() : 1;
      if ((chunkHosts.size() + 1) * width <= kCombinations) {
        chunkHosts.append(host);
        audiences = merged;
        continue;
      }
    }
    QStringList audiences{QStringLiteral("all")};
    // A host in more groups of the member than one query takes is asked group by group.
    audiences += own.mid(0, kCombinations - 1);
    chunks.append({{host}, audiences});
    for (qsizetype at = kCombinations - 1; at < own.size(); at += kCombinations) {
      chunks.append({{host}, own.mid(at, kCombinations)});
    }
  }
  QList<Query> out;
  for (const auto& [chunkHosts, audiences] : chunks) {
    Query query = base.whereIn(FieldPath(QStringLiteral("uid")), valuesOf(chunkHosts));
    if (groupsOf) {
      query = query.whereArrayContainsAny(FieldPath(QStringLiteral("groups")), valuesOf(audiences));
    }
    out.append(query);
  }
  return out;
}

Timestamp createdOf(const MapValue& stored) {
  const Value* created = stored.find(QStringLiteral("created_at"));
  return created && created->isTimestamp() ? created->toTimestamp() : Timestamp{};
}

}  // namespace

std::optional<Activity> ExploreFeed::activityOf(const platform::store::DocumentSnapshot& doc) {
  const MapValue& stored = doc.data();
  const Value* deleted = stored.find(QStringLiteral("deleted_at"));
  if (deleted && !deleted->isNull()) return std::nullopt;
  const QString idKey = QStringLiteral("id");
  // Read from the stored fields as they are, unless they hold an "id" of their own for the
  // document's to replace.
  if (stored.find(idKey)) {
    MapValue data = stored;
    data.insert(idKey, doc.id());
    return Activity::fromJson(data);
  }
  Activity activity = Activity::fromJson(stored);
  activity.id = doc.id();
  return activity;
}

namespace {

std::optional<Activity> activityOf(const platform::store::DocumentSnapshot& doc) {
  return ExploreFeed::activityOf(doc);
}

// One query of an audience, read newest first a page at a time. The next page starts at the
// creation time where the last one ended, past the invitations it held there.
struct Stream {
  Query query;
  std::optional<Timestamp> before;
  qsizetype atBefore = 0;
  QList<std::pair<Timestamp, Activity>> buffer;  // read, not taken yet
  bool done = false;
  // The creation time of the newest invitation read: what comes after it is new.
  std::optional<Timestamp> newest;
};

QCoro::Task<> refill(Stream& stream, qsizetype size) {
  Query query = stream.query.orderBy(createdAt(), true);
  if (stream.before) query = query.whereLessThanOrEqualTo(createdAt(), *stream.before);
  const qsizetype asked = size + stream.atBefore;
  const auto found = co_await query.limit(asked).get();
  const QList<platform::store::DocumentSnapshot>& docs = found.docs();
  stream.done = docs.size() < asked;
  if (docs.isEmpty()) co_return;
  if (!stream.newest) stream.newest = createdOf(docs.first().data());
  const Timestamp last = createdOf(docs.last().data());
  qsizetype atLast = 0;
  stream.buffer.reserve(stream.buffer.size() + docs.size());
  for (qsizetype i = 0; i < docs.size(); ++i) {
    const Timestamp created = createdOf(docs[i].data());
    if (created == last) ++atLast;
    if (i < stream.atBefore) continue;  // the last page's, at its end
    if (auto activity = activityOf(docs[i])) stream.buffer.append({created, std::move(*activity)});
  }
  stream.before = last;
  stream.atBefore = atLast;
}

// An audience of several queries, merged newest first; each invitation once.
struct Audience {
  std::vector<Stream> streams;
  QSet<QString> seen;

  bool exhausted() const {
    return std::all_of(streams.cbegin(), streams.cend(),
                       [](const Stream& s) { return s.done && s.buffer.isEmpty(); });
  }
};

QCoro::Task<QList<Activity>> take(Audience& audience, qsizetype size) {
  QList<Activity> out;
  out.reserve(size);
  while (out.size() < size) {
    // All asked at once: the backend answers the next one while this side reads an answer.
    std::vector<QCoro::Task<>> fills;
    for (Stream& stream : audience.streams) {
      if (stream.buffer.isEmpty() && !stream.done) fills.push_back(refill(stream, size));
    }
    for (auto& fill : fills) co_await std::move(fill);
    Stream* newest = nullptr;
    for (Stream& stream : audience.streams) {
      if (!stream.buffer.isEmpty() &&
          (!newest || stream.buffer.first().first > newest->buffer.first().first))
        newest = &stream;
    }
    if (!newest) break;
    Activity& activity = newest->buffer.first().second;
    const QString id = activity.id.value_or(QString());
    if (!audience.seen.contains(id)) {
      audience.seen.insert(id);
      out.append(std::move(activity));
    }
    newest->buffer.removeFirst();
  }
  co_return out;
}

// The strangers' audience: the backend's step names the verified hosts of each page of the
// invitations open to strangers, and where the page lies; their invitations there are read.
struct Strangers {
  Query base;
  QSet<QString> known;  // the member, its friends and theirs
  std::optional<QVariantMap> before;
  int skip = 0;
  bool done = false;
  QSet<QString> seen;
  // The hosts met so far, and the creation time of the newest invitation read.
  QStringList hosts;
  std::optional<Timestamp> newest;
  // The verified members: the hosts whose invitations strangers may read, met or not.
  Query verified;
  // The step's next page, asked for while the last page's invitations were read.
  std::optional<QVariantMap> ahead;
  // The first page, asked for with the audiences (ExploreFeed::open) and not taken yet.
  std::optional<QCoro::Task<QVariant>> first;
};

Timestamp timestampOf(const QVariant& map) {
  const QVariantMap m = map.toMap();
  return Timestamp{m.value(QStringLiteral("seconds")).toLongLong(),
                   m.value(QStringLiteral("nanos")).toInt()};
}

// The step's page of up to `size` invitations (at most as the step takes), from where the last
// page read ended.
QCoro::Task<QVariant> askStrangerHosts(const platform::functions::CallableFunctions& functions,
                                       qsizetype size, const Strangers& strangers) {
  constexpr qsizetype kStepPage = 500;
  QVariantMap payload{{QStringLiteral("limit"), std::min(size, kStepPage)}};
  if (strangers.before) {
    payload.insert(QStringLiteral("before_seconds"),
                   strangers.before->value(QStringLiteral("seconds")));
    payload.insert(QStringLiteral("before_nanos"),
                   strangers.before->value(QStringLiteral("nanos")));
    payload.insert(QStringLiteral("skip"), strangers.skip);
  }
  return functions.call(QStringLiteral("exploreStrangerHosts"), payload,
                        {.timeout = ExploreFeed::kStrangersCallLimit});
}

QCoro::Task<QList<Activity>> takeStrangers(
    Strangers& strangers, std::shared_ptr<platform::functions::CallableFunctions> functions,
    qsizetype size) {
  const auto askNext = [&strangers, functions, size] {
    return askStrangerHosts(*functions, size, strangers);
  };
  // The step's next page: the one asked for ahead or with the audiences, else asked for now.
  const auto nextPage = [&strangers, askNext]() -> QCoro::Task<QVariantMap> {
    if (strangers.ahead) co_return *std::exchange(strangers.ahead, std::nullopt);
    if (strangers.first) {
      QCoro::Task<QVariant> first = std::move(*strangers.first);
      strangers.first.reset();
      co_return (co_await std::move(first)).toMap();
    }
    co_return (co_await askNext()).toMap();
  };
  QList<Activity> out;
  bool ended = false;  // a page without invitations
  while (out.size() < size && !strangers.done && !ended) {
    // Pages are taken one after another, their invitations asked for as each comes, until the
    // invitations they hold of the hosts they name are as many as are still wanted: the step
    // answers the next page while the store reads the last one's.
    std::vector<QCoro::Task<platform::store::QuerySnapshot>> answers;
    qsizetype expected = 0;
    while (out.size() + expected < size && !strangers.done) {
      QVariantMap page;
      try {
        page = co_await nextPage();
      } catch (...) {
        // Not the failure of the pages already taken: they are read, and this page is asked for
        // again when it is wanted.
        if (answers.empty()) throw;
        break;
      }
      strangers.done = !page.value(QStringLiteral("more")).toBool();
      if (!page.contains(QStringLiteral("oldest"))) {
        ended = true;
        break;
      }
      // Hosts other than `known`: the steps read at their own moments, and a member who became a
      // friend in between is no stranger.
      const QStringList named = texts(page.value(QStringLiteral("uids")));
      const QVariantList held = page.value(QStringLiteral("invitations")).toList();
      QStringList hosts;
      for (qsizetype i = 0; i < named.size(); ++i) {
        if (strangers.known.contains(named[i])) continue;
        hosts.append(named[i]);
        expected += i < held.size() ? std::max(1, held[i].toInt()) : 1;
      }
      const QVariantMap oldest = page.value(QStringLiteral("oldest")).toMap();
      const int atOldest = page.value(QStringLiteral("at_oldest")).toInt();
      // The step counts the page's invitations at `oldest` with those it skipped there.
      strangers.skip = atOldest;
      strangers.before = oldest;
      if (!strangers.newest) strangers.newest = timestampOf(page.value(QStringLiteral("newest")));
      for (const QString& host : std::as_const(hosts)) {
        if (!strangers.hosts.contains(host)) strangers.hosts.append(host);
      }
      if (hosts.isEmpty()) continue;
      const Query window =
          strangers.base.whereGreaterThanOrEqualTo(createdAt(), timestampOf(oldest))
              .whereLessThanOrEqualTo(createdAt(),
                                      timestampOf(page.value(QStringLiteral("newest"))));
      for (const Query& query : queriesFor(window, hosts, nullptr)) answers.push_back(query.get());
    }
    // One page ahead at most: the step reads the next page while this side reads these.
    std::optional<QCoro::Task<QVariant>> next;
    if (!strangers.done && !ended) next.emplace(askNext());
    QList<std::pair<Timestamp, Activity>> found;
    for (auto& answer : answers) {
      const auto snapshot = co_await std::move(answer);
      for (const auto& doc : snapshot.docs()) {
        if (strangers.seen.contains(doc.id())) continue;
        strangers.seen.insert(doc.id());
        if (auto activity = activityOf(doc))
          found.append({createdOf(doc.data()), std::move(*activity)});
      }
    }
    // Newest first (the pages' windows follow one another); the invitations themselves are moved
    // once, into their place.
    std::vector<qsizetype> order(static_cast<std::size_t>(found.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return found[a].first > found[b].first; });
    out.reserve(out.size() + found.size());
    for (const qsizetype at : order) out.append(std::move(found[at].second));
    if (next) {
      try {
        strangers.ahead = (co_await std::move(*next)).toMap();
      } catch (...) {
        // Not these pages' failure: the next page is asked for again when it is wanted.
      }
    }
  }
  co_return out;
}

// An invitation is a large record and a page holds hundreds: they are moved from list to list,
// never copied, and a list that takes a page whole takes its storage too.
void join(QList<Activity>& into, QList<Activity>&& page) {
  if (into.isEmpty()) {
    into = std::move(page);
  } else {
    into += std::move(page);
  }
}

void removeHidden(QList<Activity>& list, const QSet<QString>& hidden,
                  const QSet<QString>& hiddenHosts) {
  list.removeIf([&](const Activity& a) {
    return hidden.contains(a.id.value_or(QString())) || hiddenHosts.contains(a.uid);
  });
}

}  // namespace

QList<Activity>* ExploreSources::audience(const QString& key) {
  if (key == QLatin1String("0")) return &friends;
  if (key == QLatin1String("1")) return &friendsOfFriends;
  if (key == QLatin1String("2")) return &strangers;
  return nullptr;
}

bool ExploreSources::merge(const QString& key, const QList<Activity>& now,
                           const QStringList& gone) {
  QList<Activity>* list = audience(key);
  if (!list) return false;
  bool changed = list->removeIf([&](const Activity& a) {
    return gone.contains(a.id.value_or(QString()));
  }) > 0;
  for (const Activity& activity : now) {
    const auto same = std::find_if(list->begin(), list->end(),
                                   [&](const Activity& a) { return a.id == activity.id; });
    if (same == list->end()) {
      list->append(activity);
      changed = true;
    } else if (same->toJson() != activity.toJson()) {
      *same = activity;
      changed = true;
    }
  }
  return changed;
}

struct ExplorePages::State {
  std::shared_ptr<platform::functions::CallableFunctions> functions;
  // When the audiences were opened.
  std::optional<Timestamp> openedAt;
  ExploreSources sources;
  QSet<QString> hidden;
  // The hosts the member hid this session: their invitations published since are in no list.
  QSet<QString> hiddenHosts;
  Audience friends;
  Audience friendsOfFriends;
  Strangers strangers;
};

ExplorePages::ExplorePages(std::shared_ptr<State> state) : m_state(std::move(state)) {}

const ExploreSources& ExplorePages::sources() const {
  return m_state->sources;
}

ExploreSources ExplorePages::takeSources() const {
  return std::exchange(m_state->sources, {});
}

bool ExplorePages::exhausted(const QStringList& audiences) const {
  return (!audiences.contains(QStringLiteral("0")) || m_state->friends.exhausted()) &&
         (!audiences.contains(QStringLiteral("1")) || m_state->friendsOfFriends.exhausted()) &&
         (!audiences.contains(QStringLiteral("2")) || m_state->strangers.done);
}

void ExplorePages::hideHost(const QString& hostUid) const {
  m_state->hiddenHosts.insert(hostUid);
  ExploreSources& sources = m_state->sources;
  for (auto* list : {&sources.friends, &sources.friendsOfFriends, &sources.strangers})
    removeHidden(*list, {}, m_state->hiddenHosts);
}

namespace {

QCoro::Task<QList<Activity>> nothing() {
  co_return QList<Activity>();
}

QCoro::Task<> nextOf(std::shared_ptr<ExplorePages::State> state, qsizetype size,
                     QStringList audiences, std::function<void(const ExploreSources&)> progress) {
  const auto wanted = [&](const char* audience) {
    return audiences.contains(QLatin1String(audience));
  };
  // Every audience asked at once; they come in in order, the friends' first.
  auto friends = wanted("0") ? take(state->friends, size) : nothing();
  auto friendsOfFriends = wanted("1") ? take(state->friendsOfFriends, size) : nothing();
  auto strangers =
      wanted("2") ? takeStrangers(state->strangers, state->functions, size) : nothing();
  // Each audience is awaited even when one before it failed: none reads on behind a later page
  // of its own. The first failure is the page's.
  std::exception_ptr failure;
  const auto takeIn = [&](QList<Activity>& into, QList<Activity> read) {
    removeHidden(read, state->hidden, state->hiddenHosts);
    join(into, std::move(read));
    if (progress && !failure) progress(state->sources);
  };
  try {
    QList<Activity> read = co_await std::move(friends);
    takeIn(state->sources.friends, std::move(read));
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    QList<Activity> read = co_await std::move(friendsOfFriends);
    takeIn(state->sources.friendsOfFriends, std::move(read));
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  try {
    QList<Activity> read = co_await std::move(strangers);
    removeHidden(read, state->hidden, state->hiddenHosts);
    join(state->sources.strangers, std::move(read));
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

QCoro::Task<> ExplorePages::next(qsizetype size, QStringList audiences,
                                 std::function<void(const ExploreSources&)> progress) const {
  return nextOf(m_state, size, std::move(audiences), std::move(progress));
}

std::vector<Subscription> ExplorePages::followNewer(const QStringList& audiences,
                                                    LiveChange changed) const {
  struct Followed {
    QString audience;
    Query query;
  };
  const std::optional<Timestamp> openedAt = m_state->openedAt;
  const auto bounded = [openedAt](const Query& query, const std::optional<Timestamp>& newest) {
    // Nothing read (none there, or its page failed): what is published from the opening on is
    // new; what came before is the pages' to read.
    const std::optional<Timestamp> from = newest ? newest : openedAt;
    return from ? query.whereGreaterThan(createdAt(), *from) : query;
  };
  QList<Followed> followed;
  const auto followAudience = [&](const char* key, const Audience& audience) {
    if (!audiences.contains(QLatin1String(key))) return;
    for (const Stream& stream : audience.streams) {
      followed.append({QLatin1String(key), bounded(stream.query, stream.newest)});
    }
  };
  followAudience("0", m_state->friends);
  followAudience("1", m_state->friendsOfFriends);
  const Strangers& strangers = m_state->strangers;
  const bool withStrangers = audiences.contains(QStringLiteral("2"));
  if (withStrangers && !strangers.hosts.isEmpty()) {
    for (const Query& query :
         queriesFor(bounded(strangers.base, strangers.newest), strangers.hosts, nullptr)) {
      followed.append({QStringLiteral("2"), query});
    }
  }
  std::vector<Subscription> out;
  out.reserve(followed.size() + 1);
  const std::shared_ptr<State> state = m_state;
  const auto follow = [state, changed](const QString& key, const Query& query) {
    return query.snapshots(
        [state, key, changed](const platform::store::QuerySnapshot& snapshot) {
          QList<Activity> now;
          QStringList gone;
          for (const auto& change : snapshot.docChanges()) {
            if (change.type == platform::store::DocumentChange::Type::Removed)
              gone.append(change.document.id());
          }
          for (const auto& doc : snapshot.docs()) {
            std::optional<Activity> activity;
            try {
              activity = activityOf(doc);
            } catch (const std::exception& error) {
              // Another member's document this app cannot read is not offered.
              qDebug().noquote() << "explore live " + doc.id() + ": " + error.what();
            }
            // Deleted, unreadable or hidden by the member: it leaves.
            if (!activity || state->hidden.contains(doc.id()) ||
                state->hiddenHosts.contains(activity->uid)) {
              gone.append(doc.id());
              continue;
            }
            now.append(std::move(*activity));
          }
          // Pages read later skip what came in here.
          QSet<QString>& seen = key == QLatin1String("0")   ? state->friends.seen
                                : key == QLatin1String("1") ? state->friendsOfFriends.seen
                                                            : state->strangers.seen;
          for (const Activity& a : std::as_const(now)) seen.insert(a.id.value_or(QString()));
          state->sources.merge(key, now, gone);
          if (changed) changed(key, now, gone);
        },
        [key](const Error& error) {
          qDebug().noquote() << "explore live " + key + ": " + error.message();
        });
  };
  for (const Followed& f : std::as_const(followed)) out.push_back(follow(f.audience, f.query));
  if (!withStrangers) return out;
  // A stranger who publishes for the first time is met by no page: the verified members outside
  // the member's circle are followed too, each from the newest invitation read on (a query of
  // the strangers' invitations must name their hosts). Those met already are followed above.
  const Query newer = bounded(strangers.base, strangers.newest);
  const auto followedHosts = std::make_shared<QSet<QString>>(
      QSet<QString>(strangers.hosts.cbegin(), strangers.hosts.cend()));
  const auto live = std::make_shared<std::vector<Subscription>>();
  out.push_back(strangers.verified.snapshots(
      [state, newer, followedHosts, live, follow](const platform::store::QuerySnapshot& members) {
        QStringList hosts;
        for (const auto& doc : members.docs()) {
          if (state->strangers.known.contains(doc.id()) || followedHosts->contains(doc.id()))
            continue;
          followedHosts->insert(doc.id());
          hosts.append(doc.id());
        }
        for (const Query& query : queriesFor(newer, hosts, nullptr))
          live->push_back(follow(QStringLiteral("2"), query));
      },
      [](const Error& error) {
        qDebug().noquote() << "explore live verified hosts: " + error.message();
      }));
  return out;
}

ExploreFeed::ExploreFeed(std::shared_ptr<platform::store::DocumentStore> store,
                         std::shared_ptr<platform::functions::CallableFunctions> functions)
    : m_store(std::move(store)), m_functions(std::move(functions)) {}

QCoro::Task<ExplorePages> ExploreFeed::open(QString uid, qsizetype strangersPage) const {
  // The hidden invitations, the audience and the strangers' first page are asked at once: the
  // page's hosts are checked against the audience when the page is taken.
  auto hiding = m_store->collection(QStringLiteral("blacklists"))
                    .whereEqualTo(FieldPath(QStringLiteral("uid")), uid)
                    .get();
  auto deriving = m_functions->call(QStringLiteral("exploreAudience"),
                                    QVariantMap{{QStringLiteral("stranger_hosts"), false}});
  auto state = std::make_shared<ExplorePages::State>();
  if (strangersPage > 0)
    state->strangers.first.emplace(askStrangerHosts(*m_functions, strangersPage, state->strangers));
  state->functions = m_functions;
  state->openedAt = Timestamp::fromMicros(clock().nowMicros());
  // What the member hid stays out of every audience.
  const auto blacklist = co_await std::move(hiding);
  for (const auto& entry : blacklist.docs()) {
    state->hidden.insert(entry.data().value(QStringLiteral("tid")).toString());
  }
  const QVariantMap audience = (co_await std::move(deriving)).toMap();
  ExploreSources& sources = state->sources;
  sources.friendUids = texts(audience.value(QStringLiteral("friend_uids")));
  sources.friendOfFriendUids = texts(audience.value(QStringLiteral("friend_of_friend_uids")));
  const auto byOwner = [&](const char* key) {
    QHash<QString, QStringList> groups;
    const QVariantMap owners = audience.value(QLatin1String(key)).toMap();
    for (auto it = owners.begin(); it != owners.end(); ++it) {
      groups[it.value().toString()].append(it.key());
    }
    return groups;
  };
  // The groups that hold the member, by their owner: a friend's invitation names one of them. A
  // group is its owner's alone to read; the step tells which groups hold the member.
  const QHash<QString, QStringList> myGroups = byOwner("my_groups");
  const QHash<QString, QStringList> friendGroups = byOwner("friend_groups");

  const Query scheduled =
      m_store->collection(QStringLiteral("activities"))
          .whereEqualTo(FieldPath(QStringLiteral("state")), QStringLiteral("scheduled"))
          .whereEqualTo(FieldPath(QStringLiteral("invisible")), false);
  for (const Query& query : queriesFor(scheduled, sources.friendUids, &myGroups))
    state->friends.streams.push_back(Stream{.query = query});
  for (const Query& query : queriesFor(
           scheduled.whereEqualTo(FieldPath(QStringLiteral("allow_groups_friend_to_see")), true),
           sources.friendOfFriendUids, &friendGroups))
    state->friendsOfFriends.streams.push_back(Stream{.query = query});
  // Strangers may see an invitation whatever group it names.
  state->strangers.base =
      scheduled.whereEqualTo(FieldPath(QStringLiteral("allow_strangers_to_see")), true);
  state->strangers.known = QSet<QString>(sources.friendUids.cbegin(), sources.friendUids.cend());
  state->strangers.known.unite(
      QSet<QString>(sources.friendOfFriendUids.cbegin(), sources.friendOfFriendUids.cend()));
  state->strangers.known.insert(uid);
  state->strangers.verified = m_store->collection(QStringLiteral("users"))
                                  .whereEqualTo(FieldPath(QStringLiteral("is_verified")), true);
  co_return ExplorePages(std::move(state));
}

QCoro::Task<ExploreSources> ExploreFeed::load(QString uid) const {
  // Everything is read: large pages, each a round of the strangers' step and of every query.
  constexpr qsizetype kPage = 500;
  const QStringList all{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")};
  const ExplorePages pages = co_await open(std::move(uid), kPage);
  while (!pages.exhausted(all)) co_await pages.next(kPage, all);
  co_return pages.takeSources();
}

QCoro::Task<QStringList> ExploreFeed::mutualFriendUids(QString hostUid) const {
  QVariantMap payload;
  payload.insert(QString::fromLatin1("uid"), hostUid);
  const QVariant answer =
      co_await m_functions->call(QString::fromLatin1("exploreMutualFriends"), payload);
  co_return texts(answer.toMap().value(QString::fromLatin1("uids")));
}

std::optional<double> ExploreFeed::milesBetween(const std::optional<GeoPoint>& from,
                                                const std::optional<GeoPoint>& to) {
  if (!from || !to) return std::nullopt;
  const double metres = metresBetween(*from, *to);
  // Compared as the feed writes it: two decimals.
  return QString::number(metres / kMetresPerMile, 'f', 2).toDouble();
}

QList<HostGroup> ExploreFeed::shape(const ExploreSources& sources, const ExploreFilters& filters,
                                    const std::optional<GeoPoint>& reference,
                                    const platform::store::DateTime& now) {
  struct Placed {
    const Activity* activity;
    std::optional<double> miles;
  };
  QList<Placed> placed;
  const auto take = [&](int audience, const QList<Activity>& list) {
    if (!filters.activityShow.contains(QString::number(audience))) return;
    for (const Activity& a : list) placed.append({&a, milesBetween(reference, a.geo)});
  };
  take(0, sources.friends);
  take(1, sources.friendsOfFriends);
  take(2, sources.strangers);

  // Farthest first; unknown distances last.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    if (a.miles && b.miles) return *a.miles > *b.miles;
    return a.miles.has_value() && !b.miles.has_value();
  });
  placed.removeIf([&](const Placed& p) { return !filters.admits(*p.activity, p.miles, now); });
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return a.activity->uid < b.activity->uid;
  });

  struct Group {
    HostGroup activities;
    std::optional<double> nearest;
  };
  QList<Group> groups;
  for (const Placed& p : placed) {
    if (groups.isEmpty() || groups.last().activities.first().uid != p.activity->uid) {
      groups.append(Group{});
    }
    Group& group = groups.last();
    group.activities.append(*p.activity);
    if (p.miles && (!group.nearest || *p.miles < *group.nearest)) group.nearest = p.miles;
  }
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (a.nearest && b.nearest) return *a.nearest < *b.nearest;
    return a.nearest.has_value() && !b.nearest.has_value();
  });
  QList<HostGroup> out;
  out.reserve(groups.size());
  for (Group& group : groups) out.append(std::move(group.activities));
  return out;
}

}  // namespace mrv
