#include "explore_feed.h"

#include <QSet>
#include <algorithm>
#include <vector>

#include "app/utils/geo_distance.h"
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

// The invitations of `base` hosted by `hosts` that name "all" or one of the host's groups in
// `groupsOf` (any group, when `groupsOf` is null), in as few queries as the store's limit on
// in × array-contains-any combinations allows. Deleted ones are left out.
QCoro::Task<QList<Activity>> invitationsFor(Query base, QStringList hosts,
                                            const QHash<QString, QStringList>* groupsOf) {
  // Each query: some hosts, and "all" with those hosts' groups.
  QList<std::pair<QStringList, QStringList>> queries;
  // Only a host asked group by group may have an invitation in two answers.
  bool overlapping = false;
  for (const QString& host : hosts) {
    const QStringList own = groupsOf ? groupsOf->value(host) : QStringList();
    if (!queries.isEmpty()) {
      auto& [chunkHosts, audiences] = queries.last();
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
    queries.append({{host}, audiences});
    for (qsizetype at = kCombinations - 1; at < own.size(); at += kCombinations) {
      queries.append({{host}, own.mid(at, kCombinations)});
      overlapping = true;
    }
  }
  // All asked at once: the backend answers the next one while this side reads an answer, instead
  // of waking up once per query.
  std::vector<QCoro::Task<platform::store::QuerySnapshot>> answers;
  answers.reserve(static_cast<std::size_t>(queries.size()));
  for (const auto& [chunkHosts, audiences] : queries) {
    Query query = base.whereIn(FieldPath(QStringLiteral("uid")), valuesOf(chunkHosts));
    if (groupsOf) {
      query = query.whereArrayContainsAny(FieldPath(QStringLiteral("groups")), valuesOf(audiences));
    }
    answers.push_back(query.get());
  }
  QList<Activity> out;
  QSet<QString> seen;
  const QString idKey = QStringLiteral("id");
  for (auto& answer : answers) {
    const auto found = co_await std::move(answer);
    for (const auto& doc : found.docs()) {
      const MapValue& stored = doc.data();
      const Value* deleted = stored.find(QStringLiteral("deleted_at"));
      if (deleted && !deleted->isNull()) continue;
      QString id = doc.id();
      if (overlapping) {
        if (seen.contains(id)) continue;
        seen.insert(id);
      }
      // The record takes the document's id; read from the stored fields as they are, unless they
      // hold an "id" of their own for the document's to replace.
      if (stored.find(idKey)) {
        MapValue data = stored;
        data.insert(idKey, id);
        out.append(Activity::fromJson(data));
      } else {
        out.append(Activity::fromJson(stored));
        out.last().id = std::move(id);
      }
    }
  }
  co_return out;
}

// The invitations of the strangers whom the step names, asked for as soon as it has named them:
// hosts other than `known` (the member, its friends and theirs; the steps read at their own
// moments, and a member who became a friend in between is no stranger).
QCoro::Task<QList<Activity>> strangersInvitations(QCoro::Task<QVariant> naming, Query base,
                                                  QSet<QString> known) {
  const QVariant named = co_await std::move(naming);
  QStringList hosts = texts(named.toMap().value(QStringLiteral("uids")));
  hosts.removeIf([&](const QString& host) { return known.contains(host); });
  co_return co_await invitationsFor(std::move(base), std::move(hosts), nullptr);
}

void removeHidden(QList<Activity>& list, const QSet<QString>& hidden) {
  list.removeIf([&](const Activity& a) { return hidden.contains(a.id.value_or(QString())); });
}

}  // namespace

ExploreFeed::ExploreFeed(std::shared_ptr<platform::store::DocumentStore> store,
                         std::shared_ptr<platform::functions::CallableFunctions> functions)
    : m_store(std::move(store)), m_functions(std::move(functions)) {}

QCoro::Task<ExploreSources> ExploreFeed::load(
    QString uid, std::function<void(const ExploreSources&)> progress) const {
  // The hidden invitations and the audience are asked at once.
  auto hiding = m_store->collection(QStringLiteral("blacklists"))
                    .whereEqualTo(FieldPath(QStringLiteral("uid")), uid)
                    .get();
  auto deriving = m_functions->call(QStringLiteral("exploreAudience"),
                                    QVariantMap{{QStringLiteral("stranger_hosts"), false}});

  ExploreSources sources;
  // What the member hid stays out of every audience, from the first that comes in.
  QSet<QString> hidden;
  const auto blacklist = co_await std::move(hiding);
  for (const auto& entry : blacklist.docs()) {
    hidden.insert(entry.data().value(QStringLiteral("tid")).toString());
  }
  const QVariantMap audience = (co_await std::move(deriving)).toMap();
  // The strangers who host take the backend longest to find, and are shown last: they are found
  // while the friends' and their friends' invitations are read.
  auto findingStrangers = m_functions->call(QStringLiteral("exploreStrangerHosts"));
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
  // Every audience asked at once; they come in in order, the friends' first.
  auto friends = invitationsFor(scheduled, sources.friendUids, &myGroups);
  auto friendsOfFriends = invitationsFor(
      scheduled.whereEqualTo(FieldPath(QStringLiteral("allow_groups_friend_to_see")), true),
      sources.friendOfFriendUids, &friendGroups);
  QSet<QString> known(sources.friendUids.cbegin(), sources.friendUids.cend());
  known.unite(
      QSet<QString>(sources.friendOfFriendUids.cbegin(), sources.friendOfFriendUids.cend()));
  known.insert(uid);
  // Strangers may see an invitation whatever group it names.
  auto strangers = strangersInvitations(
      std::move(findingStrangers),
      scheduled.whereEqualTo(FieldPath(QStringLiteral("allow_strangers_to_see")), true),
      std::move(known));
  sources.friends = co_await std::move(friends);
  removeHidden(sources.friends, hidden);
  if (progress) progress(sources);
  sources.friendsOfFriends = co_await std::move(friendsOfFriends);
  removeHidden(sources.friendsOfFriends, hidden);
  if (progress) progress(sources);

  sources.strangers = co_await std::move(strangers);
  removeHidden(sources.strangers, hidden);

  co_return sources;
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
