/*
 * Covers the three records behind a member's relations: friend edges, groups and blacklist
 * entries. Pure functions such as the edge ids and the choice of the best edge are tested on
 * values, the rest through the store fixture. Typed writes are checked against the raw document,
 * and raw documents with absent, null or wrong fields show which reads fall back and which fail.
 * Within a store test the steps build on each other's documents, so their order matters.
 */
#include <QList>
#include <optional>

#include "app/models/blacklist.h"
#include "app/models/friend.h"
#include "app/models/group.h"
#include "models_fixture.h"
#include "time_zone.h"

namespace mrv::models::test {
namespace {

// `day` only moves the creation time, which sets the sort order in the store tests.
Friend edge(QStringList users, FriendshipKind kind, int day = 1) {
  return Friend{
      .users = std::move(users), .createdAt = utcAt(2024, 1, day), .friendshipKind = kind};
}

// A friendship id sorts its two members, so either side arrives at the same document. A follow id
// keeps the direction, so a following b and b following a are two documents.
TEST(FriendTest, EdgeIdsAndFollowGetters) {
  EXPECT_EQ(Friend::mutualFriendDocId("b", "a"), "a-b");
  EXPECT_EQ(Friend::mutualFriendDocId("a", "b"), "a-b");
  // 'Z' is 90 and 'a' is 97, so "Zed" stays in front, where an alphabetical order would put "amy"
  // first.
  EXPECT_EQ(Friend::mutualFriendDocId("Zed", "amy"), "Zed-amy")
      << "by character code: capitals first";
  EXPECT_EQ(Friend::followDocId("a", "b"), "follow_a_b");
  EXPECT_EQ(Friend::followDocId("b", "a"), "follow_b_a");

  const Friend follow = edge({"a", "b"}, FriendshipKind::follow);
  EXPECT_EQ(follow.followerUidIfFollow(), "a");
  EXPECT_EQ(follow.followeeUidIfFollow(), "b");
  // Neither has a direction to report: the first is a follow edge with one user only, the second
  // has two users but is a friendship.
  for (const Friend& other :
       {edge({"a"}, FriendshipKind::follow), edge({"a", "b"}, FriendshipKind::friend_)}) {
    EXPECT_EQ(other.followerUidIfFollow(), std::nullopt);
    EXPECT_EQ(other.followeeUidIfFollow(), std::nullopt);
  }
}

TEST(FriendTest, PreferMutualEdge) {
  // The picker reads elements only through these two callables, which lets the same function serve
  // records, raw maps and query documents.
  const auto kind = [](const Friend& f) { return f.friendshipKind; };
  const auto users = [](const Friend& f) { return f.users; };
  const Friend followAB = edge({"a", "b"}, FriendshipKind::follow, 1);
  const Friend followBA = edge({"b", "a"}, FriendshipKind::follow, 2);
  const Friend mutual = edge({"a", "b"}, FriendshipKind::friend_, 3);
  // A friendship without b: it must not win a search for "b" merely because of its kind.
  const Friend otherMutual = edge({"a", "c"}, FriendshipKind::friend_, 4);
  struct Row {
    const char* what;
    QList<Friend> edges;
    QString uid;
    std::optional<Friend> expected;
  };
  // In the first row `followAB` holds b but is a follow, and `otherMutual` is a friendship without
  // b, so the third edge wins. With follow edges only, the first match in the list is taken. A
  // blank uid finds nothing, even with a friendship at hand.
  const QList<Row> rows = {
      {"the friendship wins wherever it stands", {followAB, otherMutual, mutual}, "b", mutual},
      {"the first follow edge", {followBA, followAB}, "b", followBA},
      {"the uid is trimmed", {followAB}, " b ", followAB},
      {"a blank uid", {mutual}, "  ", std::nullopt},
      {"no edge holds the uid", {otherMutual, followAB}, "d", std::nullopt},
      {"no edges", {}, "b", std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Friend::preferMutualEdge(row.edges, kind, row.uid, users), row.expected) << row.what;
  }

  // Any element type: here raw maps with a kind reader of their own.
  const QList<MapValue> raw = {
      MapValue{{"users", Value::array({"a", "b"})}, {"friendship_kind", "follow"}},
      MapValue{{"users", Value::array({"b", "a"})}}};
  const auto picked = Friend::preferMutualEdge(
      raw,
      [](const MapValue& m) {
        // A map without the key counts as a friendship here, so the second element beats the
        // follow edge in front of it.
        return m.value("friendship_kind") == Value("follow") ? FriendshipKind::follow
                                                             : FriendshipKind::friend_;
      },
      "b",
      [](const MapValue& m) {
        QStringList out;
        for (const Value& v : m.value("users").toArray()) out.append(v.toString());
        return out;
      });
  ASSERT_TRUE(picked.has_value());
  // Only the second map lacks this key, so its absence shows which one was picked.
  EXPECT_FALSE(picked->contains("friendship_kind"));
}

class SocialGraphStoreTest : public ModelsTest {};

TEST_F(SocialGraphStoreTest, FriendEdgesReadStrictlyAndListNewestFirst) {
  // The arguments are swapped on purpose: the id is still "a-b", as the raw read below confirms.
  const QString friendship = Friend::mutualFriendDocId("b", "a");
  run(friendsRef().doc(friendship).set(edge({"a", "b"}, FriendshipKind::friend_, 1)));
  run(friendsRef()
          .doc(Friend::followDocId("c", "a"))
          .set(edge({"c", "a"}, FriendshipKind::follow, 2)));
  run(friendsRef()
          .doc(Friend::followDocId("a", "d"))
          .set(edge({"a", "d"}, FriendshipKind::follow, 3)));
  // The enumerator carries an underscore because `friend` is a C++ keyword; the stored text does
  // not.
  EXPECT_EQ(stored("friends/a-b").value("friendship_kind"), Value("friend"));
  EXPECT_FALSE(stored("friends/a-b").contains("id"));

  QStringList ids;
  // The array filter matches a in either position, so follows by a and of a both come back.
  // Created on days 1, 2 and 3, the edges are listed in reverse.
  const FriendQuerySnapshot edges =
      run(friendsRef().whereUsers({.arrayContains = "a"}).orderByCreatedAt(true).get());
  for (const auto& doc : edges.docs()) ids.append(doc.id());
  EXPECT_EQ(ids, (QStringList{"follow_a_d", "follow_c_a", "a-b"}));
  EXPECT_EQ(edges.docs().last().data().id, "a-b");
  // The edge list can be handed straight to the picker.
  const auto picked = Friend::preferMutualEdge(
      edges.docs(), [](const FriendQueryDocumentSnapshot& d) { return d.data().friendshipKind; },
      "d", [](const FriendQueryDocumentSnapshot& d) { return d.data().users; });
  // No friendship holds d, so the follow edge is chosen. The result is the query document itself,
  // hence `id()`.
  EXPECT_EQ(picked->id(), "follow_a_d");

  // Holds neither a nor a kind: the missing kind reads as a friendship, while the misspelt
  // "Follow" further down is an error.
  run(store.doc("friends/x-y")
          .set(MapValue{{"users", Value::array({"x", "y"})}, {"created_at", Timestamp{1, 0}}}));
  EXPECT_EQ(run(friendsRef().doc("x-y").get()).data()->friendshipKind, FriendshipKind::friend_)
      << "absent: a friendship";
  run(store.doc("friends/x-y").update(MapValue{{"friendship_kind", "Follow"}}));
  EXPECT_EQ(failureOf(friendsRef().doc("x-y").get()).code(), "argument-error");
  // `set` replaces the whole document, so the bad kind and the creation time are both gone. With a
  // now among the users, the query meets this edge and fails on the missing time.
  run(store.doc("friends/x-y").set(MapValue{{"users", Value::array({"a", "y"})}}));
  EXPECT_EQ(failureOf(friendsRef().whereUsers({.arrayContains = "a"}).get()).code(), "type-error")
      << "an edge without a creation time fails the whole snapshot";

  run(friendsRef().doc(friendship).remove());
  EXPECT_FALSE(run(friendsRef().doc(friendship).get(Source::Default)).exists());
}

TEST_F(SocialGraphStoreTest, GroupsAndTheirMembers) {
  // Unset optionals are written as null, but `users` as an empty array. The extra parentheses keep
  // the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((Group{.uid = "a", .name = "Climbers"}.toJson()), (MapValue{{"id", Value()},
                                                                        {"uid", "a"},
                                                                        {"name", "Climbers"},
                                                                        {"logo_url", Value()},
                                                                        {"users", Value::array({})},
                                                                        {"created_at", Value()}}));
  const GroupDocumentReference climbers =
      run(groupsRef().add(Group{.uid = "a", .name = "Climbers", .createdAt = utcAt(2024, 1, 1)}));
  const GroupDocumentReference cooks =
      run(groupsRef().add(Group{.uid = "a", .name = "Cooks", .createdAt = utcAt(2024, 1, 2)}));
  // Holds b but belongs to z, so it would show up below if a query lost its uid filter.
  run(groupsRef().add(Group{.uid = "z", .name = "Other", .users = {"b"}}));

  // An update carries only the fields it was given, so renaming a group cannot overwrite its
  // members.
  EXPECT_EQ((Group::Update{.name = "Boulderers"}.toMap()), (MapValue{{"name", "Boulderers"}}));
  EXPECT_EQ((Group::Update{.usersFieldValue = FieldValue::arrayUnion({"b"})}.toMap().keys()),
            QStringList{"users"});
  run(climbers.update({.name = "Boulderers"}));
  // The union is applied to the stored list, here an empty one, so the group ends up with b alone
  // and keeps the name set just before.
  run(climbers.update({.usersFieldValue = FieldValue::arrayUnion({"b"})}));
  run(cooks.update({.usersFieldValue = FieldValue::arrayUnion({"c"})}));

  const auto names = [](const GroupQuery& q) {
    QStringList out;
    // Kept in a variable so that the snapshot outlives the loop over its documents.
    const GroupQuerySnapshot snapshot = run(q.get());
    for (const auto& doc : snapshot.docs()) out.append(doc.data().name);
    return out;
  };
  EXPECT_EQ(names(groupsRef().whereUid({.isEqualTo = "a"}).orderByCreatedAt(true)),
            (QStringList{"Cooks", "Boulderers"}));
  EXPECT_EQ(names(groupsRef().whereUid({.isEqualTo = "a"}).whereUsers({.arrayContains = "b"})),
            QStringList{"Boulderers"});
  // One common element is enough: Cooks matches through c and Boulderers through b.
  EXPECT_EQ(names(groupsRef()
                      .whereUid({.isEqualTo = "a"})
                      .whereUsers({.arrayContainsAny = QStringList{"b", "c"}})
                      .orderByCreatedAt(true)),
            (QStringList{"Cooks", "Boulderers"}));
  EXPECT_EQ(names(groupsRef().whereDocumentId({cooks.id()})), QStringList{"Cooks"});

  // Removing an edge takes the member out of the group inside the same transaction.
  run(store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    climbers.transactionUpdate(tx, {.usersFieldValue = FieldValue::arrayRemove({"b"})});
    // Makes the lambda a coroutine; without it the body would have to return a task itself.
    co_return;
  }));
  // b was the only member, so removing it leaves an empty list and the group itself stays.
  EXPECT_TRUE(run(climbers.reference().get()).data().value("users").toArray().isEmpty());
  run(cooks.remove());
  EXPECT_FALSE(run(cooks.reference().get()).exists());

  // Null users read as an empty list and an absent creation time as nullopt.
  run(store.doc("groups/g").set(MapValue{{"uid", "a"}, {"name", "N"}, {"users", Value()}}));
  const GroupDocumentSnapshot g = run(groupsRef().doc("g").get());
  EXPECT_TRUE(g.data()->users.isEmpty());
  EXPECT_EQ(g.data()->createdAt, std::nullopt);
  // Replaces the document, so `name` is now absent; unlike the fields above it has no fallback and
  // the read fails.
  run(store.doc("groups/g").set(MapValue{{"uid", "a"}}));
  EXPECT_EQ(failureOf(groupsRef().doc("g").get()).code(), "type-error");
}

