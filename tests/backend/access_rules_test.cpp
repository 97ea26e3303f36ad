#include <QHash>
#include <functional>

#include "backend/access_rules.h"
#include "backend/accounts.h"
#include "engine/clock.h"
#include "engine/completer.h"
#include "platform/auth/auth_types.h"
#include "platform/caller_identity.h"
#include "platform/store/date_time.h"
#include "store_fixture.h"

namespace mrv::backend::test {
namespace {

// The backend's rules, driven through the real store API of members' connections on one backend
// file, against documents that the backend itself (full rights) wrote.
class AccessRulesTest : public BothAdapters {
 protected:
  void SetUp() override {
    Accounts accounts(location, {.hashCost = PasswordHashCost::Minimal});
    for (const char* name : {"alice", "bob", "carol"}) {
      const auto session =
          accounts.createUserWithEmail(QStringLiteral("%1@example.org").arg(name),
                                       QStringLiteral("secret-1"), clock().nowMicros());
      const auto token = accounts.getIdToken(session.token, clock().nowMicros());
      uid.insert(QString::fromLatin1(name), session.user.uid);
      members.insert(QString::fromLatin1(name),
                     connect(platform::Caller{session.user.uid, token.token}));
    }
    members.insert(QStringLiteral("guest"), connect(platform::Caller{}));
    members.insert(QStringLiteral("forger"),
                   connect(platform::Caller{uid["alice"], QStringLiteral("not-a-token")}));
    seed();
  }

  std::shared_ptr<DocumentStore> connect(platform::Caller caller) {
    return connectAs(std::make_shared<platform::FixedCallerIdentity>(std::move(caller)));
  }

  // Documents as the backend and earlier writes left them; what a case wrote is gone.
  void seed() {
    const QString a = uid["alice"], b = uid["bob"], c = uid["carol"];
    auto batch = store.batch();
    for (const QString& made :
         QStringList{"activities/new", "rooms/room/messages/m2", "notifications/n2",
                     "notifications/release_x", "pending_activity_notices/q", "messages/x",
                     "users/" + c, "app_performance_samples/x", "unknown/x", "activities_web/act",
                     "rooms/room/settings/" + a, "users/" + a + "/store_list/bought"}) {
      batch.remove(store.doc(made));
    }
    batch.set(store.doc("users/" + a), {{"uid", a}, {"username", "Alice"}, {"reward_points", 5}});
    batch.set(store.doc("users/" + b), {{"uid", b}, {"username", "Bob"}});
    batch.set(store.doc("secrets/" + a), {{"android_notification_token", "t-a"}});
    batch.set(store.doc("users/" + a + "/store_list/s1"),
              {{"uid", a}, {"type", "invitation"}, {"invitation_count", 1}, {"end_at", Value()}});
    batch.set(store.doc("activities/act"), {{"uid", a},
                                            {"name", "Climbing"},
                                            {"state", "scheduled"},
                                            {"participants", Value::array({a, b})},
                                            {"presence_ids", Value::array({"cafe"})}});
    // Open to strangers: Bob's (verified) may be read by them, Alice's (not verified) may not
    // (a draft, so that it leaves Alice's count of published invitations alone).
    batch.set(store.doc("activities/open"), {{"uid", b},
                                             {"name", "Chess"},
                                             {"state", "scheduled"},
                                             {"allow_strangers_to_see", true},
                                             {"groups", Value::array({"all"})}});
    batch.set(store.doc("activities/unverified"), {{"uid", a},
                                                   {"name", "Tennis"},
                                                   {"state", "incomplete"},
                                                   {"allow_strangers_to_see", true},
                                                   {"groups", Value::array({"all"})}});
    batch.set(store.doc("activities/draft"), {{"uid", a},
                                              {"name", "Draft"},
                                              {"state", "incomplete"},
                                              {"participants", Value::array({a})}});
    batch.set(store.doc("rooms/room"), {{"owner_id", a},
                                        {"activity_id", "act"},
                                        {"presence_id", Value()},
                                        {"participants", Value::array({a, b})}});
    batch.set(store.doc("rooms/venue"),
              {{"owner_id", a}, {"presence_id", "p1"}, {"participants", Value::array({a})}});
    batch.set(store.doc("rooms/pr_v2"), {{"owner_id", a}, {"participants", Value::array({a})}});
    batch.set(store.doc("rooms/pr_v2/messages/m1"), {{"sender_id", a}, {"content", "hello"}});
    // Alice's friend group that holds Bob.
    batch.set(store.doc("groups/g1"),
              {{"uid", a}, {"name", "Climbers"}, {"users", Value::array({b})}});
    // Bob runs the venue v2; a web guest waits to join its chat.
    batch.set(store.doc("commercial_presences/v2"),
              {{"display_name", "V2"}, {"created_by_uid", b}});
    batch.set(store.doc("presence_web_guest_joins/g1"),
              {{"presence_id", "v2"}, {"guest_name", "Guest"}, {"linked_uid", ""}});
    batch.set(store.doc("rooms/room/messages/m1"),
              {{"sender_id", b}, {"content", "hi"}, {"reactions", MapValue{{a, "❤️"}}}});
    batch.set(store.doc("rooms/room/messages/m3"), {{"sender_id", a}, {"content", "hello"}});
    batch.set(store.doc("notifications/req"), {{"type", "joinRequest"},
                                               {"sender_uid", b},
                                               {"receiver_uid", a},
                                               {"accepted", false},
                                               {"reacted_at", Value()}});
    batch.set(store.doc("user_mentions/" + a + "/items/i1"), {{"read", false}});
    batch.set(store.doc("activity_web_guest_rsvps/g1"),
              {{"activity_id", "act"}, {"guest_name", "Gus"}, {"link_secret_hash", "h"}});
    batch.set(store.doc("notifications/other"),
              {{"type", "notice"}, {"sender_uid", c}, {"receiver_uid", c}});
    // The social graph: Bob follows Alice and hides from Carol; Bob's cover is verified.
    for (const QString& made :
         QStringList{"friends/follow_" + a + "_" + b, "friends/follow_" + c + "_" + b, "friends/x",
                     "friends/" + pairOf(a, b), "blacklists/b1"}) {
      batch.remove(store.doc(made));
    }
    batch.set(store.doc("friends/follow_" + b + "_" + a), {{"users", Value::array({b, a})},
                                                           {"friendship_kind", "follow"},
                                                           {"created_at", Timestamp{1, 0}}});
    batch.update(store.doc("users/" + b), {{"hidden_from_search_uids", Value::array({c})},
                                           {"photos", Value::array({"https://v/1.jpg"})},
                                           {"verified_images", Value::array({"https://v/1.jpg"})},
                                           {"is_verified", true}});
    run(batch.commit());
  }

  DocumentStore& as(const QString& who) { return *members[who]; }
  static QString pairOf(const QString& x, const QString& y) {
    return x < y ? x + "-" + y : y + "-" + x;
  }

