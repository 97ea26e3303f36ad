/*
 * Answers who is connected to a member, and how many, from the edge documents in "friends" or from
 * two server functions. The source depends on whether the viewer is looking at their own profile,
 * and the stored counters on the user document serve as a last resort for display. Lists are built
 * from edges, counts from lists, and member records are fetched separately by uid. Most failures
 * are logged and become empty results, so callers seldom see an exception.
 */
#include "app/services/profile_connections_service.h"

#include <QDebug>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <exception>

#include "app/models/record/global_references.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

using platform::store::ArrayValue;
using platform::store::FieldPath;
using platform::store::MapValue;
using platform::store::Value;

const QString kUsers = QStringLiteral("users");
const QString kFriends = QStringLiteral("friends");
constexpr auto kListsCallable = "getPublicProfileConnectionLists";
constexpr auto kCountsCallable = "getPublicProfileConnectionCounts";
constexpr auto kStatFriends = "profile_stat_friends";
constexpr auto kStatFollowers = "profile_stat_followers";

QString textOf(const std::exception& error) {
  return QString::fromUtf8(error.what());
}

std::shared_ptr<platform::functions::CallableFunctions> functions() {
  return PluginRegistry::instance().get<platform::functions::CallableFunctions>();
}

QVariantMap profileRequest(const QString& uid) {
  return {{QStringLiteral("profileUid"), uid}};
}

// Returns edges of both kinds and both directions, since the query only asks whether the uid is
// among the users. Callers have to sort them out with isFollow and the positions in the list.
QCoro::Task<platform::store::QuerySnapshot> edgesOf(QString uid) {
  co_return co_await models::globalDocumentStore()
      ->collection(kFriends)
      .whereArrayContains(FieldPath(QStringLiteral("users")), uid)
      .get();
}

// Order and empty entries are kept because positions carry meaning: in a follow edge, entry 0
// follows entry 1.
QStringList usersOf(const MapValue& edge) {
  QStringList out;
  for (const Value& entry : edge.value(QStringLiteral("users")).toArray())
    out.append(entry.toString());
  return out;
}

// An edge of any other kind is treated as a friendship, which has no direction.
bool isFollow(const MapValue& edge) {
  return edge.value(QStringLiteral("friendship_kind")).toString() == QLatin1String("follow");
}

// The member on the other end of a friendship: the first entry that is not `uid`.
QString otherThan(const QStringList& users, const QString& uid) {
  for (const QString& user : users) {
    if (user != uid) return user;
  }
  // Every entry was `uid`. Callers drop the empty result, so an edge from a member to itself adds
  // nobody.
  return {};
}

// A QSet has no dependable order; sorting makes the same edges give the same list each time.
QStringList sorted(const QSet<QString>& uids) {
  QStringList out(uids.cbegin(), uids.cend());
  std::sort(out.begin(), out.end());
  return out;
}

// Brings stored values into the form the server's answers have, so parseCountField handles both. A
// missing value or another kind becomes an invalid variant, which counts as 0.
QVariant variantOf(const Value* value) {
  if (!value) return {};
  if (value->isInteger()) return QVariant::fromValue<qint64>(value->toInt());
  if (value->isDouble()) return value->toDouble();
  if (value->isString()) return value->toString();
  return {};
}

// Anything but a list gives an empty result. Empty uids are dropped, repeated ones are kept.
QStringList uidList(const QVariant& value) {
  if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
    return {};
  QStringList out;
  for (const QVariant& entry : value.toList()) {
    const QString uid = entry.toString();
    if (!uid.isEmpty()) out.append(uid);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::optional<QString> ProfileConnectionsService::viewerUid() {
  const auto auth = PluginRegistry::instance().tryGet<platform::auth::Auth>();
  if (!auth || !auth->currentUser() || auth->currentUser()->uid.isEmpty()) return std::nullopt;
  return auth->currentUser()->uid;
}

// Never fails: what cannot be read as a number counts as 0. For example 7.9 gives 7, the text " 12
// " gives 12 and the text "12.5" gives 0. Negative numbers pass through unchanged.
qint64 ProfileConnectionsService::parseCountField(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
      const double number = value.toDouble();
      return std::isfinite(number) ? static_cast<qint64>(std::trunc(number)) : 0;
    }
    case QMetaType::QString: {
      static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
      const QString trimmed = value.toString().trimmed();
      if (!integer.match(trimmed).hasMatch()) return 0;
      bool ok = false;
      // Digits alone do not guarantee a fit: twenty nines match the pattern but exceed qint64, so
      // `ok` is false and the count is 0.
      const qint64 parsed = trimmed.toLongLong(&ok);
      return ok ? parsed : 0;
    }
    default:
      return 0;
  }
}

