/*
 * Exercises the backend's participation steps (accepting a join request, joining, leaving,
 * removing a member or a web guest) against a store on a real backend file. A test changes a few
 * seeded documents, calls a step by name as a chosen member, then reads the documents back. The
 * call passes through the callable functions to the function host, which takes the caller from a
 * shared identity that the tests switch between calls. An activity and its room each keep a
 * participant list, so many checks look at both. Refusals are compared by error code, by words of
 * the message and by a dump of the stored documents before and after.
 */
#include "backend/steps/participation_steps.h"

#include <optional>

#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/helper_process.h"
#include "backend/store_fixture.h"
#include "engine/fake_clock.h"
#include "platform/caller_identity.h"
#include "platform/functions/callable_functions.h"

namespace mrv::backend::test {
namespace {

using platform::functions::CallableFunctions;

// One published activity with a place left, its room, Ann's pending join request and a web
// guest's sign-up; each test changes what it needs and calls the steps through the function host
// as one member or another.
class ParticipationStepsTest : public StoreTest {
 protected:
  // The steps have to be registered before the first call by name. By the time this body runs, the
  // member initialisers below have already enrolled the members, so the seed can use their uids.
  ParticipationStepsTest() {
    registerParticipationSteps(*host);
    seed();
  }

  // Also called again inside table-driven tests to start each row afresh. That depends on set
  // replacing a whole document: a field that one row added, such as started_at, must not survive
  // into the next. Documents under other paths, such as room messages, are left as they are.
  void seed() {
    // Two participants out of at most three leave exactly one place. Tests fill the activity by
    // lowering the limit to 2, or let one more person in by raising it to 4.
    run(store.doc("activities/a1")
            .set({{"uid", kHost},
                  {"name", "Climbing"},
                  {"participants", QStringList{kHost, kBob}},
                  {"state", "scheduled"},
                  {"max_participants", 3},
                  {"deleted_at", nullptr},
                  {"skip_join_approval", false}}));
    run(store.doc("rooms/r1")
            .set({{"owner_id", kHost},
                  {"activity_id", "a1"},
                  {"participants", QStringList{kHost, kBob}},
                  {"intent", "chat"}}));
    // The null reacted_at is what marks the request as unanswered; the steps refuse a request
    // where it holds a time.
    run(store.doc("notifications/n1")
            .set({{"type", "joinRequest"},
                  {"receiver_uid", kHost},
                  {"sender_uid", kAnn},
                  {"message", "Can I join?"},
                  {"activity_id", "a1"},
                  {"participant_count", 1},
                  {"accepted", false},
                  {"reacted_at", nullptr},
                  {"guest_photo_url", nullptr}}));
    run(store.doc("activity_web_guest_rsvps/g1")
            .set({{"activity_id", "a1"}, {"guest_name", "Gus"}, {"link_secret", "hash"}}));
  }

  // A member with an account of the backend, whose ID token proves its uid to the steps.
  QString enrol(const QString& name) {
    const platform::Caller caller = enrolMember(workspace.backendFile(), name);
    // Kept under the uid so that call() can turn a plain uid back into the full caller, proof of
    // identity included.
    callers.insert(caller.uid, caller);
    return caller.uid;
  }

  // The error code of the call, "" when it succeeds; its message is kept in `refusal`. An empty
  // uid calls signed out.
  std::string call(const QString& uid, const char* step, const QVariantMap& payload) {
    // The identity object is the one the callable functions already hold, so setting it here
    // changes who the next call comes from. A uid that was never enrolled yields a default caller
    // and so acts as signed out too.
    identity->set(uid.isEmpty() ? platform::Caller{} : callers.value(uid));
    // Cleared first, so that after a successful call the message of an earlier refusal can't be
    // mistaken for a new one.
    refusal.clear();
    try {
      // Waits for the step to finish, so its writes can be read as soon as call() returns. Only
      // the platform's Error is turned into a code; another exception escapes and fails the test.
      run(functions.call(QLatin1String(step), payload));
    } catch (const Error& e) {
      refusal = e.message();
      return e.code().toStdString();
    }
    return {};
  }