  QHash<QString, QString> uid;
  QHash<QString, std::shared_ptr<DocumentStore>> members;
};

struct Case {
  const char* rule;
  const char* who;
  // What the member does; `u` gives a member's uid.
  std::function<QCoro::Task<>(DocumentStore&, const std::function<QString(const char*)>& u)> act;
  const char* expected;  // the error code, "" when allowed
};

QCoro::Task<> readDoc(DocumentStore& s, QString path) {
  co_await s.doc(path).get();
}
QCoro::Task<> readQuery(Query q) {
  co_await q.get();
}

constexpr const char* kDenied = "permission-denied";

// A follow edge from one member to another, as the member service writes it.
MapValue followEdge(const std::function<QString(const char*)>& u, const char* from,
                    const char* to) {
  return {{"users", Value::array({u(from), u(to)})},
          {"friendship_kind", "follow"},
          {"created_at", Timestamp{1, 0}}};
}

TEST_P(AccessRulesTest, EachRuleAllowsItsCallerAndRefusesTheOthers) {
  using U = std::function<QString(const char*)>;
  const QList<Case> cases = {
      // Members' own documents.
      {"a member writes its own member document", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("users/" + u("alice")).update({{"about", "hi"}});
       },
       ""},
      {"nobody writes another member's document", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("users/" + u("alice")).update({{"about", "x"}});
       },
       kDenied},
      {"a member cannot make itself admin", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("users/" + u("alice")).update({{"is_admin", true}});
       },
       kDenied},
      {"nor change its reward points", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("users/" + u("alice")).update({{"reward_points", 99}});
       },
       kDenied},
      {"nor verify itself", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("users/" + u("alice")).update({{"is_verified", true}});
       },
       kDenied},
      {"nor list its own photos as verified", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("users/" + u("alice"))
             .update({{"verified_images", Value::array({"https://a/1.jpg"})}});
       },
       kDenied},
      {"a whole-record write that keeps the server's fields passes", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("users/" + u("alice"))
             .set({{"uid", u("alice")}, {"reward_points", 5}, {"is_admin", false}},
                  SetOptions::merged());
       },
       ""},
      {"a new member document starts with the defaults of the server's fields", "carol",
       [](DocumentStore& s, const U& u) {
         return s.doc("users/" + u("carol"))
             .set({{"uid", u("carol")}, {"is_admin", false}, {"reward_points", 0}});
       },
       ""},
      {"and cannot start as a staff member", "carol",
       [](DocumentStore& s, const U& u) {
         return s.doc("users/" + u("carol")).set({{"uid", u("carol")}, {"internal_role", "admin"}});
       },
       kDenied},
      // Web guests of an activity: its host and participants see them; only steps write them.
      {"the host reads an activity's web guests", "alice",
       [](DocumentStore& s, const U&) {
         return readQuery(
             s.collection("activity_web_guest_rsvps").whereEqualTo("activity_id", "act"));
       },
       ""},
      {"and so does a participant", "bob",
       [](DocumentStore& s, const U&) { return readDoc(s, "activity_web_guest_rsvps/g1"); }, ""},
      {"but not another member", "carol",
       [](DocumentStore& s, const U&) { return readDoc(s, "activity_web_guest_rsvps/g1"); },
       kDenied},
      {"and no client writes one, not even the host", "alice",
       [](DocumentStore& s, const U&) {
         return s.doc("activity_web_guest_rsvps/g2")
             .set({{"activity_id", "act"}, {"guest_name", "X"}});
       },
       kDenied},
      {"nor does a signed-out visitor: the guest step does", "guest",
       [](DocumentStore& s, const U&) {
         return s.doc("activity_web_guest_rsvps/g3")
             .set({{"activity_id", "act"}, {"guest_name", "X"}});
       },
       kDenied},
      {"the other guest records are the backend's alone", "alice",
       [](DocumentStore& s, const U&) { return readDoc(s, "presence_web_guest_joins/j1"); },
       kDenied},
      {"and so are the guest step's rate limits", "alice",
       [](DocumentStore& s, const U&) { return readDoc(s, "web_guest_rate_limits/all_1"); },
       kDenied},
      {"a member's secrets are read by it", "alice",
       [](DocumentStore& s, const U& u) { return readDoc(s, "secrets/" + u("alice")); }, ""},
      {"and by nobody else", "bob",
       [](DocumentStore& s, const U& u) { return readDoc(s, "secrets/" + u("alice")); }, kDenied},
      {"mention items are read by their member only", "bob",
       [](DocumentStore& s, const U& u) {
         return readDoc(s, "user_mentions/" + u("alice") + "/items/i1");
       },
       kDenied},
      {"who marks one read", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("user_mentions/" + u("alice") + "/items/i1").update({{"read", true}});
       },
       ""},
      {"and changes nothing else of it", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("user_mentions/" + u("alice") + "/items/i1").update({{"room_id", "x"}});
       },
       kDenied},
      {"a member's room settings are its own", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("rooms/room/settings/" + u("alice")).set({{"muted", Value()}});
       },
       kDenied},
      {"a member marks its own room read or hides it", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("rooms/room/settings/" + u("bob"))
             .set({{"read_at", "2026-01-01T00:00:00Z"},
                   {"marked_unread", false},
                   {"hidden_at", "2026-01-01T00:00:00Z"}},
                  SetOptions::merged());
       },
       ""},
      {"a member stores its own badge count", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("secrets/" + u("alice"))
             .set({{"app_icon_badge_count", 3}}, SetOptions::merged());
       },
       ""},
      {"and nobody else's", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("secrets/" + u("alice"))
             .set({{"app_icon_badge_count", 0}}, SetOptions::merged());
       },
       kDenied},
      // Activities.
      {"an activity is created by its host", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("activities/new").set({{"uid", u("alice")}, {"state", "incomplete"}});
       },
       ""},
      {"never in another member's name", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("activities/new").set({{"uid", u("alice")}, {"state", "incomplete"}});
       },
       kDenied},
      {"nor with participants", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("activities/new")
             .set({{"uid", u("alice")}, {"participants", Value::array({u("alice"), u("bob")})}});
       },
       kDenied},
      {"only the host edits it", "bob",
       [](DocumentStore& s, const U&) {
         return s.doc("activities/act").update({{"name", "Mine"}});
       },
       kDenied},
      {"the host edits it", "alice",
       [](DocumentStore& s, const U&) {
         return s.doc("activities/act").update({{"name", "Bouldering"}});
       },
       ""},
      {"a participant cannot add itself", "carol",
       [](DocumentStore& s, const U& u) {
         return s.doc("activities/act")
             .update({{"participants", FieldValue::arrayUnion({u("carol")})}});
       },
       kDenied},
      {"the host cannot add participants either", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("activities/act")
             .update({{"participants", FieldValue::arrayUnion({u("carol")})}});
       },
       kDenied},
      {"but resets them to itself when cancelling", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("activities/act")
             .update({{"participants", Value::array({u("alice")})}, {"state", "notScheduled"}});
       },
       ""},
      {"publishing needs the fields a published invitation has", "alice",
       [](DocumentStore& s, const U&) {
         return s.doc("activities/draft").update({{"state", "scheduled"}});
       },
       kDenied},
      {"the host may hand it over to nobody", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("activities/act").update({{"uid", u("bob")}});
       },
       kDenied},
      {"only the host deletes it", "bob",
       [](DocumentStore& s, const U&) { return s.doc("activities/act").remove(); }, kDenied},
      {"the states that follow the clock are the backend's", "alice",
       [](DocumentStore& s, const U&) {
         return s.doc("activities/act").update({{"state", "finished"}});
       },
       kDenied},
      {"a notification under an id the backend's deliveries use is refused", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("notifications/release_x")
             .set({{"type", "notice"}, {"sender_uid", u("bob")}, {"receiver_uid", u("alice")}});
       },
       kDenied},
      // Rooms and messages.
      {"participants post in their room", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("rooms/room/messages/m2").set({{"sender_id", u("bob")}, {"content", "yo"}});
       },
       ""},
      {"under their own name only", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("rooms/room/messages/m2").set({{"sender_id", u("alice")}, {"content", "yo"}});
       },
       kDenied},
      {"in either spelling", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("rooms/room/messages/m2")
             .set({{"sender_id", u("bob")}, {"senderId", u("alice")}});
       },
       kDenied},
      {"others do not post there", "carol",
       [](DocumentStore& s, const U& u) {
         return s.doc("rooms/room/messages/m2")
             .set({{"sender_id", u("carol")}, {"content", "hey"}});
       },
       kDenied},
      {"nor read its messages", "carol",
       [](DocumentStore& s, const U&) { return readQuery(s.collection("rooms/room/messages")); },
       kDenied},
      {"which participants read", "alice",
       [](DocumentStore& s, const U&) { return readQuery(s.collection("rooms/room/messages")); },
       ""},
      {"a message is recalled by its sender only", "alice",
       [](DocumentStore& s, const U&) {
         return s.doc("rooms/room/messages/m1").update({{"content", "recalled"}});
       },
       kDenied},
      {"its sender recalls it", "bob",
       [](DocumentStore& s, const U&) {
         return s.doc("rooms/room/messages/m1").update({{"type", "system"}});
       },
       ""},
      {"a reaction is set under the caller's own uid", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("rooms/room/messages/m1")
             .updatePaths({{FieldPath({"reactions", u("alice")}), "👍"}});
       },
       ""},
      {"never under another's", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("rooms/room/messages/m1")
             .updatePaths({{FieldPath({"reactions", u("bob")}), "👍"}});
       },
       kDenied},
      {"pins change through the steps only, even in the caller's own name", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("rooms/room")
             .update({{"pinned_messages",
                       Value::array({MapValue{{"message_id", "m1"}, {"pinned_by", u("bob")}}})}});
       },
       kDenied},
      {"a participant moves the room's last message", "bob",
       [](DocumentStore& s, const U&) {
         return s.doc("rooms/room")
             .update({{"last_message_id", "m1"}, {"updated_at", FieldValue::serverTimestamp()}});
       },
       ""},
      {"a notice without a sender is refused", "bob",
       [](DocumentStore& s, const U&) {
         return s.doc("rooms/room/messages/m2").set({{"type", "system"}, {"content", "pinned"}});
       },
       kDenied},
      {"a sender does not rewrite the reactions on its message", "bob",
       [](DocumentStore& s, const U&) {
         return s.doc("rooms/room/messages/m1").update({{"reactions", MapValue{}}});
       },
       kDenied},
      {"a sender deletes its own message", "bob",
       [](DocumentStore& s, const U&) { return s.doc("rooms/room/messages/m1").remove(); }, ""},
      {"a participant does not delete another's message", "bob",
       [](DocumentStore& s, const U&) { return s.doc("rooms/room/messages/m3").remove(); },
       kDenied},
      {"a member blocks a room in its own settings", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("rooms/room/settings/" + u("alice"))
             .set({{"blocked_at", FieldValue::serverTimestamp()}}, SetOptions{.merge = true});
       },
       ""},
      {"never in another member's", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("rooms/room/settings/" + u("alice"))
             .set({{"blocked_at", FieldValue::serverTimestamp()}}, SetOptions{.merge = true});
       },
       kDenied},
      {"an activity's room members change through the steps only", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("rooms/room")
             .update({{"participants", FieldValue::arrayUnion({u("carol")})}});
       },
       kDenied},
      {"a member outside a venue's chat joins it through its step only", "carol",
       [](DocumentStore& s, const U& u) {
         return s.doc("rooms/venue")
             .update({{"participants", FieldValue::arrayUnion({u("carol")})}});
       },
       kDenied},
      {"a participant's reply moves the room's last message", "bob",
       [](DocumentStore& s, const U&) {
         return s.doc("rooms/room")
             .update({{"last_message_id", "m1"}, {"updated_at", FieldValue::serverTimestamp()}});
       },
       ""},
      {"not someone outside the room's", "carol",
       [](DocumentStore& s, const U&) {
         return s.doc("rooms/room").update({{"last_message_id", "m1"}});
       },
       kDenied},
      {"a member leaves a venue's chat by itself", "alice",
       [](DocumentStore& s, const U&) {
         return s.doc("rooms/venue").update({{"participants", Value::array({})}});
       },
       ""},
      {"a room is deleted by its activity's host", "alice",
       [](DocumentStore& s, const U&) { return s.doc("rooms/room").remove(); }, ""},
      {"not by a participant", "bob",
       [](DocumentStore& s, const U&) { return s.doc("rooms/room").remove(); }, kDenied},
      {"never a venue's room", "alice",
       [](DocumentStore& s, const U&) { return s.doc("rooms/venue").remove(); }, kDenied},
      {"which its id may name", "alice",
       [](DocumentStore& s, const U&) { return s.doc("rooms/pr_v2").remove(); }, kDenied},
      {"a venue's chat is read by its members", "alice",
       [](DocumentStore& s, const U&) { return readQuery(s.collection("rooms/pr_v2/messages")); },
       ""},
      {"and by the venue's owner", "bob",
       [](DocumentStore& s, const U&) { return readQuery(s.collection("rooms/pr_v2/messages")); },
       ""},
      {"but by no other member", "carol",
       [](DocumentStore& s, const U&) { return readQuery(s.collection("rooms/pr_v2/messages")); },
       kDenied},
      // Rooms are read by their members; a venue's public room by any member, who joins it.
      {"a room is read by its participants", "bob",
       [](DocumentStore& s, const U&) { return readDoc(s, "rooms/room"); }, ""},
      {"not by another member", "carol",
       [](DocumentStore& s, const U&) { return readDoc(s, "rooms/room"); }, kDenied},
      {"nor by a signed-out visitor", "guest",
       [](DocumentStore& s, const U&) { return readDoc(s, "rooms/room"); }, kDenied},
      {"a member finds its rooms by asking for them", "bob",
       [](DocumentStore& s, const U& u) {
         return readQuery(s.collection("rooms")
                              .whereEqualTo("activity_id", "act")
                              .whereArrayContains("participants", u("bob")));
       },
       ""},
      {"a query that would return another's room is refused", "carol",
       [](DocumentStore& s, const U&) {
         return readQuery(s.collection("rooms").whereEqualTo("activity_id", "act"));
       },
       kDenied},
      {"a venue's room is read by a member outside it", "carol",
       [](DocumentStore& s, const U&) { return readDoc(s, "rooms/venue"); }, ""},
      {"also when only its id names the venue", "carol",
       [](DocumentStore& s, const U&) { return readDoc(s, "rooms/pr_v2"); }, ""},
      {"but not by a signed-out visitor", "guest",
       [](DocumentStore& s, const U&) { return readDoc(s, "rooms/venue"); }, kDenied},
      {"a room that is gone reads as missing", "carol",
       [](DocumentStore& s, const U&) { return readDoc(s, "rooms/gone"); }, ""},
      // Friend groups are their owner's: the rules read them for the audience of activities.
      {"a group is read by its owner", "alice",
       [](DocumentStore& s, const U& u) {
         return readQuery(s.collection("groups").whereEqualTo("uid", u("alice")));
       },
       ""},
      {"not by a member it holds", "bob",
       [](DocumentStore& s, const U&) { return readDoc(s, "groups/g1"); }, kDenied},
      {"who cannot look for the groups holding it", "bob",
       [](DocumentStore& s, const U& u) {
         return readQuery(s.collection("groups").whereArrayContains("users", u("bob")));
       },
       kDenied},
      {"nor by anyone else", "carol",
       [](DocumentStore& s, const U&) { return readDoc(s, "groups/g1"); }, kDenied},
      {"the web guests waiting for a venue's chat are read by its members", "alice",
       [](DocumentStore& s, const U&) { return readDoc(s, "presence_web_guest_joins/g1"); }, ""},
      {"and by nobody else", "carol",
       [](DocumentStore& s, const U&) { return readDoc(s, "presence_web_guest_joins/g1"); },
       kDenied},
      // Notifications.
      {"a notification is sent in the caller's name", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("notifications/n2")
             .set({{"type", "notice"}, {"sender_uid", u("alice")}, {"receiver_uid", u("carol")}});
       },
       kDenied},
      {"unanswered", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("notifications/n2")
             .set({{"type", "joinRequest"},
                   {"sender_uid", u("bob")},
                   {"receiver_uid", u("alice")},
                   {"accepted", true}});
       },
       kDenied},
      {"read by its sender", "bob",
       [](DocumentStore& s, const U&) { return readDoc(s, "notifications/req"); }, ""},
      {"and its receiver, who answers it", "alice",
       [](DocumentStore& s, const U&) {
         return s.doc("notifications/req")
             .update({{"accepted", true}, {"reacted_at", FieldValue::serverTimestamp()}});
       },
       ""},
      {"the sender cannot answer its own request", "bob",
       [](DocumentStore& s, const U&) {
         return s.doc("notifications/req").update({{"accepted", true}});
       },
       kDenied},
      {"nor delete it", "bob",
       [](DocumentStore& s, const U&) { return s.doc("notifications/req").remove(); }, kDenied},
      {"a query that would return another's notification is refused", "alice",
       [](DocumentStore& s, const U&) { return readQuery(s.collection("notifications")); },
       kDenied},
      {"one with the filter the rules need passes", "alice",
       [](DocumentStore& s, const U& u) {
         return readQuery(
             s.collection("notifications").where("receiver_uid", FilterOp::Equal, u("alice")));
       },
       ""},
      {"counts follow the same rule", "alice",
       [](DocumentStore& s, const U&) -> QCoro::Task<> {
         co_await s.collection("notifications").count();
       },
       kDenied},
      // Followed venues: a member merges its own venue lists; everyone counts a venue's followers.
      {"a member follows a venue on its own member document", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("users/" + u("alice"))
             .set({{"followed_commercial_presence_ids", FieldValue::arrayUnion({"cafe"})},
                   {"saved_activity_commercial_presence_ids", FieldValue::arrayUnion({"cafe"})}},
                  SetOptions::merged());
       },
       ""},
      {"but never on another member's", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("users/" + u("alice"))
             .set({{"refuse_commercial_presence_activity_ids", FieldValue::arrayRemove({"cafe"})}},
                  SetOptions::merged());
       },
       kDenied},
      {"a venue's followers are counted by any member", "carol",
       [](DocumentStore& s, const U&) -> QCoro::Task<> {
         co_await s.collection("users")
             .whereArrayContains(FieldPath("followed_commercial_presence_ids"), "cafe")
             .count();
       },
       ""},
      {"the invitations at a venue are not listed across audiences", "carol",
       [](DocumentStore& s, const U&) {
         return readQuery(
             s.collection("activities").whereArrayContains(FieldPath("presence_ids"), "cafe"));
       },
       kDenied},
      // Queued notices and top-level messages.
      {"a release notice is queued by the activity's host", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("pending_activity_notices/q")
             .set({{"activity_id", "act"}, {"publisher_uid", u("alice")}, {"status", "pending"}});
       },
       ""},
      {"by nobody else", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("pending_activity_notices/q")
             .set({{"activity_id", "act"}, {"publisher_uid", u("bob")}, {"status", "pending"}});
       },
       kDenied},
      {"clients never read the queue", "alice",
       [](DocumentStore& s, const U&) {
         return readQuery(s.collection("pending_activity_notices"));
       },
       kDenied},
      {"a top-level message names its sender", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("messages/x").set({{"senderId", u("alice")}, {"type", "system"}});
       },
       kDenied},
      {"a member queues a system message for a room she is in", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("messages/x").set(
             {{"senderId", u("bob")}, {"type", "system"}, {"roomId", "room"}, {"body", "Moved"}});
       },
       ""},
      {"not for a room she is not in", "carol",
       [](DocumentStore& s, const U& u) {
         return s.doc("messages/x").set(
             {{"senderId", u("carol")}, {"type", "system"}, {"roomId", "room"}, {"body", "Hi"}});
       },
       kDenied},
      {"nor with fields the jobs do not read", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("messages/x").set({{"senderId", u("bob")},
                                         {"type", "system"},
                                         {"roomId", "room"},
                                         {"sender_id", u("alice")}});
       },
       kDenied},
      {"nor of a kind no job reads", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("messages/x").set({{"senderId", u("bob")}, {"type", "text"}});
       },
       kDenied},
      // The social graph.
      {"a member follows another in the edge's one form", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("friends/follow_" + u("alice") + "_" + u("bob"))
             .set(followEdge(u, "alice", "bob"));
       },
       ""},
      {"never in another member's name", "carol",
       [](DocumentStore& s, const U& u) {
         return s.doc("friends/follow_" + u("alice") + "_" + u("bob"))
             .set(followEdge(u, "alice", "bob"));
       },
       kDenied},
      {"nor under another id", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("friends/x").set(followEdge(u, "alice", "bob"));
       },
       kDenied},
      {"nor towards a member who hides the follower", "carol",
       [](DocumentStore& s, const U& u) {
         return s.doc("friends/follow_" + u("carol") + "_" + u("bob"))
             .set(followEdge(u, "carol", "bob"));
       },
       kDenied},
      {"friendships are made by the steps only", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("friends/" + pairOf(u("alice"), u("bob")))
             .set({{"users", Value::array({u("alice"), u("bob")})}, {"friendship_kind", "friend"}});
       },
       kDenied},
      {"an edge is never rewritten", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("friends/follow_" + u("bob") + "_" + u("alice"))
             .update({{"friendship_kind", "friend"}});
       },
       kDenied},
      {"either member of an edge ends it", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("friends/follow_" + u("bob") + "_" + u("alice")).remove();
       },
       ""},
      {"a third member does not", "carol",
       [](DocumentStore& s, const U& u) {
         return s.doc("friends/follow_" + u("bob") + "_" + u("alice")).remove();
       },
       kDenied},
      {"a member reads its own edges", "alice",
       [](DocumentStore& s, const U& u) {
         return readDoc(s, "friends/follow_" + u("bob") + "_" + u("alice"));
       },
       ""},
      {"but no other member's", "carol",
       [](DocumentStore& s, const U& u) {
         return readDoc(s, "friends/follow_" + u("bob") + "_" + u("alice"));
       },
       kDenied},
      {"nor lists another member's edges", "carol",
       [](DocumentStore& s, const U& u) {
         return readQuery(
             s.collection("friends").whereArrayContains(FieldPath("users"), u("alice")));
       },
       kDenied},
      {"an edge that does not exist reads as missing", "carol",
       [](DocumentStore& s, const U& u) {
         return readDoc(s, "friends/" + pairOf(u("carol"), u("alice")));
       },
       ""},
      {"the backend alone keeps a member's friend list", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("friend_lists/" + u("alice")).set({{"uids", Value::array({u("bob")})}});
       },
       kDenied},
      {"and nobody reads one", "bob",
       [](DocumentStore& s, const U& u) { return readDoc(s, "friend_lists/" + u("alice")); },
       kDenied},
      // Who reads an invitation.
      {"its host reads it", "alice",
       [](DocumentStore& s, const U&) { return readDoc(s, "activities/act"); }, ""},
      {"and its participants", "bob",
       [](DocumentStore& s, const U&) { return readDoc(s, "activities/act"); }, ""},
      {"a stranger does not", "carol",
       [](DocumentStore& s, const U&) { return readDoc(s, "activities/act"); }, kDenied},
      {"a stranger reads one open to strangers of a verified host", "alice",
       [](DocumentStore& s, const U&) { return readDoc(s, "activities/open"); }, ""},
      {"but not when the host blocks the stranger", "carol",
       [](DocumentStore& s, const U&) { return readDoc(s, "activities/open"); }, kDenied},
      {"but not of a host who is not verified", "carol",
       [](DocumentStore& s, const U&) { return readDoc(s, "activities/unverified"); }, kDenied},
      {"so a query that would return it is refused", "carol",
       [](DocumentStore& s, const U&) {
         return readQuery(
             s.collection("activities").whereEqualTo(FieldPath("allow_strangers_to_see"), true));
       },
       kDenied},
      {"and one of verified hosts only passes", "alice",
       [](DocumentStore& s, const U& u) {
         return readQuery(s.collection("activities")
                              .whereEqualTo(FieldPath("allow_strangers_to_see"), true)
                              .whereEqualTo(FieldPath("uid"), u("bob")));
       },
       ""},
      {"an invitation that does not exist reads as missing", "carol",
       [](DocumentStore& s, const U&) { return readDoc(s, "activities/none"); }, ""},
      {"the verified mark stays with a verified cover", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("users/" + u("bob"))
             .update({{"photos", Value::array({"https://v/1.jpg", "https://p/2.jpg"})}});
       },
       ""},
      {"and cannot stay with another cover", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("users/" + u("bob")).update({{"photos", Value::array({"https://p/2.jpg"})}});
       },
       kDenied},
      {"which drops it", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("users/" + u("bob"))
             .update({{"photos", Value::array({"https://p/2.jpg"})}, {"is_verified", false}});
       },
       ""},
      {"a member hides an activity from itself", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("blacklists/b1")
             .set({{"uid", u("alice")}, {"kind", "activity"}, {"tid", "act"}});
       },
       ""},
      {"never from another member", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("blacklists/b1")
             .set({{"uid", u("alice")}, {"kind", "activity"}, {"tid", "act"}});
       },
       kDenied},
      // Bought invitation slots: the backend grants them when points are exchanged.
      {"a member reads its own purchases", "alice",
       [](DocumentStore& s, const U& u) {
         return readQuery(s.collection("users/" + u("alice") + "/store_list"));
       },
       ""},
      {"but not another's (only the hidings of the last time online are read by others)", "bob",
       [](DocumentStore& s, const U& u) {
         return readDoc(s, "users/" + u("alice") + "/store_list/s1");
       },
       kDenied},
      {"a member cannot grant itself slots", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("users/" + u("alice") + "/store_list/bought")
             .set({{"uid", u("alice")}, {"type", "invitation"}, {"invitation_count", 50}});
       },
       kDenied},
      {"nor lengthen a purchase", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("users/" + u("alice") + "/store_list/s1")
             .update({{"end_at", "2999-01-01T00:00:00.000Z"}});
       },
       kDenied},
      // Callers.
      {"signed-out visitors write nothing", "guest",
       [](DocumentStore& s, const U&) {
         return s.doc("app_performance_samples/x").set({{"metric", "m"}});
       },
       kDenied},
      {"but read public documents", "guest",
       [](DocumentStore& s, const U& u) { return readDoc(s, "users/" + u("alice")); }, ""},
      {"a token that proves nobody is refused", "forger",
       [](DocumentStore& s, const U& u) { return readDoc(s, "users/" + u("alice")); },
       "unauthenticated"},
      {"a collection without a rule is closed", "alice",
       [](DocumentStore& s, const U&) {
         return s.doc("unknown/x").set({{"a", 1}});
       },
       kDenied},
      {"a member keeps its dock widgets on its own member document", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("users/" + u("alice"))
             .set({{"nav_explore_installed", false}, {"nav_stays_installed", true}},
                  SetOptions::merged());
       },
       ""},
      // Share names and the link index are the server's.
      {"the host cannot choose its activity's share name", "alice",
       [](DocumentStore& s, const U&) {
         return s.doc("activities/act").update({{"share_slug", "mine"}});
       },
       kDenied},
      {"nor give one to the public copy", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("activities_web/act").set({{"uid", u("alice")}, {"share_slug", "mine"}});
       },
       kDenied},
      {"a public copy without one passes", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("activities_web/act").set({{"uid", u("alice")}, {"name", "Climbing"}});
       },
       ""},
      // The public copy holds the public fields only.
      {"the public copy carries no participant ids", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("activities_web/act")
             .set({{"uid", u("alice")}, {"participants", Value::array({u("alice"), u("bob")})}});
       },
       kDenied},
      {"nor the audience's groups", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("activities_web/act")
             .set({{"uid", u("alice")}, {"groups", Value::array({"g1"})}});
       },
       kDenied},
      {"the host's public keys pass", "alice",
       [](DocumentStore& s, const U& u) {
         return s.doc("activities_web/act")
             .set({{"uid", u("alice")}, {"username", "Alice"}, {"avatars", Value::array({""})}});
       },
       ""},
      {"nobody else writes it", "bob",
       [](DocumentStore& s, const U& u) {
         return s.doc("activities_web/act").set({{"uid", u("bob")}, {"name", "Climbing"}});
       },
       kDenied},
      {"share-name reservations are not read by clients", "alice",
       [](DocumentStore& s, const U&) { return readDoc(s, "activity_share_slugs/climbing"); },
       kDenied},
      {"nor written", "alice",
       [](DocumentStore& s, const U&) {
         return s.doc("activity_share_slugs/climbing").set({{"activity_id", "act"}});
       },
       kDenied},
      {"clients never write the link index", "alice",
       [](DocumentStore& s, const U&) {
         return s.doc("growth_share_links/x").set({{"url", "https://x"}, {"source_label", "x"}});
       },
       kDenied},
      {"nor read it", "bob",
       [](DocumentStore& s, const U&) { return readDoc(s, "growth_share_links/x"); }, kDenied},
  };
  for (const Case& c : cases) {
    seed();  // every case on the same documents
    const auto u = [this](const char* name) { return uid.value(QString::fromLatin1(name)); };
    EXPECT_EQ(errorOf(c.act(as(QString::fromLatin1(c.who)), u)).toStdString(), c.expected)
        << c.rule;
  }
}