TEST_F(SocialGraphStoreTest, HiddenActivitiesAreAddedOnce) {
  const Blacklist entry{.uid = "a", .kind = BlacklistKind::activity, .tid = "act1"};
  // The JSON form includes the id, whereas the stored document checked at the end of the test does
  // not.
  EXPECT_EQ(entry.toJson().keys(), (QStringList{"id", "uid", "kind", "tid"}));
  // The member service checks and then adds, in two steps.
  const auto hide = [&entry] {
    const BlacklistQuerySnapshot existing =
        run(blacklistsRef()
                .whereKind({.isEqualTo = BlacklistKind::activity})
                .whereUid({.isEqualTo = entry.uid})
                .whereTid({.isEqualTo = entry.tid})
                .limit(1)
                .get());
    if (existing.isEmpty()) run(blacklistsRef().add(entry));
  };
  // The first call finds nothing and adds the entry; the second finds that entry and leaves the
  // collection at one document.
  hide();
  hide();
  const BlacklistQuerySnapshot all = run(blacklistsRef().get());
  ASSERT_EQ(all.size(), 1);
  EXPECT_EQ(all.docs().at(0).raw().data().keys(), (QStringList{"uid", "kind", "tid"}));
  EXPECT_EQ(all.docs().at(0).data().kind, BlacklistKind::activity);

  // In turn: no kind, an unknown kind, no target id. An absent kind is an error here, while a
  // friend edge without one falls back to a friendship.
  for (const MapValue& bad : {MapValue{{"uid", "a"}, {"tid", "t"}},
                              MapValue{{"uid", "a"}, {"tid", "t"}, {"kind", "person"}},
                              MapValue{{"uid", "a"}, {"kind", "activity"}}}) {
    EXPECT_THROW(Blacklist::fromJson(bad), RecordReadError) << bad.keys().join(",").toStdString();
  }
}

}  // namespace
}  // namespace mrv::models::test