QCoro::Task<ProfileConnectionSnapshot> ProfileConnectionsService::loadEdges(QString uid) {
  const QString profile = uid.trimmed();
  if (profile.isEmpty()) co_return ProfileConnectionSnapshot{};
  // A member reads only the edges it is part of: its own profile's edges come from the store,
  // anyone else's from the public lists, which are all the rules let a viewer see of them.
  if (viewerUid() == profile) {
    try {
      // Awaited here rather than handing the task on, so that a failed read lands in this catch
      // and the public lists are tried instead.
      co_return co_await loadEdgesFromStore(profile);
    } catch (const std::exception& error) {
      qDebug().noquote() << QStringLiteral("ProfileConnectionsService.loadEdges firestore: ") +
                                textOf(error);
    }
  }
  co_return co_await loadEdgesViaCallable(profile);
}

// With uid "p", a follow edge ["a", "p"] adds "a" to the followers, ["p", "b"] adds nobody, and a
// friendship ["p", "c"] adds "c" to the friends. Sets make several edges with the same member
// count once. The uid is compared exactly, so it must arrive trimmed, as loadEdges passes it.
QCoro::Task<ProfileConnectionSnapshot> ProfileConnectionsService::loadEdgesFromStore(QString uid) {
  const auto edges = co_await edgesOf(uid);
  QSet<QString> friends;
  QSet<QString> followers;
  for (const auto& doc : edges.docs()) {
    const QStringList users = usersOf(doc.data());
    // An edge with fewer than two users has no other end, and the indexing below needs both
    // entries.
    if (users.size() < 2) continue;
    if (isFollow(doc.data())) {
      // Only edges towards the profile list it; the ones it made are listed nowhere.
      if (users[1] != uid) continue;
      if (!users[0].isEmpty() && users[0] != uid) followers.insert(users[0]);
      continue;
    }
    const QString other = otherThan(users, uid);
    if (!other.isEmpty()) friends.insert(other);
  }
  ProfileConnectionSnapshot snapshot;
  snapshot.profileUid = uid;
  snapshot.friendUids = sorted(friends);
  snapshot.followerUids = sorted(followers);
  co_return snapshot;
}

QCoro::Task<ProfileConnectionSnapshot> ProfileConnectionsService::loadEdgesViaCallable(
    QString uid) {
  try {
    auto call = functions()->call(QString::fromLatin1(kListsCallable), profileRequest(uid));
    const QVariantMap answer = (co_await std::move(call)).toMap();
    ProfileConnectionSnapshot lists;
    lists.profileUid = uid;
    lists.friendUids = uidList(answer.value(QStringLiteral("friends")));
    lists.followerUids = uidList(answer.value(QStringLiteral("followers")));
    co_return lists;
  } catch (const std::exception& error) {
    qDebug().noquote() << QStringLiteral("ProfileConnectionsService._loadEdgesViaCallable: ") +
                              textOf(error);
  }
  // After a failure the snapshot names the profile but lists nobody, so a caller cannot tell it
  // from a member without connections.
  ProfileConnectionSnapshot empty;
  empty.profileUid = uid;
  co_return empty;
}

// The counts are the lengths of the lists from loadEdges, so a load that ended empty after an
// error shows as 0 and 0.
QCoro::Task<ConnectionCounts> ProfileConnectionsService::loadCounts(QString uid) {
  const auto edges = co_await loadEdges(uid);
  co_return ConnectionCounts{.followers = edges.followerCount(), .friends = edges.friendCount()};
}