TEST_P(AccessRulesTest, ARefusedBatchWritesNothing) {
  auto batch = as("alice").batch();
  batch.update(as("alice").doc("activities/act"), {{"name", "Renamed"}});
  batch.update(as("alice").doc("users/" + uid["bob"]), {{"about", "hacked"}});
  EXPECT_EQ(errorOf(batch.commit()), kDenied);
  EXPECT_EQ(run(store.doc("activities/act").get()).get("name")->toString(), "Climbing");
  EXPECT_FALSE(run(store.doc("users/" + uid["bob"]).get()).get("about"));
}

TEST_P(AccessRulesTest, ALiveQueryIsRefusedByItsFiltersEvenWhileNothingHiddenMatchesIt) {
  QString error;
  int deliveries = 0;
  // Only alice's request matches: still the filters allow others' notifications.
  run(store.doc("notifications/other").update({{"accepted", true}}));
  auto subscription = as("alice")
                          .collection("notifications")
                          .where("accepted", FilterOp::Equal, false)
                          .snapshots([&](const QuerySnapshot&) { ++deliveries; },
                                     [&](const Error& e) { error = e.code(); });
  ASSERT_TRUE(waitFor([&] { return !error.isEmpty(); }));
  EXPECT_EQ(error, kDenied);
  EXPECT_EQ(deliveries, 0);
}

