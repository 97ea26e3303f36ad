#include "backend/steps/explore_steps.h"

#include <QSet>
#include <algorithm>
#include <optional>
#include <vector>

#include "backend/function_host.h"
#include "backend/steps/friend_lists.h"
#include "backend/steps/step_arguments.h"
#include "backend/stored_documents.h"
#include "engine/error.h"
#include "platform/store/document_store.h"
#include "platform/store/query_shape.h"

namespace mrv::backend {
namespace {

using platform::store::ArrayValue;
using platform::store::DocumentStore;
using platform::store::FieldPath;
using platform::store::FilterOp;
using platform::store::Timestamp;
using platform::store::Value;

constexpr auto kFriends = "friends";
constexpr auto kGroups = "groups";
constexpr auto kActivities = "activities";
constexpr auto kUsers = "users";
constexpr qsizetype kInLimit = 30;

QString callerOf(const CallContext& context) {
  return callerOf(context, QStringLiteral("sign in to explore"));
}

QList<ArrayValue> chunks(const QStringList& values) {
  QList<ArrayValue> out;
  for (qsizetype at = 0; at < values.size(); at += kInLimit) {
    ArrayValue chunk;
    for (const QString& value : values.mid(at, kInLimit)) chunk.append(value);
    out.append(chunk);
  }
  return out;
}

QVariantList variants(const QStringList& texts) {
  QVariantList out;
  for (const QString& text : texts) out.append(text);
  return out;
}

// The caller's friends and their friends (without the caller and its friends), and everyone
// of them with the caller: the members who are no strangers to it. The friends are read first.
struct Circle {
  QStringList friends;
  QStringList friendsOfFriends;
  QSet<QString> known;
};

QCoro::Task<Circle> circleOf(const DocumentStore& store, QString caller, QStringList friends) {
  Circle circle;
  circle.friends = std::move(friends);
  circle.known = QSet<QString>(circle.friends.begin(), circle.friends.end());
  circle.known.insert(caller);
  auto reading = friendUidsOfEach(store, circle.friends);
  const QHash<QString, QStringList> friendsOfEach = co_await std::move(reading);
  for (const QString& friendUid : std::as_const(circle.friends)) {
    for (const QString& other : friendsOfEach.value(friendUid)) {
      if (!circle.known.contains(other)) {
        circle.known.insert(other);
        circle.friendsOfFriends.append(other);
      }
    }
  }
  co_return circle;
}

// Group id -> owner of the groups whose members include `uid` (a chunk of uids).
QCoro::Task<QVariantMap> groupsHolding(const DocumentStore& store, FilterOp op, Value members) {
  const auto groups = co_await store.collection(QLatin1String(kGroups))
                          .where(FieldPath(QStringLiteral("users")), op, members)
                          .get();
  QVariantMap out;
  for (const auto& group : groups.docs()) {
    out.insert(group.id(), group.data().value(QStringLiteral("uid")).toString());
  }
  co_return out;
}

// Of `candidates`, in order, those whose member document says they are verified.
QCoro::Task<QStringList> verifiedAmong(const DocumentStore& store, QStringList candidates) {
  std::vector<QCoro::Task<platform::store::QuerySnapshot>> verified;
  for (const ArrayValue& chunk : chunks(candidates)) {
    verified.push_back(store.collection(QLatin1String(kUsers))
                           .where(FieldPath::documentId(), FilterOp::In, Value(chunk))
                           .where(FieldPath(QStringLiteral("is_verified")), FilterOp::Equal, true)
                           .get());
  }
  QSet<QString> found;
  for (auto& answer : verified) {
    const auto hosts = co_await std::move(answer);
    for (const auto& host : hosts.docs()) found.insert(host.id());
  }
  candidates.removeIf([&](const QString& uid) { return !found.contains(uid); });
  co_return candidates;
}

// The hosts of `open` other than `known`, each once, in order; `known` takes them in.
QStringList newHosts(const QList<platform::store::DocumentSnapshot>& open, QSet<QString>& known) {
  QStringList candidates;
  for (const auto& activity : open) {
    const QString host = activity.data().value(QStringLiteral("uid")).toString();
    if (!host.isEmpty() && !known.contains(host)) {
      known.insert(host);
      candidates.append(host);
    }
  }
  return candidates;
}

platform::store::Query openToStrangers(const DocumentStore& store) {
  return store.collection(QLatin1String(kActivities))
      .where(FieldPath(QStringLiteral("state")), FilterOp::Equal, "scheduled")
      .where(FieldPath(QStringLiteral("allow_strangers_to_see")), FilterOp::Equal, true);
}

// The verified members, other than `known`, who host a scheduled invitation that strangers may
// see.
QCoro::Task<QStringList> strangerHostsBeyond(const DocumentStore& store, QSet<QString> known) {
  const auto open = co_await openToStrangers(store).get();
  auto checking = verifiedAmong(store, newHosts(open.docs(), known));
  co_return co_await std::move(checking);
}

// One page of the invitations open to strangers, newest first: `limit` of them after the `skip`
// newest of those created at `before` or earlier. Each page costs the page, whatever the
// collection holds.
struct StrangersPage {
  int limit = 0;
  std::optional<Timestamp> before;
  int skip = 0;
};

// A feed that reads everything asks for large pages: most invitations open to strangers are of
// hosts the member knows or of unverified ones, so a page brings far fewer invitations of
// strangers than it reads, and each page is a round of its own.
constexpr int kMaxStrangersPage = 500;
constexpr int kMaxStrangersSkip = 1000;

int wholeArgument(const QVariantMap& data, const char* key, int low, int high) {
  const QVariant value = data.value(QLatin1String(key));
  bool ok = false;
  const qlonglong number = value.toLongLong(&ok);
  if (!ok || number < low || number > high || value.toDouble() != static_cast<double>(number))
    throw Error(
        errc::kInvalidArgument,
        QStringLiteral("%1 must be a whole number from %2 to %3").arg(key).arg(low).arg(high));
  return static_cast<int>(number);
}

std::optional<StrangersPage> strangersPageOf(const QVariant& data) {
  const QVariantMap map = data.toMap();
  if (!map.contains(QStringLiteral("limit"))) return std::nullopt;
  StrangersPage page;
  page.limit = wholeArgument(map, "limit", 1, kMaxStrangersPage);
  if (map.contains(QStringLiteral("before_seconds"))) {
    const qint64 seconds = map.value(QStringLiteral("before_seconds")).toLongLong();
    page.before = Timestamp{seconds, wholeArgument(map, "before_nanos", 0, 999'999'999)};
    page.skip = wholeArgument(map, "skip", 0, kMaxStrangersSkip);
  }
  return page;
}

QVariantMap timestampMap(const Timestamp& t) {
  return {{QStringLiteral("seconds"), t.seconds}, {QStringLiteral("nanos"), t.nanos}};
}

Timestamp createdAt(const platform::store::DocumentSnapshot& activity) {
  const Value* created = activity.data().find(QStringLiteral("created_at"));
  return created && created->isTimestamp() ? created->toTimestamp() : Timestamp{};
}

// Of `candidates`, in order, the verified hosts who share no friend with the caller, whose friends
// are `friends`. A host shares one exactly when its own list names one of them, or, the same
// thing, when one of their lists names the host (the lists are kept on both sides of each
// friendship), as the access rules judge a friend of a friend. Whichever lists are fewer are read:
// a page's few hosts cost their own lists (read while they are verified), a page of many hosts the
// lists of the caller's friends, and then only the hosts outside that circle are verified.
QCoro::Task<QStringList> sharingNoFriend(const DocumentStore& store, QStringList candidates,
                                         QSet<QString> friends) {
  if (friends.isEmpty()) co_return co_await verifiedAmong(store, std::move(candidates));
  if (candidates.size() > friends.size()) {
    auto reading = friendUidsOfEach(store, QStringList(friends.cbegin(), friends.cend()));
    const QHash<QString, QStringList> theirs = co_await std::move(reading);
    QSet<QString> circle;
    for (const QStringList& list : theirs) circle.unite(QSet<QString>(list.cbegin(), list.cend()));
    candidates.removeIf([&](const QString& host) { return circle.contains(host); });
    co_return co_await verifiedAmong(store, std::move(candidates));
  }
  auto reading = friendUidsOfEach(store, candidates);
  auto verifying = verifiedAmong(store, candidates);
  QStringList hosts = co_await std::move(verifying);
  const QHash<QString, QStringList> theirs = co_await std::move(reading);
  hosts.removeIf([&](const QString& host) {
    const QStringList list = theirs.value(host);
    return std::any_of(list.cbegin(), list.cend(),
                       [&](const QString& uid) { return friends.contains(uid); });
  });
  co_return hosts;
}

// The page's verified hosts (strangers to the caller: neither it, nor one of its `friends`, nor
// a friend of theirs), how many of the page's invitations each holds, and where the page lies:
// the client reads their invitations between `newest` and `oldest`, and asks for the next page
// before `oldest`, skipping the `at_oldest` it has read there.
QCoro::Task<QVariantMap> strangerHostsOfPage(const DocumentStore& store, QString caller,
                                             QCoro::Task<QStringList> readingFriends,
                                             StrangersPage page) {
  const FieldPath created(QStringLiteral("created_at"));
  platform::store::Query query = openToStrangers(store).orderBy(created, true);
  if (page.before) query = query.where(created, FilterOp::LessThanOrEqual, *page.before);
  const qint64 asked = page.limit + page.skip;
  const auto found = co_await query.limit(asked).get();
  const QStringList friends = co_await std::move(readingFriends);
  const QList<platform::store::DocumentSnapshot> docs = found.docs();
  const QList<platform::store::DocumentSnapshot> fresh = docs.mid(page.skip);
  QVariantMap answer{{QStringLiteral("more"), docs.size() >= asked}};
  if (fresh.isEmpty()) {
    answer.insert(QStringLiteral("uids"), QVariantList());
    co_return answer;
  }
  const Timestamp oldest = createdAt(docs.last());
  int atOldest = 0;
  for (const auto& doc : docs) atOldest += createdAt(doc) == oldest ? 1 : 0;
  const QSet<QString> friendSet(friends.cbegin(), friends.cend());
  QSet<QString> near = friendSet;
  near.insert(caller);
  auto sharing = sharingNoFriend(store, newHosts(fresh, near), friendSet);
  const QStringList hosts = co_await std::move(sharing);
  QHash<QString, int> held;
  for (const QString& host : hosts) held.insert(host, 0);
  for (const auto& doc : fresh) {
    const auto it = held.find(doc.data().value(QStringLiteral("uid")).toString());
    if (it != held.end()) ++*it;
  }
  QVariantList invitations;
  for (const QString& host : hosts) invitations.append(held.value(host));
  answer.insert(QStringLiteral("uids"), variants(hosts));
  answer.insert(QStringLiteral("invitations"), invitations);
  answer.insert(QStringLiteral("newest"), timestampMap(createdAt(fresh.first())));
  answer.insert(QStringLiteral("oldest"), timestampMap(oldest));
  answer.insert(QStringLiteral("at_oldest"), atOldest);
  co_return answer;
}

QCoro::Task<QVariant> exploreAudience(CallContext context, QVariant data) {
  const QString caller = callerOf(context);
  const DocumentStore& store = context.store;
  const bool withStrangers = data.toMap().value(QStringLiteral("stranger_hosts"), true).toBool();
  // The groups that hold the caller, and those that hold one of its friends: a group is its
  // owner's to read, but which of them name these members is what the caller's feed needs of
  // them. Each query is asked as soon as what it needs is known.
  auto mine = groupsHolding(store, FilterOp::ArrayContains, caller);
  auto readingFriends = friendUidsOf(store, caller);
  const QStringList friends = co_await std::move(readingFriends);
  std::vector<QCoro::Task<QVariantMap>> theirs;
  for (const ArrayValue& chunk : chunks(friends)) {
    theirs.push_back(groupsHolding(store, FilterOp::ArrayContainsAny, Value(chunk)));
  }
  auto reading = circleOf(store, caller, friends);
  const Circle circle = co_await std::move(reading);
  std::optional<QCoro::Task<QStringList>> strangers;
  if (withStrangers) strangers.emplace(strangerHostsBeyond(store, circle.known));

  const QVariantMap myGroups = co_await std::move(mine);  // id -> owner
  QVariantMap friendGroups;                               // id -> owner
  for (auto& chunk : theirs) friendGroups.insert(co_await std::move(chunk));

  QVariantMap answer{{QStringLiteral("friend_uids"), variants(circle.friends)},
                     {QStringLiteral("friend_of_friend_uids"), variants(circle.friendsOfFriends)},
                     {QStringLiteral("my_groups"), myGroups},
                     {QStringLiteral("friend_groups"), friendGroups}};
  if (strangers) {
    const QStringList hosts = co_await std::move(*strangers);
    answer.insert(QStringLiteral("stranger_host_uids"), variants(hosts));
  }
  co_return answer;
}

QCoro::Task<QVariant> exploreStrangerHosts(CallContext context, QVariant data) {
  const QString caller = callerOf(context);
  const std::optional<StrangersPage> page = strangersPageOf(data);
  // A page's own read and the friends' go together.
  auto readingFriends = friendUidsOf(context.store, caller);
  if (page) {
    auto paging = strangerHostsOfPage(context.store, caller, std::move(readingFriends), *page);
    co_return co_await std::move(paging);
  }
  const QStringList friends = co_await std::move(readingFriends);
  auto reading = circleOf(context.store, caller, friends);
  const Circle circle = co_await std::move(reading);
  auto finding = strangerHostsBeyond(context.store, circle.known);
  const QStringList hosts = co_await std::move(finding);
  co_return QVariantMap{{QStringLiteral("uids"), variants(hosts)}};
}

QCoro::Task<QVariant> exploreMutualFriends(CallContext context, QVariant data) {
  const QString caller = callerOf(context);
  const QString other = idArgument(data, "uid");
  const bool profile = data.toMap().value(QStringLiteral("profile")).toBool();
  const QVariantMap none{{QStringLiteral("uids"), QVariantList()}};
  const auto users = context.store.collection(QLatin1String(kUsers));
  auto readingOther = users.doc(other).get();
  auto readingCaller = users.doc(caller).get();
  const auto otherMember = co_await std::move(readingOther);
  const auto callerMember = co_await std::move(readingCaller);
  if (blocks(otherMember.data(), caller) || blocks(callerMember.data(), other)) co_return none;
  // Explore finds none for a pair linked by any edge; a profile shows a friend what the two
  // share, and stops only for a follow edge.
  const auto friends = context.store.collection(QLatin1String(kFriends));
  for (const QString& edge :
       {friendshipDocId(caller, other), followDocId(caller, other), followDocId(other, caller)}) {
    const auto found = co_await friends.doc(edge).get();
    if (!found.exists()) continue;
    const bool follow =
        found.data().value(QStringLiteral("friendship_kind")).toString() == QLatin1String("follow");
    if (!profile || follow) co_return none;
  }
  const QStringList mine = co_await friendUidsOf(context.store, caller);
  const QStringList theirs = co_await friendUidsOf(context.store, other);
  QStringList mutual;
  for (const QString& uid : mine) {
    if (uid != other && theirs.contains(uid)) mutual.append(uid);
  }
  co_return QVariantMap{{QStringLiteral("uids"), variants(mutual)}};
}

}  // namespace

void registerExploreSteps(FunctionHost& host) {
  host.registerStep(QStringLiteral("exploreAudience"), &exploreAudience);
  host.registerStep(QStringLiteral("exploreStrangerHosts"), &exploreStrangerHosts);
  host.registerStep(QStringLiteral("exploreMutualFriends"), &exploreMutualFriends);
}

}  // namespace mrv::backend