QCoro::Task<std::optional<ConnectionCounts>> ProfileConnectionsService::readPublicCounts(
    QString uid) {
  try {
    const auto snapshot = co_await models::globalDocumentStore()->collection(kUsers).doc(uid).get();
    if (!snapshot.exists()) co_return std::nullopt;
    const MapValue& data = snapshot.data();
    const Value* friends = data.find(QLatin1String(kStatFriends));
    const Value* followers = data.find(QLatin1String(kStatFollowers));
    // Nothing is returned only when both counters are absent. If just one is stored, say 4
    // friends, the result is 4 friends and 0 followers.
    if (!friends && !followers) co_return std::nullopt;
    co_return ConnectionCounts{.followers = parseCountField(variantOf(followers)),
                               .friends = parseCountField(variantOf(friends))};
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

// Failures are left to the caller: loadCountsForDisplay catches them and turns to the stored
// counters.
QCoro::Task<ConnectionCounts> ProfileConnectionsService::fetchPublicCountsCallable(QString uid) {
  auto call = functions()->call(QString::fromLatin1(kCountsCallable), profileRequest(uid));
  const QVariantMap answer = (co_await std::move(call)).toMap();
  co_return ConnectionCounts{
      .followers = parseCountField(answer.value(QStringLiteral("followers"))),
      .friends = parseCountField(answer.value(QStringLiteral("friends")))};
}

QCoro::Task<ConnectionCounts> ProfileConnectionsService::loadCountsForDisplay(QString uid) {
  // Read up front but used only if the live count below throws.
  const auto stored = co_await readPublicCounts(uid);
  try {
    // Without a signed-in viewer the counts come from the server function; a signed-in one goes
    // through the edge lists.
    if (!viewerUid()) co_return co_await fetchPublicCountsCallable(uid);
    co_return co_await loadCounts(uid);
  } catch (const std::exception& error) {
    qDebug().noquote() << QStringLiteral("ProfileConnectionsService.loadCountsForDisplay: ") +
                              textOf(error);
  }
  co_return stored.value_or(ConnectionCounts{});
}

QCoro::Task<ViewerRelationshipMap> ProfileConnectionsService::loadViewerRelationships() {
  const auto viewer = viewerUid();
  if (!viewer) co_return ViewerRelationshipMap{};
  try {
    const auto edges = co_await edgesOf(*viewer);
    ViewerRelationshipMap out;
    for (const auto& doc : edges.docs()) {
      const QStringList users = usersOf(doc.data());
      if (users.size() < 2) continue;
      if (isFollow(doc.data())) {
        // The opposite direction to loadEdgesFromStore: only follows made by the viewer count. For
        // viewer "v", ["v", "b"] adds "b", while ["b", "v"] adds nobody.
        if (users[0] == *viewer && !users[1].isEmpty() && users[1] != *viewer)
          out.followingUids.insert(users[1]);
        continue;
      }
      const QString other = otherThan(users, *viewer);
      if (!other.isEmpty()) out.friendUids.insert(other);
    }
    co_return out;
  } catch (const std::exception& error) {
    qDebug().noquote() << QStringLiteral("ProfileConnectionsService.loadViewerRelationships: ") +
                              textOf(error);
  }
  co_return ViewerRelationshipMap{};
}

// The result follows the order of `uids`, with repeats removed. Members that are missing, deleted,
// unreadable or in a failed query are left out, so it can be shorter than the input and must not
// be matched to it by position.
QCoro::Task<QList<models::Person>> ProfileConnectionsService::loadPersons(QStringList uids) {
  QStringList wanted;
  for (const QString& uid : uids) {
    if (!uid.trimmed().isEmpty() && !wanted.contains(uid)) wanted.append(uid);
  }
  QList<models::Person> out;
  if (wanted.isEmpty()) co_return out;
  // Queries need not answer in the order asked, so records are gathered by document id and put in
  // order at the end.
  QHash<QString, models::Person> kept;
  const auto users = models::globalDocumentStore()->collection(kUsers);
  // One slice after another: a membership query names at most ten ids.
  for (qsizetype at = 0; at < wanted.size(); at += kPersonsPerQuery) {
    // One try per slice: with slices of ten, a failure in the second of 23 ids loses ids 11 to 20
    // and the other 13 are still read.
    try {
      const auto found = co_await users.whereDocumentIdIn(wanted.mid(at, kPersonsPerQuery)).get();
      for (const auto& doc : found.docs()) {
        MapValue data = doc.data();
        // The document's id replaces any stored uid, so the record carries the same id it is
        // looked up by.
        data.insert(QStringLiteral("uid"), Value(doc.id()));
        // A record that cannot be parsed drops out alone, without ending the loop over its slice.
        try {
          models::Person person = models::Person::fromJson(data);
          if (!person.deletedAt) kept.insert(doc.id(), std::move(person));
        } catch (const std::exception& error) {
          qDebug().noquote() << QStringLiteral("ProfileConnectionsService.loadPersons parse ") +
                                    doc.id() + QStringLiteral(": ") + textOf(error);
        }
      }
    } catch (const std::exception& error) {
      qDebug().noquote() << QStringLiteral("ProfileConnectionsService.loadPersons: ") +
                                textOf(error);
    }
  }
  for (const QString& uid : wanted) {
    if (const auto it = kept.constFind(uid); it != kept.cend()) out.append(*it);
  }
  co_return out;
}

}  // namespace mrv