TEST_P(AccessRulesTest, ALiveQueryEndsOnceTheDocumentsItsRuleReadsNoLongerAllowIt) {
  QString error;
  QStringList delivered;
  auto subscription =
      as("bob")
          .collection("rooms/room/messages")
          .snapshots([&](const QuerySnapshot& snapshot) { delivered = ids(snapshot); },
                     [&](const Error& e) { error = e.code(); });
  ASSERT_TRUE(waitFor([&] { return delivered.contains("m1"); }));
  run(store.doc("rooms/room").update({{"participants", Value::array({uid["alice"]})}}));
  run(store.doc("rooms/room/messages/m9").set({{"sender_id", uid["alice"]}, {"content", "bye"}}));
  ASSERT_TRUE(waitFor([&] { return !error.isEmpty(); }));
  EXPECT_EQ(error, kDenied);
  EXPECT_FALSE(delivered.contains("m9"));
}

// ---- queries are judged by their filters, not by what they find ----

// The answer to a query or a count: "allowed", or its error's code and message.
QString answerOf(QCoro::Task<> task) {
  try {
    mrv::test::await(std::move(task));
    return QStringLiteral("allowed");
  } catch (const Error& e) {
    return e.code() + QStringLiteral(": ") + e.message();
  }
}
QCoro::Task<> countOf(Query q) {
  co_await q.count();
}