  MapValue data(const QString& path) { return run(store.doc(path).get()).data(); }
  QStringList participants(const QString& path) {
    QStringList out;
    const Value stored = data(path).value("participants");  // outlives the loop over its items
    for (const Value& v : stored.toArray()) out.append(v.toString());
    return out;
  }
  // Every document of the collections the steps write, for "nothing changed".
  QStringList everything() {
    // The collections are listed by hand: a step that starts writing to another one needs it added
    // here, or the "nothing changed" checks won't notice.
    QStringList out;
    for (const char* collection :
         {"activities", "rooms", "notifications", "activity_web_guest_rsvps"}) {
      const QuerySnapshot all = run(store.collection(collection).get());
      // The path goes in beside the fields, so a document that was created, removed or moved
      // changes the result as surely as one that was edited.
      for (const auto& doc : all.docs())
        out.append(doc.path() + " " + Value(doc.data()).debugString());
    }
    return out;
  }

  QString refusal;
  // Declared before the override that refers to it, so it is also destroyed after it.
  FakeClock fakeClock;
  ClockOverride clockOverride{fakeClock};
  // Must stay above the uid constants: their initialisers run in declaration order, and enrol()
  // inserts into this hash.
  QHash<QString, platform::Caller> callers;
  const QString kHost = enrol("host");
  const QString kAnn = enrol("ann");  // asks to join
  const QString kBob = enrol("bob");  // takes part already
  const QString kEve = enrol("eve");  // a stranger to the activity
  const QString kDan = enrol("dan");  // another stranger
  // Shared with the callable functions below, which is why call() can switch members without
  // building a new host.
  std::shared_ptr<platform::FixedCallerIdentity> identity =
      std::make_shared<platform::FixedCallerIdentity>();
  // The participation steps send no pushes.
  std::shared_ptr<FunctionHost> host = std::make_shared<FunctionHost>(
      store, nullptr, std::make_shared<EmbeddedAuth>(workspace.backendFile()));
  // Comes last because it is built from both the host and the identity.
  CallableFunctions functions{host, identity};
};

const QVariantMap kRequest{{"nid", "n1"}};
const QVariantMap kActivity{{"activity_id", "a1"}};

TEST_F(ParticipationStepsTest, TheHostAcceptsARequestIntoTheActivityAndItsRoom) {
  // Moves the time away from the moment of seeding, so the stamp checked below can only come from
  // the accept. Comparing it exactly needs a clock that stands still between the call and the
  // check.
  fakeClock.advance(std::chrono::minutes(5));
  ASSERT_EQ(call(kHost, "actionAcceptJoinRequest", kRequest), "");
  const MapValue request = data("notifications/n1");
  EXPECT_EQ(request.value("accepted"), Value(true));
  EXPECT_EQ(request.value("reacted_at").toTimestamp().toMicros(), fakeClock.nowMicros());
  EXPECT_EQ(participants("activities/a1"), (QStringList{kHost, kBob, kAnn}));
  EXPECT_EQ(participants("rooms/r1"), (QStringList{kHost, kBob, kAnn}));
  // Answered once: a second accept is refused and changes nothing.
  const QStringList before = everything();
  EXPECT_EQ(call(kHost, "actionAcceptJoinRequest", kRequest), "failed-precondition");
  EXPECT_EQ(everything(), before);
}

TEST_F(ParticipationStepsTest, TheAcceptedMemberHearsOfItAndTheRoomOfTheArrival) {
  // The notice and the room message are worded with these usernames, so both members need a user
  // document here; the seed creates none.
  run(store.doc("users/" + kHost).set({{"uid", kHost}, {"username", "Hanna"}}));
  run(store.doc("users/" + kAnn).set({{"uid", kAnn}, {"username", "Ann"}}));
  ASSERT_EQ(call(kHost, "actionAcceptJoinRequest", kRequest), "");
  // The notice's id is derived from the request's: accepting n1 writes accepted_n1. The test can
  // therefore fetch it directly, and a given request has one fixed place for its notice.
  const MapValue notice = data("notifications/accepted_n1");
  EXPECT_EQ(notice.value("type"), Value("notice"));
  EXPECT_EQ(notice.value("receiver_uid"), Value(kAnn));
  EXPECT_EQ(notice.value("sender_uid"), Value(kHost));
  EXPECT_EQ(notice.value("activity_id"), Value("a1"));
  EXPECT_EQ(notice.value("message"), Value("Hanna accepted your request to join Climbing"));
  EXPECT_TRUE(notice.value("reacted_at").isNull());

  const QuerySnapshot messages = run(store.collection("rooms/r1/messages").get());
  // Asserted rather than expected, because the next line takes the first message and there must be
  // one.
  ASSERT_EQ(messages.size(), 1);
  const MapValue joined = messages.docs().first().data();
  EXPECT_EQ(joined.value("type"), Value("system"));
  // The message is sent in the name of the member who arrived, although it was the host who made
  // the call.
  EXPECT_EQ(joined.value("sender_id"), Value(kAnn));
  EXPECT_EQ(joined.value("content"), Value("Ann joined"));
  // The room has to point at the new message; writing the message without updating this field
  // would fail here.
  EXPECT_EQ(data("rooms/r1").value("last_message_id"), Value(messages.docs().first().id()));

  // A member who turned these notices off, or who let itself in, hears nothing.
  struct Row {
    const char* what;
    MapValue settings;
    bool skips;
  } rows[] = {
      {"turned off", MapValue{{"requestToJoinAccepted", false}}, false},
      {"let in by the activity's setting", MapValue{}, true},
  };
  // Each row undoes the accept before it: the old notice goes, Ann leaves the activity's list and
  // the request is open again. Without the removal, the notice from the first accept would still
  // exist and the final check would fail for the wrong reason.
  for (const Row& row : rows) {
    run(store.doc("notifications/accepted_n1").remove());
    run(store.doc("users/" + kAnn).set({{"uid", kAnn}, {"settings", row.settings}}));
    run(store.doc("activities/a1")
            .update(
                {{"participants", QStringList{kHost, kBob}}, {"skip_join_approval", row.skips}}));
    run(store.doc("notifications/n1").update({{"reacted_at", nullptr}, {"accepted", false}}));
    // In the second row Ann's settings are empty, so the missing notice can't be put down to a
    // preference: it is missing because she accepted her own request through the activity's
    // setting.
    ASSERT_EQ(call(row.skips ? kAnn : kHost,
                   row.skips ? "actionAutoAcceptJoinRequest" : "actionAcceptJoinRequest", kRequest),
              "")
        << row.what;
    EXPECT_FALSE(run(store.doc("notifications/accepted_n1").get()).exists()) << row.what;
  }
}

TEST_F(ParticipationStepsTest, AcceptingOpensTheActivitysRoomWhenItHasNone) {
  // With r1 gone, no room of the activity's own is left, and the accept has to create one. The new
  // room takes the activity's id, hence rooms/a1 below.
  run(store.doc("rooms/r1").remove());
  // A venue's room that names the activity is the venue's: it is neither used nor changed.
  run(store.doc("rooms/pr_v1")
          .set({{"owner_id", kHost},
                {"activity_id", "a1"},
                {"presence_id", "v1"},
                {"participants", QStringList{kHost}}}));
  // Bob is taken out so that the new room's list shows its source: host and Ann match the activity
  // after the accept, whereas the removed r1 also had Bob.
  run(store.doc("activities/a1").update({{"participants", QStringList{kHost}}}));
  ASSERT_EQ(call(kHost, "actionAcceptJoinRequest", kRequest), "");

  const MapValue room = data("rooms/a1");
  EXPECT_EQ(room.value("owner_id"), Value(kHost));
  EXPECT_EQ(room.value("activity_id"), Value("a1"));
  // The room carries the activity's id under both spellings, and dropping either of them fails the
  // test.
  EXPECT_EQ(room.value("activityId"), Value("a1"));
  EXPECT_EQ(participants("rooms/a1"), (QStringList{kHost, kAnn}));
  EXPECT_EQ(room.value("intent"), Value("chat"));
  EXPECT_TRUE(room.value("created_at").isTimestamp());
  // The explicit nulls the app's live-room and direct-room queries filter on.
  for (const char* key : {"deleted_at", "presence_id"}) {
    // Presence is checked separately because a field that is missing and a field that is null are
    // different things to a query that filters on null.
    ASSERT_TRUE(room.contains(key)) << key;
    EXPECT_TRUE(room.value(key).isNull()) << key;
  }
  // Its first message says who joined: the room lists among the members' chats at once.
  const QuerySnapshot messages = run(store.collection("rooms/a1/messages").get());
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(room.value("last_message_id"), Value(messages.docs().first().id()));
  EXPECT_EQ(participants("rooms/pr_v1"), QStringList{kHost});
}

TEST_F(ParticipationStepsTest, AnActivityThatSkipsApprovalTakesMembersWithoutTheHost) {
  run(store.doc("activities/a1").update({{"skip_join_approval", true}}));
  // Ann, the sender, makes this call herself; the host takes no part in it.
  ASSERT_EQ(call(kAnn, "actionAutoAcceptJoinRequest", kRequest), "");
  EXPECT_EQ(data("notifications/n1").value("accepted"), Value(true));
  EXPECT_EQ(participants("rooms/r1"), (QStringList{kHost, kBob, kAnn}));

  // Eve takes the last place without a request; then the activity is full.
  run(store.doc("activities/a1").update({{"max_participants", 4}}));
  // Ann's arrival made three participants, so a limit of 4 leaves one place. Eve fills it, and Dan
  // then meets 4 of 4 and is refused.
  ASSERT_EQ(call(kEve, "actionJoinActivityPreApproved", kActivity), "");
  EXPECT_EQ(participants("activities/a1"), (QStringList{kHost, kBob, kAnn, kEve}));
  EXPECT_EQ(participants("rooms/r1"), (QStringList{kHost, kBob, kAnn, kEve}));
  EXPECT_EQ(call(kDan, "actionJoinActivityPreApproved", kActivity), "failed-precondition");
}

TEST_F(ParticipationStepsTest, OnlyAReleasedActivityTakesMembers) {
  // Released as the app's activity record counts it: a weekly activity stays open between its
  // occurrences.
  const struct {
    const char* state;
    bool weekly;
    bool started;
    // Whether the join goes through. A scheduled activity takes members without repeating;
    // ongoing, rescheduled and finished appear as open only in weekly rows, and finished needs a
    // start time besides. Neither notScheduled nor incomplete is opened by being weekly and
    // started.
    bool takes;
  } cases[] = {
      {"scheduled", false, false, true},   {"ongoing", true, false, true},
      {"rescheduled", true, false, true},  {"finished", true, true, true},
      {"finished", true, false, false},    {"finished", false, true, false},
      {"notScheduled", true, true, false}, {"incomplete", true, true, false},
  };
  for (const auto& c : cases) {
    // Needed in every round: Ann may have joined in the last one, and the finished row with a
    // start time is followed by a finished row that must not have it.
    seed();
    MapValue fields{{"state", c.state}, {"weekly_repeat", c.weekly}, {"skip_join_approval", true}};
    if (c.started) fields.insert("started_at", Value(Timestamp{1767225600, 0}));
    run(store.doc("activities/a1").update(fields));
    // Approval is switched off in all rows, so a refusal here comes from the activity's state and
    // not from a missing approval.
    EXPECT_EQ(call(kAnn, "actionJoinActivityPreApproved", kActivity),
              c.takes ? "" : "failed-precondition")
        << c.state << " weekly " << c.weekly << " started " << c.started;
  }
}

TEST_F(ParticipationStepsTest, TwoAcceptsForTheLastPlaceLetOneIn) {
  // A second open request, from Eve, competes with Ann's for the single place that the seed
  // leaves.
  run(store.doc("notifications/n2")
          .set({{"type", "joinRequest"},
                {"receiver_uid", kHost},
                {"sender_uid", kEve},
                {"activity_id", "a1"},
                {"reacted_at", nullptr}}));
  // The test bypasses call(), which waits for its step to end. Here both accepts have to be under
  // way before either result is awaited.
  identity->set(callers[kHost]);
  auto first = functions.call("actionAcceptJoinRequest", kRequest);
  auto second = functions.call("actionAcceptJoinRequest", QVariantMap{{"nid", "n2"}});
  // Which of the two wins is left open; the checks only demand one success and one refusal, and
  // three participants in each list, the limit of the activity.
  const QStringList codes{errorOf(std::move(first)), errorOf(std::move(second))};
  EXPECT_EQ(codes.count(""), 1) << codes.join(',').toStdString();
  EXPECT_EQ(codes.count("failed-precondition"), 1) << codes.join(',').toStdString();
  EXPECT_EQ(participants("activities/a1").size(), 3);
  EXPECT_EQ(participants("rooms/r1").size(), 3);
}

TEST_F(ParticipationStepsTest, ARequestOfAParticipantIsAnsweredEvenWhenTheActivityIsFull) {
  // Ann already fills the second of two places, while the seeded room doesn't list her. The accept
  // must not be refused for lack of room, since it needs no new place; it answers the request and
  // adds her to the room only.
  run(store.doc("activities/a1")
          .update({{"participants", QStringList{kHost, kAnn}}, {"max_participants", 2}}));
  ASSERT_EQ(call(kHost, "actionAcceptJoinRequest", kRequest), "");
  EXPECT_EQ(data("notifications/n1").value("accepted"), Value(true));
  EXPECT_EQ(participants("activities/a1"), (QStringList{kHost, kAnn}));
  EXPECT_EQ(participants("rooms/r1"), (QStringList{kHost, kBob, kAnn}));
  EXPECT_TRUE(run(store.collection("rooms/r1/messages").get()).isEmpty())
      << "no arrival of a member who was there";
}

TEST_F(ParticipationStepsTest, ParticipantsLeaveAndTheHostRemovesThem) {
  // Leaving takes Bob out of both lists in a single call, the activity's and the room's.
  ASSERT_EQ(call(kBob, "actionLeaveActivity", kActivity), "");
  EXPECT_EQ(participants("activities/a1"), QStringList{kHost});
  EXPECT_EQ(participants("rooms/r1"), QStringList{kHost});

  // A member left in the room alone (the activity lost it some other way) still leaves the room.
  run(store.doc("rooms/r1").update({{"participants", QStringList{kHost, kAnn}}}));
  // Ann is in the room's list but not in the activity's, and that is enough for the removal to
  // succeed. The refusal table below has the opposite case: with Ann in neither list, the same
  // call fails.
  ASSERT_EQ(call(kHost, "actionRemoveParticipant", {{"aid", "a1"}, {"fuid", kAnn}}), "");
  EXPECT_EQ(participants("rooms/r1"), QStringList{kHost});

  // The payload names only the sign-up; the host's right to remove it comes from the activity that
  // the sign-up points to. The document is deleted, not marked.
  ASSERT_EQ(call(kHost, "actionRemoveWebGuestRsvp", {{"rsvp_id", "g1"}}), "");
  EXPECT_FALSE(run(store.doc("activity_web_guest_rsvps/g1").get()).exists());
}

TEST_F(ParticipationStepsTest, EachRefusalHasItsCodeAndWritesNothing) {
  // One refused call and the state that provokes it. The row "full", for example, sets
  // max_participants to 2 while the host and Bob take part, then expects failed-precondition with
  // "is full" when the host accepts Ann.
  struct Case {
    const char* what;
    QString caller;  // "" calls signed out
    const char* step;
    QVariantMap payload;
    const char* code;
    // Many rows share a code, such as "answered already" and "is full" under failed-precondition.
    // The words make sure that the refusal came from the intended check.
    const char* says;            // words of the message
    const char* path = nullptr;  // a document to change first
    MapValue change = {};        // its new fields; none: the document is deleted
  };
  const char* accept = "actionAcceptJoinRequest";
  const char* autoAccept = "actionAutoAcceptJoinRequest";
  const char* join = "actionJoinActivityPreApproved";
  const char* leave = "actionLeaveActivity";
  const char* remove = "actionRemoveParticipant";
  const char* removeGuest = "actionRemoveWebGuestRsvp";
  // Ann has no part in the seeded activity and Bob does, so these two payloads cover removing an
  // outsider and removing a participant.
  const QVariantMap ann{{"aid", "a1"}, {"fuid", kAnn}};
  const QVariantMap bob{{"aid", "a1"}, {"fuid", kBob}};
  const QVariantMap guest{{"rsvp_id", "g1"}};
  // Its exact value doesn't matter to the rows: what counts is that deleted_at or reacted_at is no
  // longer null.
  const Value longAgo(Timestamp{1, 0});
  // For rows that must fail for another reason than a missing approval, such as joining twice.
  const MapValue skips{{"skip_join_approval", true}};
  // clang-format off
  const Case cases[] = {
      {"signed out",                  "",    accept, kRequest,         "unauthenticated", "sign in"},
      {"no id",                       kHost, accept, {},               "invalid-argument", "\"nid\" must be a document id"},
      {"an id as a number",           kHost, accept, {{"nid", 7}},     "invalid-argument", "\"nid\" must be a document id"},
      {"a path for an id",            kHost, accept, {{"nid", "n1/x"}}, "invalid-argument", "not a valid document id"},
      {"no such request",             kHost, accept, {{"nid", "n9"}},  "not-found", "join request n9 does not exist"},
      {"the sender accepts",          kAnn,  accept, kRequest,         "permission-denied", "only the receiver"},
      {"a stranger accepts",          kEve,  accept, kRequest,         "permission-denied", "only the receiver"},
      {"not a join request",          kHost, accept, kRequest,         "failed-precondition", "is no join request", "notifications/n1", {{"type", "notice"}}},
      {"answered already",            kHost, accept, kRequest,         "failed-precondition", "answered already", "notifications/n1", {{"reacted_at", longAgo}}},
      {"the activity is gone",        kHost, accept, kRequest,         "not-found", "activity a1 does not exist", "activities/a1"},
      {"the receiver hosts no more",  kHost, accept, kRequest,         "permission-denied", "not addressed to the activity's host", "activities/a1", {{"uid", kEve}}},
      {"deleted",                     kHost, accept, kRequest,         "failed-precondition", "was deleted", "activities/a1", {{"deleted_at", longAgo}}},
      {"not published",               kHost, accept, kRequest,         "failed-precondition", "is not published", "activities/a1", {{"state", "notScheduled"}}},
      {"ongoing, and not weekly",     kHost, accept, kRequest,         "failed-precondition", "is not published", "activities/a1", {{"state", "ongoing"}}},
      {"full",                        kHost, accept, kRequest,         "failed-precondition", "is full", "activities/a1", {{"max_participants", 2}}},
      {"the host auto-accepts",       kHost, autoAccept, kRequest,     "permission-denied", "only the sender", "activities/a1", skips},
      {"approval asked",              kAnn,  autoAccept, kRequest,     "permission-denied", "asks the host to approve"},
      {"auto-accepted into a full one", kAnn, autoAccept, kRequest,    "failed-precondition", "is full", "activities/a1", {{"skip_join_approval", true}, {"max_participants", 2}}},
      {"joining signed out",          "",    join, kActivity,          "unauthenticated", "sign in"},
      {"joining without approval",    kAnn,  join, kActivity,          "permission-denied", "asks the host to approve"},
      {"joining twice",               kBob,  join, kActivity,          "failed-precondition", "already", "activities/a1", skips},
      {"joining what is gone",        kAnn,  join, kActivity,          "not-found", "does not exist", "activities/a1"},
      {"joining an unpublished one",  kAnn,  join, kActivity,          "failed-precondition", "is not published", "activities/a1", {{"skip_join_approval", true}, {"state", "incomplete"}}},
      {"the host leaves",             kHost, leave, kActivity,         "failed-precondition", "rather than leaving"},
      {"a stranger leaves",           kEve,  leave, kActivity,         "failed-precondition", "no part"},
      {"leaving what is gone",        kBob,  leave, kActivity,         "not-found", "does not exist", "activities/a1"},
      {"leaving without an id",       kBob,  leave, {},                "invalid-argument", "\"activity_id\" must be"},
      {"a participant removes",       kBob,  remove, ann,              "permission-denied", "only the host"},
      {"a stranger removes",          kEve,  remove, bob,              "permission-denied", "only the host"},
      {"the host removes itself",     kHost, remove, {{"aid", "a1"}, {"fuid", kHost}}, "failed-precondition", "host cannot be removed"},
      {"removing a non-participant",  kHost, remove, ann,              "failed-precondition", "no part"},
      {"removing nobody",             kHost, remove, {{"aid", "a1"}},  "invalid-argument", "\"fuid\" must be"},
      {"guest removal signed out",    "",    removeGuest, guest,       "unauthenticated", "sign in"},
      {"a participant removes a guest", kBob, removeGuest, guest,      "permission-denied", "only the host"},
      {"no such sign-up",             kHost, removeGuest, {{"rsvp_id", "g9"}}, "not-found", "does not exist"},
      {"the sign-up's activity is gone", kHost, removeGuest, guest,    "permission-denied", "only the host", "activities/a1"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Brings back whatever the previous row changed or deleted, since the set calls create a
    // missing document again.
    seed();
    // An empty change stands for deletion, so a row can't ask for an update without fields. A row
    // without a path leaves the seeded documents alone.
    if (c.path && c.change.isEmpty()) run(store.doc(c.path).remove());
    if (c.path && !c.change.isEmpty()) run(store.doc(c.path).update(c.change));
    // Taken after the row's own change and before the call, so that only writes of the refused
    // step could make a difference.
    const QStringList before = everything();
    EXPECT_EQ(call(c.caller, c.step, c.payload), c.code) << c.what;
    EXPECT_TRUE(refusal.contains(QLatin1String(c.says))) << c.what << ": " << refusal.toStdString();
    EXPECT_EQ(everything(), before) << c.what;
  }
}

TEST_F(ParticipationStepsTest, AnAcceptInTheHostsProcessReachesTheRequestersLiveQuery) {
  // Ann's app, here, follows the activities she takes part in; the host's app is another process.
  std::optional<QStringList> joined;
  // The callback writes to the variable above by reference, so that variable has to outlive the
  // subscription; declaring it first ensures this.
  Subscription live = store.collection("activities")
                          .whereArrayContains("participants", kAnn)
                          .snapshots([&](const QuerySnapshot& s) {
                            // Starts a new list for each snapshot, so it holds the latest result
                            // and not a sum of all of them. An empty first result also counts as
                            // having arrived.
                            joined.emplace();
                            for (const auto& doc : s.docs()) joined->append(doc.id());
                          });
  // The first, empty result has to be in before the other process starts. Otherwise the first
  // snapshot could already contain a1, and the test would pass without any live update.
  ASSERT_TRUE(waitFor([&] { return joined.has_value(); }));
  EXPECT_EQ(*joined, QStringList{});

  // The host's app signs in there on its own clock.
  Helper hostApp(
      {QStringLiteral("accept"), workspace.backendFile(), "host@example.com", "secret-1", "n1"});
  // Both processes work on the same backend file. Only the receiver may accept n1, so the account
  // that signs in there has to be the one enrolled as host in this fixture.
  EXPECT_EQ(hostApp.waitForLine(QStringLiteral("accepted")), QStringLiteral("accepted"));
  ASSERT_TRUE(hostApp.waitForExit());
  // The change comes from another process and may arrive after that process has ended, so the test
  // polls for it instead of checking once.
  EXPECT_TRUE(waitFor([&] { return *joined == QStringList{"a1"}; }));
}

}  // namespace
}  // namespace mrv::backend::test