class QueryJudgementTest : public AccessRulesTest {
 protected:
  void SetUp() override {
    AccessRulesTest::SetUp();
    const QString a = uid["alice"], b = uid["bob"];
    auto batch = store.batch();
    // Alice and Bob are friends; Carol is a stranger to both.
    batch.set(store.doc("friend_lists/" + a), {{"uids", Value::array({b})}});
    batch.set(store.doc("friend_lists/" + b), {{"uids", Value::array({a})}});
    run(batch.commit());
    hideSecret(true);
  }
  // Alice's invitation for her friends only: its address is no stranger's business.
  void hideSecret(bool stored) {
    if (!stored) {
      run(store.doc("activities/secret").remove());
      return;
    }
    run(store.doc("activities/secret")
            .set({{"uid", uid["alice"]},
                  {"name", "Secret dinner 🍜"},
                  {"state", "scheduled"},
                  {"groups", Value::array({"all"})},
                  {"address", "42 Harbour Road, 港区"}}));
  }
};

TEST_P(QueryJudgementTest, NarrowingAQueryOnAHiddenInvitationTellsAStrangerNothing) {
  // A stranger pins the invitation with one filter and halves the range of its address with
  // another; whatever the range, the answer is the same refusal, as for an invitation that is
  // not there at all.
  const QStringList probes = {"",  "1",   "4",    "42 Harbour Road",        "42 Harbour Road, 港区",
                              "5", "zzz", "مرسى", "42 Harbour Road, 港区 🍜"};
  const QList<std::pair<const char*, std::function<Query(Query)>>> pins = {
      {"by id", [](Query q) { return q.whereEqualTo(FieldPath::documentId(), "secret"); }},
      {"by a missing id", [](Query q) { return q.whereEqualTo(FieldPath::documentId(), "none"); }},
      {"by host", [this](Query q) { return q.whereEqualTo("uid", uid["alice"]); }},
      {"by name", [](Query q) { return q.whereEqualTo("name", "Secret dinner 🍜"); }},
  };
  QSet<QString> answers;
  for (const auto& [how, pin] : pins) {
    for (const QString& from : probes) {
      const Query probe =
          pin(as("carol").collection("activities")).whereGreaterThanOrEqualTo("address", from);
      const QString answer = answerOf(readQuery(probe));
      EXPECT_TRUE(answer.startsWith(kDenied)) << how << " from " << from.toStdString();
      answers.insert(answer);
    }
  }
  EXPECT_EQ(answers.size(), 1) << answers.values().join("\n").toStdString();
}

TEST_P(QueryJudgementTest, ACountOfNamesTellsNothingOfWhichExist) {
  QSet<QString> answers;
  for (bool stored : {true, false}) {
    hideSecret(stored);
    for (const char* name : {"Secret dinner 🍜", "No such dinner"}) {
      answers.insert(
          answerOf(countOf(as("carol").collection("activities").whereEqualTo("name", name))));
    }
  }
  ASSERT_EQ(answers.size(), 1);
  EXPECT_TRUE(answers.values().first().startsWith(kDenied))
      << answers.values().first().toStdString();
  // The host counts its own.
  EXPECT_EQ(answerOf(countOf(as("alice")
                                 .collection("activities")
                                 .whereEqualTo("uid", uid["alice"])
                                 .whereEqualTo("name", "Secret dinner 🍜"))),
            "allowed");
}

TEST_P(QueryJudgementTest, EachQueryIsAllowedOnlyWhenItsFiltersKeepToReadableDocuments) {
  struct QueryCase {
    const char* what;
    const char* who;
    std::function<Query(DocumentStore&, const std::function<QString(const char*)>&)> query;
    bool allowed;
  };
  using U = std::function<QString(const char*)>;
  const QList<QueryCase> cases = {
      // Invitations: their audience is named by the filters.
      {"a stranger lists a verified host's invitations open to strangers", "alice",
       [](DocumentStore& s, const U& u) {
         return s.collection("activities")
             .whereEqualTo("uid", u("bob"))
             .whereEqualTo("allow_strangers_to_see", true);
       },
       true},
      {"but not every invitation open to strangers", "carol",
       [](DocumentStore& s, const U&) {
         return s.collection("activities").whereEqualTo("allow_strangers_to_see", true);
       },
       false},
      {"nor those of a host who is not verified among them", "carol",
       [](DocumentStore& s, const U& u) {
         return s.collection("activities")
             .whereIn("uid", ArrayValue{u("bob"), u("alice")})
             .whereEqualTo("allow_strangers_to_see", true);
       },
       false},
      {"nor, signed out, any", "guest",
       [](DocumentStore& s, const U& u) {
         return s.collection("activities")
             .whereEqualTo("uid", u("bob"))
             .whereEqualTo("allow_strangers_to_see", true);
       },
       false},
      {"a friend lists the host's invitations for all friends", "bob",
       [](DocumentStore& s, const U& u) {
         return s.collection("activities")
             .whereEqualTo("uid", u("alice"))
             .whereArrayContains("groups", "all");
       },
       true},
      {"and those naming a group that holds it", "bob",
       [](DocumentStore& s, const U& u) {
         return s.collection("activities")
             .whereIn("uid", ArrayValue{u("alice"), u("bob")})
             .whereArrayContainsAny("groups", ArrayValue{"all", "g1"});
       },
       true},
      {"but not a host's invitations whatever their audience", "bob",
       [](DocumentStore& s, const U& u) {
         return s.collection("activities").whereEqualTo("uid", u("alice"));
       },
       false},
      {"a stranger does not list a host's friends' invitations", "carol",
       [](DocumentStore& s, const U& u) {
         return s.collection("activities")
             .whereEqualTo("uid", u("alice"))
             .whereArrayContains("groups", "all");
       },
       false},
      {"a host lists its own", "alice",
       [](DocumentStore& s, const U& u) {
         return s.collection("activities")
             .whereEqualTo("uid", u("alice"))
             .whereIn("state", ArrayValue{"scheduled", "incomplete"});
       },
       true},
      {"a participant lists those it takes part in", "bob",
       [](DocumentStore& s, const U& u) {
         return s.collection("activities").whereArrayContains("participants", u("bob"));
       },
       true},
      // Notifications, rooms, messages.
      {"a member lists the notifications it sent", "bob",
       [](DocumentStore& s, const U& u) {
         return s.collection("notifications").whereEqualTo("sender_uid", u("bob"));
       },
       true},
      {"not those of another's inbox", "bob",
       [](DocumentStore& s, const U& u) {
         return s.collection("notifications").whereEqualTo("receiver_uid", u("alice"));
       },
       false},
      {"a member lists its rooms", "bob",
       [](DocumentStore& s, const U& u) {
         return s.collection("rooms")
             .whereArrayContains("participants", u("bob"))
             .where("last_message_id", {.isNull = false});
       },
       true},
      {"and finds a direct chat by its two members", "carol",
       [](DocumentStore& s, const U& u) {
         return s.collection("rooms")
             .where("activity_id", {.isNull = true})
             .whereEqualTo("participants", Value::array({u("carol"), u("alice")}));
       },
       true},
      {"not the rooms of another owner", "carol",
       [](DocumentStore& s, const U& u) {
         return s.collection("rooms").whereEqualTo("owner_id", u("alice"));
       },
       false},
      {"a venue's chats are open to members", "carol",
       [](DocumentStore& s, const U&) {
         return s.collection("rooms").whereEqualTo("presence_id", "p1");
       },
       true},
      {"a room's members read a page of its messages", "bob",
       [](DocumentStore& s, const U&) {
         return s.collection("rooms/room/messages")
             .whereGreaterThanOrEqualTo("content", "a")
             .limit(20);
       },
       true},
      {"an outsider does not", "carol",
       [](DocumentStore& s, const U&) {
         return s.collection("rooms/room/messages").whereEqualTo("sender_id", "x");
       },
       false},
      {"a venue chat's members list the web guests waiting for it", "alice",
       [](DocumentStore& s, const U&) {
         return s.collection("presence_web_guest_joins").whereEqualTo("presence_id", "v2");
       },
       true},
      {"others do not", "carol",
       [](DocumentStore& s, const U&) {
         return s.collection("presence_web_guest_joins").whereEqualTo("presence_id", "v2");
       },
       false},
      {"an activity's host lists its web guests", "alice",
       [](DocumentStore& s, const U&) {
         return s.collection("activity_web_guest_rsvps").whereEqualTo("activity_id", "act");
       },
       true},
      {"a stranger does not", "carol",
       [](DocumentStore& s, const U&) {
         return s.collection("activity_web_guest_rsvps").whereEqualTo("activity_id", "act");
       },
       false},
      // A member's own lists.
      {"a member lists its edges", "bob",
       [](DocumentStore& s, const U& u) {
         return s.collection("friends").whereArrayContains("users", u("bob"));
       },
       true},
      {"its groups", "alice",
       [](DocumentStore& s, const U& u) {
         return s.collection("groups").whereEqualTo("uid", u("alice"));
       },
       true},
      {"its places", "alice",
       [](DocumentStore& s, const U& u) {
         return s.collection("virtual_location_history").whereEqualTo("uid", u("alice"));
       },
       true},
      {"not another's places", "carol",
       [](DocumentStore& s, const U& u) {
         return s.collection("virtual_location_history").whereEqualTo("uid", u("alice"));
       },
       false},
      {"its secrets, by id", "carol",
       [](DocumentStore& s, const U& u) {
         return s.collection("secrets").whereEqualTo(FieldPath::documentId(), u("carol"));
       },
       true},
      {"never every member's secrets", "carol",
       [](DocumentStore& s, const U&) { return s.collection("secrets"); }, false},
      {"members are public", "guest",
       [](DocumentStore& s, const U&) {
         return s.collection("users").whereEqualTo("username", "Alice");
       },
       true},
      // Listings: open to strangers, or to the host's friends (follow edges are no friendship).
      {"a stranger lists the stays open to strangers", "carol",
       [](DocumentStore& s, const U&) {
         return s.collection("activities")
             .whereEqualTo("listing_kind", "stay")
             .whereEqualTo("state", "scheduled")
             .whereEqualTo("allow_strangers_to_see", true)
             .limit(100);
       },
       true},
      {"but not every published stay", "carol",
       [](DocumentStore& s, const U&) {
         return s.collection("activities")
             .whereEqualTo("listing_kind", "stay")
             .whereEqualTo("state", "scheduled")
             .limit(100);
       },
       false},
      {"nor invitations open to strangers as if they were listings", "carol",
       [](DocumentStore& s, const U&) {
         return s.collection("activities")
             .whereEqualTo("listing_kind", "Stay")
             .whereEqualTo("allow_strangers_to_see", true);
       },
       false},
      {"nor, signed out, listings open to strangers", "guest",
       [](DocumentStore& s, const U&) {
         return s.collection("activities")
             .whereEqualTo("listing_kind", "flea")
             .whereEqualTo("allow_strangers_to_see", true);
       },
       false},
      {"a friend lists the host's listings open to friends", "bob",
       [](DocumentStore& s, const U& u) {
         return s.collection("activities")
             .whereEqualTo("listing_kind", "flea")
             .whereEqualTo("allow_groups_friend_to_see", true)
             .whereIn("uid", ArrayValue{u("alice")});
       },
       true},
      {"a stranger does not list them", "carol",
       [](DocumentStore& s, const U& u) {
         return s.collection("activities")
             .whereEqualTo("listing_kind", "flea")
             .whereEqualTo("allow_groups_friend_to_see", true)
             .whereIn("uid", ArrayValue{u("alice")});
       },
       false},
      {"nor a friend when the batch names a stranger to it", "bob",
       [](DocumentStore& s, const U& u) {
         return s.collection("activities")
             .whereEqualTo("listing_kind", "stay")
             .whereEqualTo("allow_groups_friend_to_see", true)
             .whereIn("uid", ArrayValue{u("alice"), u("carol")});
       },
       false},
  };
  const auto u = [this](const char* name) { return uid.value(QString::fromLatin1(name)); };
  // The same answers with the hidden invitation stored or not, and with more documents hidden
  // from everyone but their owners.
  for (int state = 0; state < 2; ++state) {
    if (state == 1) {
      hideSecret(false);
      auto batch = store.batch();
      batch.set(store.doc("notifications/n9"),
                {{"type", "notice"}, {"sender_uid", uid["carol"]}, {"receiver_uid", uid["alice"]}});
      batch.set(store.doc("rooms/private"),
                {{"owner_id", uid["alice"]}, {"participants", Value::array({uid["alice"]})}});
      batch.set(store.doc("secrets/" + uid["bob"]), {{"android_notification_token", "t-b"}});
      run(batch.commit());
    }
    for (const QueryCase& c : cases) {
      const Query q = c.query(as(QString::fromLatin1(c.who)), u);
      const QString read = answerOf(readQuery(q));
      const QString counted = answerOf(countOf(q));
      EXPECT_EQ(read, counted) << c.what;
      if (c.allowed) {
        EXPECT_EQ(read, "allowed") << c.what << " (state " << state << ")";
      } else {
        EXPECT_TRUE(read.startsWith(kDenied))
            << c.what << " (state " << state << "): " << read.toStdString();
      }
    }
  }
}

TEST_P(QueryJudgementTest, AQueryIsJudgedAgainOnWhatEachWriteLeft) {
  // One connection asks the same question again and again, as a feed does page after page; what
  // its rules read (whose friend Carol is, whom she hides) changes in between, by the backend's
  // writes and by her own.
  const QString a = uid["alice"], b = uid["bob"], c = uid["carol"];
  run(store.doc("activities/fof")
          .set({{"uid", a},
                {"name", "Picnic 🧺 نزهة"},
                {"state", "scheduled"},
                {"allow_groups_friend_to_see", true},
                {"groups", Value::array({"all"})}}));
  const Query friendsOfFriends = as("carol")
                                     .collection("activities")
                                     .whereEqualTo("uid", a)
                                     .whereEqualTo("allow_groups_friend_to_see", true)
                                     .whereArrayContains("groups", "all");
  const auto befriendBobAndCarol = [&](bool friends) {
    auto batch = store.batch();
    batch.set(store.doc("friend_lists/" + b),
              {{"uids", friends ? Value::array({a, c}) : Value::array({a})}});
    batch.set(store.doc("friend_lists/" + c),
              {{"uids", friends ? Value::array({b}) : ArrayValue{}}});
    run(batch.commit());
  };
  const auto answer = [&] {
    const QString read = answerOf(readQuery(friendsOfFriends));
    return read.startsWith(kDenied) ? std::string(kDenied) : read.toStdString();
  };
  EXPECT_EQ(answer(), kDenied) << "a stranger to Alice's friends";
  befriendBobAndCarol(true);
  EXPECT_EQ(answer(), "allowed") << "Bob's friend";
  befriendBobAndCarol(false);
  EXPECT_EQ(answer(), kDenied) << "no longer Bob's friend";
  befriendBobAndCarol(true);
  EXPECT_EQ(answer(), "allowed") << "Bob's friend again";
  run(as("carol")
          .doc("users/" + c)
          .set({{"uid", c}, {"hidden_from_search_uids", Value::array({a})}}));
  EXPECT_EQ(answer(), kDenied) << "hiding from Alice";
}

TEST_P(QueryJudgementTest, ReadingAnEdgeOfTwoOthersTellsNothingOfWhetherItExists) {
  const QString edge = "friends/" + pairOf(uid["alice"], uid["bob"]);
  const QString follow = "friends/follow_" + uid["bob"] + "_" + uid["alice"];
  for (const QString& path : {edge, follow}) {
    QSet<QString> answers;
    for (bool stored : {false, true}) {
      if (stored) {
        run(store.doc(path).set({{"users", Value::array({uid["alice"], uid["bob"]})}}));
      } else {
        run(store.doc(path).remove());
      }
      answers.insert(answerOf(readDoc(as("carol"), path)));
    }
    ASSERT_EQ(answers.size(), 1) << path.toStdString();
    EXPECT_TRUE(answers.values().first().startsWith(kDenied)) << path.toStdString();
  }
  // Its own edges, stored or not, a member reads.
  run(store.doc(edge).remove());
  EXPECT_EQ(answerOf(readDoc(as("alice"), edge)), "allowed");
  EXPECT_EQ(answerOf(readDoc(as("alice"), follow)), "allowed");
}

TEST_P(AccessRulesTest, PublishingCountsTheHostsPublishedActivities) {
  const MapValue ready = {
      {"uid", uid["alice"]},
      {"state", "scheduled"},
      {"started_at", Timestamp::fromMicros(clock().nowMicros() + 3'600'000'000)},
      {"duration", 3600},
      {"address", "Pier 4"},
      {"groups", Value::array({"all"})}};
  // With "act" already published, eight more make nine.
  auto batch = store.batch();
  for (int i = 0; i < 8; ++i) batch.set(store.doc(QStringLiteral("activities/p%1").arg(i)), ready);
  run(batch.commit());
  EXPECT_EQ(errorOf(as("alice").doc("activities/draft").set(ready)), "");  // the tenth
  EXPECT_EQ(errorOf(as("alice").doc("activities/eleventh").set(ready)), kDenied);
  MapValue past = ready;
  past.insert("started_at", Timestamp::fromMicros(clock().nowMicros()));
  run(store.doc("activities/p0").update({{"state", "notScheduled"}}));
  EXPECT_EQ(errorOf(as("alice").doc("activities/eleventh").set(past)), kDenied);  // starts now
}

TEST_P(AccessRulesTest, PublishingHonoursTheSlotsTheHostBought) {
  const auto iso = [](qint64 micros) { return DateTime::fromMicros(micros, true).toIsoString(); };
  const qint64 now = clock().nowMicros();
  constexpr qint64 kDay = 86'400'000'000;
  const MapValue ready = {{"uid", uid["alice"]},
                          {"state", "scheduled"},
                          {"started_at", Timestamp::fromMicros(now + 3'600'000'000)},
                          {"duration", 3600},
                          {"address", "Pier 4"},
                          {"groups", Value::array({"all"})}};
  auto batch = store.batch();  // with "act", ten published
  for (int i = 0; i < 9; ++i) batch.set(store.doc(QStringLiteral("activities/p%1").arg(i)), ready);
  // Two more slots until tomorrow; three that ended yesterday; one without an end.
  const QString purchases = "users/" + uid["alice"] + "/store_list/";
  batch.set(store.doc(purchases + "b1"),
            {{"type", "invitation"}, {"invitation_count", 2}, {"end_at", iso(now + kDay)}});
  batch.set(store.doc(purchases + "b2"),
            {{"type", "invitation"}, {"invitation_count", 3}, {"end_at", iso(now - kDay)}});
  batch.set(store.doc(purchases + "b3"), {{"type", "hideOnlineTime"}, {"end_at", iso(now + kDay)}});
  run(batch.commit());
  EXPECT_EQ(errorOf(as("alice").doc("activities/draft").set(ready)), "");  // the eleventh
  EXPECT_EQ(errorOf(as("alice").doc("activities/twelfth").set(ready)), "");
  EXPECT_EQ(errorOf(as("alice").doc("activities/thirteenth").set(ready)), kDenied);
}

// A caller whose token is not at hand at once (it is being refreshed).
class SlowIdentity final : public platform::CallerIdentity {
 public:
  explicit SlowIdentity(platform::Caller caller) : m_caller(std::move(caller)) {}
  QCoro::Task<platform::Caller> currentCaller() override {
    if (m_first) {
      m_first = false;
      co_await m_ready;
    }
    co_return platform::Caller(m_caller);
  }
  Completer<> m_ready;

 private:
  platform::Caller m_caller;
  bool m_first = true;
};

TEST_P(AccessRulesTest, WritesKeepTheirOrderWhileTheTokenIsFetched) {
  Accounts accounts(location, {.hashCost = PasswordHashCost::Minimal});
  const auto session = accounts.signIn(
      platform::auth::AuthCredential::emailPassword("alice@example.org", "secret-1"),
      clock().nowMicros());
  auto identity = std::make_shared<SlowIdentity>(platform::Caller{
      session.user.uid, accounts.getIdToken(session.token, clock().nowMicros()).token});
  const auto slowStore = connectAs(identity);
  DocumentStore& slow = *slowStore;
  const auto path = "users/" + uid["alice"];
  auto first = slow.doc(path).update({{"about", "first"}});
  auto second = slow.doc(path).update({{"about", "second"}});
  identity->m_ready.complete();
  run(std::move(first));
  run(std::move(second));
  EXPECT_EQ(run(store.doc(path).get()).get("about")->toString(), "second");
}

TEST(AccessRulesFileTest, AMalformedRuleIsRefusedAtLoad) {
  for (const char* json : {
           R"j({"rules": [{"match": "a/{id}", "read": "doc.x =="}]})j",
           R"j({"rules": [{"match": "a/{id}", "read": "check(noSuchCheck)"}]})j",
           R"j({"rules": [{"match": "a/{id}", "write": "caller === 1"}]})j",
       }) {
    EXPECT_THROW(AccessRules(QByteArray(json)), Error) << json;
  }
}

// ---- what a member reads of another member ----

// Alice keeps her document with a public face and what only she sees; Bob hides from Carol (the
// seeded graph), so those two read each other as missing.
class MemberPrivacyTest : public AccessRulesTest {
 protected:
  void SetUp() override {
    AccessRulesTest::SetUp();
    run(store.doc("users/" + uid["alice"])
            .set({{"uid", uid["alice"]},
                  {"username", "Alice 🌸"},
                  {"onlined_at", Timestamp{100, 0}},
                  {"reward_points", 5},
                  {"hidden_from_search_uids", Value::array({"someone"})},
                  {"telegram_username", "@alice"},
                  {"viewed_activities", Value::array({"act"})},
                  {"location_coordinates", Value::array({1.5, 2.5})}}));
    run(store.doc("users/" + uid["carol"]).set({{"uid", uid["carol"]}, {"username", "Carol"}}));
  }
  // A hide-online entry of Alice's ending this far from now; nothing: without an end.
  void hideOnline(const QString& id, std::optional<qint64> endFromNowMicros) {
    const Value end =
        endFromNowMicros
            ? Value(
                  DateTime::fromMicros(clock().nowMicros() + *endFromNowMicros, true).toIsoString())
            : Value();
    run(store.doc("users/" + uid["alice"] + "/store_list/" + id)
            .set({{"type", "hideOnlineTime"}, {"end_at", end}}));
  }
  static QStringList keysOf(const MapValue& data) {
    QStringList keys = data.keys();
    keys.sort();
    return keys;
  }
  // What the member gets of a member document by a read, a query and a live listener: the three
  // must agree. Empty when the document reads as missing.
  QStringList seenBy(const QString& who, const QString& member) {
    const DocumentSnapshot read = run(as(who).doc("users/" + member).get());
    const QuerySnapshot found = run(
        as(who).collection("users").where(FieldPath::documentId(), FilterOp::Equal, member).get());
    std::optional<DocumentSnapshot> live;
    Subscription listener =
        as(who).doc("users/" + member).snapshots([&](const DocumentSnapshot& s) { live = s; });
    EXPECT_TRUE(waitFor([&] { return live.has_value(); }));
    const QStringList byRead = read.exists() ? keysOf(read.data()) : QStringList();
    EXPECT_EQ(found.isEmpty() ? QStringList() : keysOf(found.docs().first().data()), byRead);
    EXPECT_EQ(live && live->exists() ? keysOf(live->data()) : QStringList(), byRead);
    return byRead;
  }
};

// What a member bought is theirs alone; only the hidings are read by others (to hide the time).
TEST_P(MemberPrivacyTest, OthersReadOnlyTheHidingsOfAMembersStoreList) {
  const QString list = "users/" + uid["alice"] + "/store_list";
  run(store.doc(list + "/buy").set({{"type", "invitation"}, {"invitation_count", 2}}));
  hideOnline("hide", 86'400'000'000);
  EXPECT_EQ(errorOf(as("carol").doc(list + "/hide").get()), "");
  EXPECT_EQ(errorOf(as("carol").doc(list + "/buy").get()), kDenied);
  EXPECT_EQ(errorOf(as("carol").collection(list).whereEqualTo("type", "hideOnlineTime").get()), "");
  EXPECT_EQ(errorOf(as("carol").collection(list).get()), kDenied);
  EXPECT_EQ(errorOf(as("alice").collection(list).get()), "");
  EXPECT_EQ(errorOf(as("alice").doc(list + "/buy").get()), "");
}

TEST_P(MemberPrivacyTest, OthersGetTheLastOnlineTimeOnlyWhileNoHidingRuns) {
  constexpr qint64 kDay = 86'400'000'000;
  const QStringList shown = {"onlined_at", "uid", "username"};
  const QStringList hidden = {"uid", "username"};
  const QStringList own = {"hidden_from_search_uids",
                           "location_coordinates",
                           "onlined_at",
                           "reward_points",
                           "telegram_username",
                           "uid",
                           "username",
                           "viewed_activities"};
  struct HidingCase {
    const char* name;
    QList<std::optional<qint64>> ends;  // from now
    QStringList seenByOthers;
  };
  const QList<HidingCase> cases = {
      {"no hiding", {}, shown},
      {"a hiding that ended yesterday", {-kDay}, shown},
      {"a hiding that ends tomorrow", {kDay}, hidden},
      {"a hiding without an end", {std::nullopt}, hidden},
      {"an ended and a running hiding", {-kDay, kDay}, hidden},
  };
  for (const HidingCase& c : cases) {
    for (int i = 0; i < 3; ++i)
      run(store.doc(QStringLiteral("users/%1/store_list/h%2").arg(uid["alice"]).arg(i)).remove());
    for (int i = 0; i < c.ends.size(); ++i) hideOnline(QStringLiteral("h%1").arg(i), c.ends[i]);
    EXPECT_EQ(seenBy("bob", uid["alice"]), c.seenByOthers) << c.name << ": a stranger";
    EXPECT_EQ(seenBy("guest", uid["alice"]), c.seenByOthers) << c.name << ": a visitor";
    EXPECT_EQ(seenBy("alice", uid["alice"]), own) << c.name << ": herself";
  }
}

TEST_P(MemberPrivacyTest, MembersWhoBlockEachOtherReadEachOtherAsMissing) {
  const QString bob = uid["bob"], carol = uid["carol"];
  EXPECT_TRUE(seenBy("carol", bob).isEmpty()) << "blocked by Bob";
  EXPECT_TRUE(seenBy("bob", carol).isEmpty()) << "blocking Carol";
  EXPECT_TRUE(seenBy("alice", bob).contains("username")) << "anyone else";
  EXPECT_TRUE(seenBy("guest", bob).contains("username"));
  // A search finds Bob for others only.
  const auto byName = [&](const char* who) {
    return ids(run(as(who).collection("users").whereEqualTo("username", "Bob").get()));
  };
  EXPECT_EQ(byName("alice"), QStringList{bob});
  EXPECT_TRUE(byName("carol").isEmpty());
  EXPECT_EQ(run(as("carol").collection("users").whereEqualTo("username", "Bob").count()), 0)
      << "nor does a count tell of him";
  // A page holds as many as asked of those the reader gets, so a short page is still the end.
  const auto firstTwo = [&](const char* who) {
    return ids(run(as(who).collection("users").orderBy("username").limit(2).get()));
  };
  EXPECT_EQ(firstTwo("alice"), (QStringList{uid["alice"], bob}));
  EXPECT_EQ(firstTwo("carol"), (QStringList{uid["alice"], carol}));

  // Carol's open profile of Bob follows his choice both ways.
  QList<bool> exists;
  Subscription listener = as("carol").doc("users/" + bob).snapshots([&](const DocumentSnapshot& s) {
    exists.append(s.exists());
  });
  ASSERT_TRUE(waitFor([&] { return exists.size() == 1; }));
  run(store.doc("users/" + bob).update({{"hidden_from_search_uids", Value::array({})}}));
  ASSERT_TRUE(waitFor([&] { return exists.size() == 2; }));
  run(store.doc("users/" + bob).update({{"hidden_from_search_uids", Value::array({carol})}}));
  ASSERT_TRUE(waitFor([&] { return exists.size() == 3; }));
  EXPECT_EQ(exists, (QList<bool>{false, true, false}));
}

TEST_P(MemberPrivacyTest, AQueryOnAFieldKeptFromOthersIsRefused) {
  struct QueryCase {
    const char* name;
    const char* who;
    std::function<Query(const CollectionReference&)> query;
    bool allowed;
  };
  const QList<QueryCase> cases = {
      {"a range of last-online times", "bob",
       [](const CollectionReference& users) {
         return users.whereGreaterThanOrEqualTo("onlined_at", Timestamp{50, 0});
       },
       false},
      {"an order by last-online time", "bob",
       [](const CollectionReference& users) { return users.orderBy("onlined_at").limit(1); },
       false},
      {"whom a member hides from", "guest",
       [&](const CollectionReference& users) {
         return users.whereArrayContains("hidden_from_search_uids", uid["carol"]);
       },
       false},
      {"the owner's own, alike: the filter tells what the rule keeps", "alice",
       [](const CollectionReference& users) { return users.orderBy("onlined_at").limit(1); },
       false},
      {"a public field", "bob",
       [](const CollectionReference& users) { return users.whereEqualTo("username", "Alice 🌸"); },
       true},
  };
  for (const QueryCase& c : cases) {
    const QString answer = answerOf(readQuery(c.query(as(c.who).collection("users"))));
    if (c.allowed) {
      EXPECT_EQ(answer, "allowed") << c.name;
    } else {
      EXPECT_TRUE(answer.startsWith(kDenied)) << c.name << ": " << answer.toStdString();
    }
  }
}

MAROVINE_BOTH_ADAPTERS(AccessRulesTest);
MAROVINE_BOTH_ADAPTERS(QueryJudgementTest);
MAROVINE_BOTH_ADAPTERS(MemberPrivacyTest);

}  // namespace
}  // namespace mrv::backend::test
