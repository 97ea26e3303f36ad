/*
 * Runs the invitation service against a real backend file under a fake clock and checks the stored
 * documents afterwards. A test seeds activities, rooms or notices through `store`, which has the
 * backend's own rights, then calls `service` as whichever member `actAs` signed in. The service's
 * callable functions run in-process through a function host on that same file, so refusals can
 * come from the service or from the backend. `CancelTest` adds a messaging service for the cancel
 * notices, and `RepublishTest` adds weekly activities and storage of their start times. Who is
 * signed in is shared state, so a test switches members before the call that depends on it.
 */
#include "app/services/invitation_service.h"

#include <QHash>

#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/models/notification.h"
#include "app/models/record/global_references.h"
#include "app/models/time_zone.h"
#include "app/services/notifications/messaging_service.h"
#include "app/utils/date_pattern.h"
#include "backend/access_rules.h"
#include "backend/accounts.h"
#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/helper_process.h"
#include "backend/steps/participation_steps.h"
#include "backend/store_fixture.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/caller_identity.h"
#include "platform/functions/callable_functions.h"

namespace mrv::test {
namespace {

using backend::test::Helper;
using backend::test::MemberIdentity;
using models::Activity;
using models::ActivityState;
using models::test::ClockAt;
using models::test::localAt;
using models::test::ScopedTimeZone;
using models::test::utcAt;
using namespace mrv::platform::store;

// Members on one backend file, each working through a member's connection that the backend
// checks against its access rules; the participation steps run in this process as the backend
// would run them. `actAs` makes one member the app's signed-in member.
class InvitationServiceTest : public backend::test::StoreTest {
 protected:
  // 3 March 2025 is a Monday, and 08:00 UTC is the "now" that relative times in the tests count
  // from unless a test sets or advances another clock.
  InvitationServiceTest() : clock(utcAt(2025, 3, 3, 8)) {
    for (const char* name : {"host", "ann", "bob", "carol"}) {
      members.insert(
          QString::fromLatin1(name),
          accounts->createUserWithEmail(QStringLiteral("%1@example.org").arg(name),
                                        QStringLiteral("secret-1"), mrv::clock().nowMicros()));
    }
    backend::registerParticipationSteps(*functionHost);
    // The others are the host's friends: its invitations for "all" are theirs to read and join.
    for (const char* name : {"ann", "bob", "carol"}) {
      // A friendship's document id is both uids in ascending order joined by "-", and its `users`
      // list keeps the same order. With uids "k2" and "c7" the path is friends/c7-k2, whichever of
      // the two is the host.
      const QString a = uid("host"), b = uid(name);
      put("friends/" + (a < b ? a + "-" + b : b + "-" + a),
          {{"users", a < b ? QStringList{a, b} : QStringList{b, a}},
           {"friendship_kind", "friend"}});
    }
    // Tests therefore begin signed in as the host, with a document store already registered for
    // it.
    actAs("host");
  }
  // The plugin registry and the global references belong to the process, not to this object. The
  // registered store was built on this test's workspace file and identity, so it must not stay
  // behind for the next test.
  ~InvitationServiceTest() override {
    models::resetGlobalReferences();
    PluginRegistry::instance().clear();
  }

  // An unknown name does not fail here: `QHash::value` hands back a default-constructed session,
  // so a typing error shows up only as a wrong uid.
  QString uid(const char* name) const { return members.value(QString::fromLatin1(name)).user.uid; }

  // Signing in has to change three things together: `signedIn`, which the service reads,
  // `identity`, which the function host's calls and the member's store go by, and the registered
  // store itself. The global references are reset last, so that whatever is looked up afterwards
  // meets the new store.
  void actAs(const char* name) {
    const platform::auth::Session session = members.value(QString::fromLatin1(name));
    signedIn = session.user.uid;
    identity->set(session);
    PluginRegistry::instance().clear();
    PluginRegistry::instance()
        .registrar(QStringLiteral("document_store"))
        .provide(std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
            workspace.backendFile(), identity, backend::AccessRules::builtIn())));
    models::resetGlobalReferences();
  }
  // Only the two notions of who is signed in are emptied; the document store registered by the
  // last `actAs` stays in place.
  void signOut() {
    signedIn.reset();
    identity->set(std::nullopt);
  }

  // A draft of the host's, ready to publish: an hour from the fake now, for an hour.
  Activity ready() const {
    // With the clock at 08:00 this runs from 09:00 to 10:00. The state and the maximum number of
    // participants are left at the model's defaults, so tests that depend on them set them.
    Activity a{.uid = uid("host"),
               .name = "Climbing",
               .createdAt = DateTime::now(true),
               .age = 30,
               .gender = models::Gender::female};
    a.languages = {"English"};
    a.participants = {uid("host")};
    a.startedAt = DateTime::now(true).addSecs(3600);
    a.duration = 3600;
    a.address = "Pier 4";
    a.groups = {"all"};
    return a;
  }
  // Stored as the host would create it, then read back with its id.
  Activity created(Activity a) {
    // A lasting side effect: the host is still signed in when this returns, so a test that goes on
    // as someone else calls `actAs` after it, not before.
    actAs("host");
    // The states that follow the clock are the backend's to write: it moves the new activity on.
    const QHash<ActivityState, const char*> backendStates = {
        {ActivityState::ongoing, "ongoing"},
        {ActivityState::finished, "finished"},
        {ActivityState::rescheduled, "rescheduled"}};
    // The wanted state is kept aside while the activity is created as incomplete, then written
    // through `store` once the id is known. For `finished` the service stores "incomplete", the
    // update makes it "finished", and the returned record says finished too. A state outside the
    // table, such as `scheduled`, goes straight through `create`.
    const ActivityState state = a.state;
    if (backendStates.contains(state)) a.state = ActivityState::incomplete;
    a.id = run(service.create(a));
    if (backendStates.contains(state)) {
      a.state = state;
      run(store.doc(QStringLiteral("activities/") + *a.id)
              .update({{"state", backendStates.value(state)}}));
    }
    return a;
  }
  // Documents the backend wrote (its own rights).
  void put(const QString& path, const MapValue& data) { run(store.doc(path).set(data)); }
  MapValue data(const QString& path) { return run(store.doc(path).get()).data(); }
  bool exists(const QString& path) { return run(store.doc(path).get()).exists(); }
  // Used between table rows, which share one store within a test; what an earlier row left behind
  // would otherwise count in the next.
  void clear(const QString& collection) {
    const QuerySnapshot all = run(store.collection(collection).get());
    for (const auto& doc : all.docs()) run(doc.reference().remove());
  }
  QList<MapValue> notices() {
    QList<MapValue> out;
    const auto all = run(store.collection("notifications").get());
    for (const auto& doc : all.docs()) out.append(doc.data());
    return out;
  }
  // Duplicates are kept, so comparing the list also catches a member who was told twice. Sorting
  // makes the result independent of the query's order.
  QStringList noticeReceivers() {
    QStringList out;
    for (const MapValue& n : notices()) out.append(n.value("receiver_uid").toString());
    out.sort();
    return out;
  }
  // Declared before the other members because they are initialised in this order: the fake time
  // already holds while the accounts and services are built, and it is released after they are
  // destroyed.
  ClockAt clock;
  // Four accounts are registered for each test, so the cost of hashing a password is paid four
  // times over; the minimal setting keeps that low.
  std::shared_ptr<backend::Accounts> accounts = std::make_shared<backend::Accounts>(
      workspace.backendFile(),
      backend::Accounts::Options{.hashCost = backend::PasswordHashCost::Minimal});
  QHash<QString, platform::auth::Session> members;
  // Empty means nobody is signed in.
  std::optional<QString> signedIn;
  // One object shared by the callable functions, the stores made in `actAs` and the store of
  // `CancelTest`, so a single `set` changes the caller for all of them.
  std::shared_ptr<MemberIdentity> identity = std::make_shared<MemberIdentity>(accounts);
  std::shared_ptr<backend::FunctionHost> functionHost = std::make_shared<backend::FunctionHost>(
      store, nullptr, std::make_shared<backend::EmbeddedAuth>(workspace.backendFile()));
  // The uid is asked for through a lambda instead of being copied in, so this one service follows
  // each later `actAs` and `signOut`. It stands last because its dependencies use the members
  // above it.
  InvitationService service{{.signedInUid = [this] { return signedIn; },
                             .functions = std::make_shared<platform::functions::CallableFunctions>(
                                 functionHost, identity)}};
};

// ---- Publishing ----

TEST_F(InvitationServiceTest, PublishingChecksInOrderAndTheBackendAgrees) {
  // The rows together give the limit as ten published activities plus the slots bought: nine leave
  // room for a tenth, ten leave none, and ten with one bought slot leave room again.
  struct Row {
    const char* what;
    int published;  // the host's other published activities
    int ongoing;    // and others that run or were moved, which do not count
    int bought;     // unexpired slots the host bought
    std::function<void(Activity&)> change;
    const char* refusal;  // a translation key, or "" when it is published
  };
  const auto noChange = [](Activity&) {};
  const QList<Row> rows = {
      {"ten published: no slot left, whatever the fields", 10, 0, 0,
       [](Activity& a) { a.startedAt.reset(); }, "noMoreSlots"},
      {"nine published: the tenth", 9, 0, 0, noChange, ""},
      {"running and moved ones do not count", 8, 2, 0, noChange, ""},
      {"a bought slot makes room", 10, 0, 1, noChange, ""},
      {"no start", 0, 0, 0, [](Activity& a) { a.startedAt.reset(); }, "activityRequiresStartTime"},
      {"a start of exactly now", 0, 0, 0, [](Activity& a) { a.startedAt = DateTime::now(true); },
       "activityRequiresStartTime"},
      {"no duration, no address, no audience: the duration is named first", 0, 0, 0,
       [](Activity& a) {
         // Three things are missing at once, and only the first may be reported. Reordering the
         // service's checks would change the message and fail this row.
         a.duration = 0;
         a.address.reset();
         a.groups.clear();
       },
       "activityRequiresDuration"},
      {"no address", 0, 0, 0, [](Activity& a) { a.address.reset(); }, "activityRequiresAddress"},
      {"an empty address is an address", 0, 0, 0, [](Activity& a) { a.address = ""; }, ""},
      {"no audience", 0, 0, 0, [](Activity& a) { a.groups.clear(); }, "activityRequiresGroups"},
  };
  for (const Row& row : rows) {
    // Both the activities and the bought slot must go before each row, or they would change the
    // count that decides whether a slot is left.
    clear("activities");
    run(store.doc("users/" + uid("host") + "/store_list/b").remove());
    // The first `published` documents are scheduled and the rest alternate by index. With 8 and 2,
    // documents 0 to 7 are scheduled, 8 is rescheduled and 9 is ongoing, which covers both states
    // that take no slot.
    for (int i = 0; i < row.published + row.ongoing; ++i) {
      put(QStringLiteral("activities/other%1").arg(i),
          {{"uid", uid("host")},
           {"state", i < row.published ? "scheduled" : (i % 2 ? "ongoing" : "rescheduled")}});
    }
    if (row.bought > 0) {
      // The slot ends a day after the fake now, so it is still valid when the row publishes.
      put("users/" + uid("host") + "/store_list/b",
          {{"type", "invitation"},
           {"invitation_count", row.bought},
           {"end_at", DateTime::now(true).addSecs(86400).toIsoString()}});
    }
    // The change is made before storing, so the stored document has the same gap as the record
    // passed to the service, and both sides judge the same activity.
    Activity a = ready();
    row.change(a);
    a = created(a);
    // An empty text stands for success, since `messageOf` is compared with it for the rows that
    // must publish.
    const QString expected = *row.refusal ? tr(QString::fromLatin1(row.refusal)) : QString();
    EXPECT_EQ(messageOf(service.releaseActivity(a)), expected) << row.what;
    // The message alone would not show what was written: a refusal must also leave the stored
    // state at "incomplete".
    const MapValue stored = data("activities/" + *a.id);
    EXPECT_EQ(stored.value("state").toString(), *row.refusal ? "incomplete" : "scheduled")
        << row.what;
  }
}

TEST_F(InvitationServiceTest, PublishingRestartsTheCreationTimeAndFillsTheMaximum) {
  Activity open = created(ready());
  // Creation happened at 08:00 and publishing happens at 08:05, so a `created_at` carried over
  // from the draft would differ from the expected time by five minutes.
  clock.clock().advance(std::chrono::minutes(5));
  run(service.releaseActivity(open));
  // The draft named no maximum, so publishing supplies 50; the second activity shows that a
  // maximum of 12 chosen beforehand is kept.
  EXPECT_EQ(data("activities/" + *open.id).value("max_participants"), Value(50));
  EXPECT_EQ(data("activities/" + *open.id).value("created_at").toTimestamp().toMicros(),
            mrv::clock().nowMicros());
  Activity twelve = ready();
  twelve.maxParticipants = 12;
  twelve = created(twelve);
  run(service.releaseActivity(twelve));
  EXPECT_EQ(data("activities/" + *twelve.id).value("max_participants"), Value(12));
}

// ---- Cancelling ----

class CancelTest : public InvitationServiceTest {
 protected:
  // The notices go out through the app's messaging service, as whoever is signed in.
  CancelTest() {
    MessagingDependencies deps;
    // This store checks the access rules for the signed-in member, unlike `store`, so the notices
    // have to be ones that member is allowed to write.
    deps.store = std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
        workspace.backendFile(), identity, backend::AccessRules::builtIn()));
    deps.uid = [this] { return signedIn; };
    ServiceRegistry::instance().put(std::make_shared<MessagingService>(std::move(deps)));
  }
  // Runs before the base destructor. The registered service holds a lambda over this object, so it
  // has to leave the registry while the object still exists.
  ~CancelTest() override { ServiceRegistry::instance().reset(); }
  // Two rooms of the activity: one of the host, Ann and Bob with three messages; one of the host
  // and Carol, empty. Bob does not want cancel notices; Carol has no member document.
  void seedRooms(const QString& activityId) {
    // The room ids are fixed, so a later table row puts the same two rooms back and ties them to
    // its own activity.
    put("rooms/r1", {{"owner_id", uid("host")},
                     {"activity_id", activityId},
                     {"participants", Value::array({uid("host"), uid("ann"), uid("bob")})}});
    put("rooms/r2", {{"owner_id", uid("host")},
                     {"activity_id", activityId},
                     {"participants", Value::array({uid("host"), uid("carol")})}});
    for (int i = 0; i < 3; ++i)
      put(QStringLiteral("rooms/r1/messages/m%1").arg(i), {{"sender_id", uid("ann")}});
    put("users/" + uid("host"), {{"uid", uid("host")}});
    // Ann and Bob differ only in this setting, which makes it the one reason for Ann to be told
    // and Bob not. Carol's missing document must count as not having declined, because the tests
    // expect her to get a notice.
    put("users/" + uid("ann"),
        {{"uid", uid("ann")}, {"settings", MapValue{{"activitiesCancelledOrBeingOusted", true}}}});
    put("users/" + uid("bob"),
        {{"uid", uid("bob")}, {"settings", MapValue{{"activitiesCancelledOrBeingOusted", false}}}});
  }
};

TEST_F(CancelTest, CancellingResetsTheActivityRemovesItsRoomsAndThenTellsTheirMembers) {
  // `target` is "notScheduled" when the activity could be published again as it stands and
  // "incomplete" when it could not. `notifies` varies separately: the running and the finished
  // rows tell nobody.
  struct Row {
    const char* what;
    std::function<void(Activity&)> change;
    const char* target;
    bool notifies;
  };
  const QList<Row> rows = {
      {"published and ready", [](Activity& a) { a.state = ActivityState::scheduled; },
       "notScheduled", true},
      {"running: no notices", [](Activity& a) { a.state = ActivityState::ongoing; }, "notScheduled",
       false},
      {"a weekly one whose start has passed is still ready",
       [](Activity& a) {
         // The start lies a day back, at 08:00 on 2 March, yet a weekly repeat still offers a
         // later occurrence. The next row has the same start without the repeat and therefore
         // falls to "incomplete".
         a.state = ActivityState::finished;
         a.weeklyRepeat = true;
         a.repeatOnWeekdays = {1};
         a.startedAt = DateTime::now(true).addSecs(-86400);
       },
       "notScheduled", false},
      {"the same without the weekly repeat is not",
       [](Activity& a) { a.startedAt = DateTime::now(true).addSecs(-86400); }, "incomplete", true},
      {"without a start", [](Activity& a) { a.startedAt.reset(); }, "incomplete", true},
  };
  for (const Row& row : rows) {
    // Notices from the previous row would otherwise be counted as this row's.
    clear("notifications");
    Activity a = ready();
    row.change(a);
    a = created(a);
    seedRooms(*a.id);
    // Seeded as scheduled so that the later check can only pass if cancelling rewrites the public
    // copy; in no row is "scheduled" the target.
    put("activities_web/" + *a.id, {{"uid", uid("host")}, {"state", "scheduled"}});
    run(service.cancelActivity(a));

    const MapValue stored = data("activities/" + *a.id);
    EXPECT_EQ(stored.value("state").toString(), row.target) << row.what;
    EXPECT_EQ(stored.value("participants"), Value::array({uid("host")})) << row.what;
    // A message has a path of its own, so it is looked up separately: a room document that is gone
    // does not by itself prove that its messages are.
    EXPECT_FALSE(exists("rooms/r1") || exists("rooms/r2") || exists("rooms/r1/messages/m0"))
        << row.what;
    EXPECT_EQ(data("activities_web/" + *a.id).value("state").toString(), row.target)
        << row.what << ": the public copy says it is off";
    QStringList expected;
    // The rooms name the host twice and Ann, Bob and Carol once each. Taking out the host, who
    // cancelled, and Bob, who declined such notices, leaves Ann and Carol.
    if (row.notifies) expected = QStringList{uid("ann"), uid("carol")};
    expected.sort();
    EXPECT_EQ(noticeReceivers(), expected)
        << row.what << ": once each, Bob never, nor the host who called it off";
    if (row.notifies) {
      // Only the first notice is read for its wording. With a start, the text is the translated
      // template with the time in the local zone; without one there is no time to fill in, and a
      // plain sentence is expected.
      const QString text = notices().first().value("message").toString();
      EXPECT_EQ(text, a.startedAt
                          ? trParams("eventCancelNoticeTemplate",
                                     {{"name", "Climbing"},
                                      {"datetime", formatDatePattern(a.startedAt->toLocal(),
                                                                     u"EEE, MMM d, hh:mm a")}})
                          : QString("The activity has been cancelled: Climbing"))
          << row.what;
    }
  }
}

TEST_F(CancelTest, DeletingCancelsFirstThenTheActivityAndItsWebCopyGo) {
  Activity a = ready();
  a.state = ActivityState::finished;
  // Two hours back with a length of one hour: the activity ended an hour before the fake now,
  // which agrees with its finished state.
  a.startedAt = DateTime::now(true).addSecs(-7200);
  a = created(a);
  seedRooms(*a.id);
  put("activities_web/" + *a.id, {{"uid", uid("host")}, {"state", "finished"}});
  run(service.deleteActivity(a));
  const MapValue stored = data("activities/" + *a.id);
  // Deleting keeps the activity document and stamps it with a time, whereas its web copy is really
  // removed. A plain cancel keeps that copy and only changes its state.
  EXPECT_TRUE(stored.value("deleted_at").isTimestamp());
  EXPECT_EQ(stored.value("participants"), Value::array({uid("host")}));
  EXPECT_FALSE(exists("rooms/r1") || exists("rooms/r2"));
  EXPECT_FALSE(exists("activities_web/" + *a.id));
  // The record is unchanged, so the signed-in member is the only difference between this call and
  // the one that succeeded.
  actAs("ann");
  EXPECT_NE(errorOf(service.deleteActivity(a)), "") << "only its host deletes it";
}

TEST_F(CancelTest, ACancelThatIsNotCommittedTellsNobody) {
  Activity a = created(ready());
  seedRooms(*a.id);
  run(store.doc("activities/" + *a.id).remove());  // gone meanwhile: the commit fails
  EXPECT_NE(errorOf(service.cancelActivity(a)), "");
  EXPECT_TRUE(notices().isEmpty());
  // The rooms must outlive the failed commit as well, down to the last seeded message. Clearing
  // messages ahead of the commit would lose the chat of an activity that was never cancelled.
  EXPECT_TRUE(exists("rooms/r1") && exists("rooms/r2") && exists("rooms/r1/messages/m2"));
}

TEST_F(CancelTest, ARoomWithMoreMessagesThanOneCommitHoldsDoesNotStopTheCancel) {
  Activity a = created(ready());
  seedRooms(*a.id);
  // Three batches of 400, starting at 0, 400 and 800, write bulk0 to bulk1199. With the three
  // seeded messages the room holds 1203, so removing them has to be spread over several commits.
  for (int start = 0; start < 1200; start += 400) {
    auto batch = store.batch();
    for (int i = start; i < start + 400; ++i)
      batch.set(store.doc(QStringLiteral("rooms/r1/messages/bulk%1").arg(i)), {{"n", i}});
    run(batch.commit());
  }
  run(service.cancelActivity(a));
  EXPECT_TRUE(run(store.collection("rooms/r1/messages").get()).isEmpty());
  EXPECT_FALSE(exists("rooms/r1"));
  EXPECT_EQ(data("activities/" + *a.id).value("state"), Value("notScheduled"));
}

TEST_F(InvitationServiceTest, VisibilityAndTheWebCopy) {
  Activity a = created(ready());
  run(service.toggleVisible(a));
  EXPECT_EQ(data("activities/" + *a.id).value("invisible"), Value(true));
  // The record in hand is brought in line with the stored value before it is toggled back.
  a.invisible = true;
  run(service.toggleVisible(a));
  EXPECT_EQ(data("activities/" + *a.id).value("invisible"), Value(false));

  put("activities_web/" + *a.id, {{"uid", uid("host")}});
  // Blanks around the id are trimmed, or the path would name another document and the copy would
  // remain. An id of blanks alone names nothing and must finish without an error.
  run(service.removeActivityWebShareSnapshot("  " + *a.id + " "));
  EXPECT_FALSE(exists("activities_web/" + *a.id));
  run(service.removeActivityWebShareSnapshot(*a.id));  // already gone: still fine
  run(service.removeActivityWebShareSnapshot("   "));
  actAs("ann");  // refused by the backend: logged, never raised
  put("activities_web/" + *a.id, {{"uid", uid("host")}});
  run(service.removeActivityWebShareSnapshot(*a.id));
  // The call returned normally although nothing was removed, so a caller cannot tell a refusal
  // from a success by the result.
  EXPECT_TRUE(exists("activities_web/" + *a.id));
}

// ---- Joining ----

TEST_F(InvitationServiceTest, OneJoinRequestAtATimeUntilTheHostReacts) {
  Activity a = created(ready());
  actAs("ann");
  run(service.sendJoinRequest(a, "Can I come?"));
  EXPECT_EQ(messageOf(service.sendJoinRequest(a, "Again")), tr("joinRequestAlreadySent"));
  // Asserted, not just expected, because the next line takes the first element of the list. The
  // refused second request must not have left a notice either.
  ASSERT_EQ(notices().size(), 1);
  const MapValue request = notices().first();
  EXPECT_EQ(request.value("type"), Value("joinRequest"));
  EXPECT_EQ(request.value("receiver_uid"), Value(uid("host")));
  EXPECT_EQ(request.value("participant_count"), Value(1));
  // An empty `reacted_at` is what keeps a request open, both for the refusal of a second one and
  // for `hasPendingJoinRequests`.
  EXPECT_TRUE(request.value("reacted_at").isNull());
  actAs("host");
  EXPECT_TRUE(run(service.hasPendingJoinRequests(a)));

  // The host reacted: asking again is allowed.
  const QString nid = run(store.collection("notifications").get()).docs().first().id();
  // The moment itself does not matter: one microsecond after the epoch is enough to close the
  // request, since it is no longer null.
  run(store.doc("notifications/" + nid).update({{"reacted_at", Timestamp::fromMicros(1)}}));
  EXPECT_FALSE(run(service.hasPendingJoinRequests(a)));
  actAs("ann");
  run(service.sendJoinRequest(a, "Now?"));
  EXPECT_EQ(notices().size(), 2);

  // Already taking part, as the record says.
  a.participants.append(uid("bob"));
  actAs("bob");
  // Bob was added to the local record only, and the store knows nothing of him. He gets the same
  // text as for a repeated request, and the number of notices stays at two.
  EXPECT_EQ(messageOf(service.sendJoinRequest(a, "Hi")), tr("joinRequestAlreadySent"));
  EXPECT_EQ(notices().size(), 2);
}

TEST_F(InvitationServiceTest, TheStoredApprovalSettingLetsARequestInAtOnce) {
  Activity a = ready();
  // The activity is stored as scheduled directly and never goes through `releaseActivity`, which
  // would have filled in a maximum; that is why one is set by hand.
  a.state = ActivityState::scheduled;
  a.maxParticipants = 5;
  a = created(a);
  // Changed in the store after the record was returned, so the two disagree and the result shows
  // which of them decides.
  run(store.doc("activities/" + *a.id).update({{"skip_join_approval", true}}));
  actAs("ann");
  run(service.sendJoinRequest(a, "Hi"));  // the record still says approval is needed
  // Ann takes part without any step by the host, and a notice is still written, already marked as
  // accepted.
  EXPECT_EQ(data("activities/" + *a.id).value("participants"),
            Value::array({uid("host"), uid("ann")}));
  EXPECT_EQ(notices().first().value("accepted"), Value(true));
}

TEST_F(InvitationServiceTest, ParticipationRefusalsReachTheMemberAsText) {
  Activity a = created(ready());
  signOut();
  Activity noId = ready();
  // The same record without an id is used twice to fix the order of the checks: signed out, the
  // missing login is reported; signed in, the missing activity.
  EXPECT_EQ(messageOf(service.joinActivityPreApproved(noId)), tr("guestLoginRequiredTitle"));
  actAs("ann");
  EXPECT_EQ(messageOf(service.joinActivityPreApproved(noId)), tr("activityNotExists"));
  a.participants.append(uid("ann"));
  EXPECT_EQ(messageOf(service.joinActivityPreApproved(a)), tr("joinRequestAlreadySent"));
  // Without an id there is nothing to look up, and the answer is a plain false, not an error.
  EXPECT_FALSE(run(service.hasPendingJoinRequests(noId)));
}

TEST_F(InvitationServiceTest, AnAcceptedRequestReachesTheRequesterInAnotherProcess) {
  Activity a = ready();
  a.state = ActivityState::scheduled;
  a.maxParticipants = 5;
  a = created(a);
  actAs("ann");
  run(service.sendJoinRequest(a, "Hi"));
  // A separate process opens the same backend file, so the news of the acceptance has to travel
  // through that file and not through objects in this process.
  Helper requester({QStringLiteral("joined"), workspace.backendFile(),
                    QStringLiteral("activities/") + *a.id, uid("ann")});
  // The acceptance below must wait for this line; otherwise the change could happen before the
  // other process had started to look.
  ASSERT_EQ(requester.waitForLine("ready"), "ready");

  actAs("host");
  // Only the receiver and the id are filled in, so accepting has to find out who asked, and for
  // which activity, from the stored notice.
  models::Notification request{.receiverUid = uid("host")};
  request.id = run(store.collection("notifications").get()).docs().first().id();
  run(service.acceptJoinRequest(request));
  EXPECT_EQ(requester.waitForLine("joined"), "joined");
  EXPECT_TRUE(requester.waitForExit());
}

// ---- Weekly republishing ----

class RepublishTest : public InvitationServiceTest {
 protected:
  // The host's weekly activity, published, picked on local weekdays at a local time.
  Activity weekly(const DateTime& localStart, const QList<qint64>& localDays,
                  const char* name = "Run") {
    // Written straight to the store with the name as the id, past `create` and `releaseActivity`.
    // Calling it again with the same name overwrites the earlier activity, which the table tests
    // rely on.
    Activity a = ready();
    a.name = name;
    a.startedAt = localStart.toUtc();
    a.weeklyRepeat = true;
    // The start must be set first, because converting the days needs it: a local weekday can be
    // another day in UTC. Monday 07:00 at UTC+8 is Sunday 23:00 UTC.
    a.repeatOnWeekdays = InvitationService::storedWeekdays(localDays, *a.startedAt);
    a.state = ActivityState::scheduled;
    a.participants = {uid("host")};
    a.id = QString::fromLatin1(name);
    put(QStringLiteral("activities/") + name, models::toFirestore(a));
    return a;
  }
  DateTime storedStart(const QString& id) {
    return DateTime::fromTimestamp(data("activities/" + id).value("started_at").toTimestamp());
  }
};

TEST_F(RepublishTest, AWeeklyActivityComesBackOnTheHostsLocalWeekdayOnBothSidesOfUtcMidnight) {
  // Days count from Monday as 1 to Sunday as 7, so {7, 1} from Monday 3 March next falls on Sunday
  // the 9th, six days later. Some lists are out of order to show that the order given does not
  // matter.
  struct Row {
    const char* zone;
    int hour;  // the local start, on Monday 3 March 2025
    QList<qint64> days;
    int daysLater;  // the next local start, from that Monday
  };
  // In POSIX zone strings the sign is reversed: "CST-8" lies eight hours ahead of UTC and "PST8"
  // eight hours behind. Neither names a summer time, so the offset stays the same across the dates
  // used.
  const QList<Row> rows = {
      // UTC+8: 07:00 is the UTC day before, 09:00 the same UTC day.
      {"CST-8", 7, {1}, 7},
      {"CST-8", 9, {1}, 7},
      {"CST-8", 7, {1, 3}, 2},
      {"CST-8", 9, {5, 1}, 4},
      // UTC-8: 17:00 is the UTC day after, 15:00 the same UTC day.
      {"PST8", 17, {1}, 7},
      {"PST8", 15, {1}, 7},
      {"PST8", 17, {1, 3}, 2},
      {"PST8", 15, {7, 1}, 6},
  };
  for (const Row& row : rows) {
    // The zone has to be set before `localAt` turns the row's hour into an instant, and it must
    // hold until the row's last comparison.
    const ScopedTimeZone tz(row.zone);
    const DateTime start = localAt(2025, 3, 3, row.hour);
    const QString what = QStringLiteral("%1 %2:00 on %3")
                             .arg(row.zone)
                             .arg(row.hour)
                             .arg(QString::number(row.days.first()));
    const Activity a = weekly(start, row.days);
    // Converting the days to their stored form and back must give the same local days, now in
    // ascending order.
    EXPECT_EQ(InvitationService::localWeekdays(a.repeatOnWeekdays, *a.startedAt), [&] {
      QList<qint64> sorted = row.days;
      std::sort(sorted.begin(), sorted.end());
      return sorted;
    }()) << qPrintable(what);
    // A second before the end: not yet; at the end: moved.
    ClockAt now(start.addSecs(3599));
    EXPECT_EQ(run(service.checkAndRepublishWeeklyExpired()).conflicting, QStringList());
    EXPECT_EQ(storedStart("Run").microsSinceEpoch(), start.microsSinceEpoch()) << qPrintable(what);
    // This reaches exactly 3600 seconds after the start, the activity's full length, so the end
    // itself already counts as over.
    now.clock().advance(std::chrono::seconds(1));
    EXPECT_EQ(run(service.checkAndRepublishWeeklyExpired()).conflicting, QStringList());
    const DateTime next = storedStart("Run");
    // For "PST8", 17:00 and days {1, 3}, the expected start is Wednesday 5 March at 17:00 local
    // time, which is 01:00 UTC on the 6th.
    EXPECT_EQ(next.microsSinceEpoch(),
              localAt(2025, 3, 3 + row.daysLater, row.hour).microsSinceEpoch())
        << qPrintable(what);
  }
}

TEST_F(RepublishTest, AnActivityOverdueForWeeksReturnsToItsNextFutureStartInOneRun) {
  const Activity a = weekly(utcAt(2025, 3, 3, 10), {1});
  put("activities/Run", models::toFirestore(a.copyWith({.state = ActivityState::finished})));
  // An extra participant from the past occurrence is added, so that the reset to the host alone
  // can be seen below.
  run(store.doc("activities/Run").update({{"participants", Value::array({uid("host"), "x"})}}));
  const ClockAt later(utcAt(2025, 3, 26, 9));  // three weeks on
  EXPECT_EQ(run(service.checkAndRepublishWeeklyExpired()).conflicting, QStringList());
  const MapValue stored = data("activities/Run");
  // The Mondays 10, 17 and 24 March have passed by the 26th, so one run must jump over all three
  // to the 31st, not move a single week ahead.
  EXPECT_EQ(storedStart("Run").microsSinceEpoch(), utcAt(2025, 3, 31, 10).microsSinceEpoch());
  EXPECT_EQ(stored.value("state"), Value("scheduled"));
  EXPECT_EQ(stored.value("participants"), Value::array({uid("host")}));
}

TEST_F(RepublishTest, OneThatCannotBePublishedAgainIsLeftAndNamedAndTheOthersMove) {
  // With local time equal to UTC, the weekday numbers and the dates below can be read off
  // directly.
  const ScopedTimeZone tz("UTC0");
  // Eight published activities far ahead, and "Run", published, whose occurrence has ended: nine
  // of the ten open invitations a member has.
  for (int i = 0; i < 8; ++i) {
    Activity open = ready();
    open.name = QStringLiteral("Open %1").arg(i);
    open.startedAt = utcAt(2025, 4, 1 + i, 10);
    open.state = ActivityState::scheduled;
    put(QStringLiteral("activities/open%1").arg(i), models::toFirestore(open));
  }
  // It ended at 07:00, an hour before the fake now, so it is due. Being published already, it
  // keeps its own slot when it moves and does not use up the last free one.
  weekly(utcAt(2025, 3, 3, 6), {1}, "Run");
  // Three finished weekly ones: each needs an open invitation again, and only one is left;
  // "Hike" lost its audience, which the backend refuses to publish whatever the count.
  const auto finished = [&](const char* name, qint64 day, int hour,
                            const std::function<void(Activity&)>& change = {}) {
    // 24 February 2025 is a Monday, so adding `day` minus one gives the date matching the weekday:
    // 2 becomes Tuesday the 25th, 3 the 26th and 4 the 27th.
    Activity a = weekly(utcAt(2025, 2, 24 + int(day) - 1, hour), {day}, name);
    // `weekly` has already stored the activity as scheduled; this version replaces it, so the ones
    // finished here do not count as published when the run starts.
    a.state = ActivityState::finished;
    if (change) change(a);
    put(QStringLiteral("activities/") + name, models::toFirestore(a));
  };
  finished("Hike", 2, 14, [](Activity& a) { a.groups.clear(); });
  finished("Swim", 3, 10);
  finished("Yoga", 4, 12);

  const auto outcome = run(service.checkAndRepublishWeeklyExpired());
  // Refusals by the backend are reported apart from overlaps in time, and none of these activities
  // overlap.
  EXPECT_TRUE(outcome.conflicting.isEmpty());
  QStringList refused;
  for (const auto& entry : outcome.refused) refused.append(entry.second);
  refused.sort();
  // Swim and Yoga compete for the last slot, and the test does not fix which one wins: it reads
  // the winner from the store and expects the other to be refused.
  const QString moved = data("activities/Swim").value("state") == Value("scheduled")
                            ? QStringLiteral("Swim")
                            : QStringLiteral("Yoga");
  const QString left =
      moved == QLatin1String("Swim") ? QStringLiteral("Yoga") : QStringLiteral("Swim");
  EXPECT_EQ(refused, (QStringList{"Hike", left}));
  EXPECT_EQ(storedStart("Run").microsSinceEpoch(), utcAt(2025, 3, 10, 6).microsSinceEpoch());
  EXPECT_EQ(data("activities/" + moved).value("state"), Value("scheduled"));
  for (const QString& still : {QStringLiteral("Hike"), left})
    EXPECT_EQ(data("activities/" + still).value("state"), Value("finished")) << qPrintable(still);

  // The next run finds them as they were, and fails no more than this one.
  const auto again = run(service.checkAndRepublishWeeklyExpired());
  // Run and the winner now start in the future and are no longer due, which leaves the same two to
  // be refused again.
  EXPECT_EQ(again.refused.size(), 2);
  EXPECT_EQ(data("activities/" + left).value("state"), Value("finished"));
}

TEST_F(RepublishTest, AMoveThatWouldOverlapIsLeftAndNamed) {
  weekly(utcAt(2025, 3, 3, 10), {1}, "Run");
  Activity other = ready();
  // Run's next occurrence would be 10 March from 10:00 to 11:00, and this one begins at 10:30 that
  // day, so they share half an hour.
  other.startedAt = utcAt(2025, 3, 10, 10, 30);
  other.state = ActivityState::scheduled;
  put("activities/other", models::toFirestore(other));
  const ClockAt later(utcAt(2025, 3, 3, 12));
  EXPECT_EQ(run(service.checkAndRepublishWeeklyExpired()).conflicting, QStringList{"Run"});
  EXPECT_EQ(storedStart("Run").microsSinceEpoch(), utcAt(2025, 3, 3, 10).microsSinceEpoch());
  signOut();
  // Run is still overdue, but with nobody signed in there is no host to look for, and the result
  // is empty instead of an error.
  EXPECT_EQ(run(service.checkAndRepublishWeeklyExpired()).conflicting, QStringList());
}

TEST_F(RepublishTest, ConflictsAreOverlapsOfPublishedActivities) {
  Activity published = ready();
  published.startedAt = utcAt(2025, 3, 3, 11);
  published.state = ActivityState::scheduled;
  put("activities/p", models::toFirestore(published));
  // This one and the draft below start at the same moment as "p". Neither may count: one has no
  // length to overlap with, the other is not published.
  Activity noLength = published;
  noLength.duration.reset();
  put("activities/n", models::toFirestore(noLength));
  Activity draft = published;
  draft.state = ActivityState::notScheduled;
  put("activities/d", models::toFirestore(draft));
  struct Row {
    const char* what;
    DateTime start;
    qint64 seconds;
    std::optional<QString> exclude;
    bool conflicts;
  };
  // Touching ends do not conflict: 10:00 plus 3600 seconds meets the 11:00 start exactly, while
  // 3601 seconds reaches one second into it. In the last row "p" is left out, so a conflict there
  // could only come from the activity without a length or the draft.
  const QList<Row> rows = {
      {"ends as it starts", utcAt(2025, 3, 3, 10), 3600, {}, false},
      {"a second longer", utcAt(2025, 3, 3, 10), 3601, {}, true},
      {"starts as it ends", utcAt(2025, 3, 3, 12), 3600, {}, false},
      {"inside it", utcAt(2025, 3, 3, 11, 15), 60, {}, true},
      {"itself, left out", utcAt(2025, 3, 3, 11), 3600, "p", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(run(service.hasTimeConflict(uid("host"), row.start, row.seconds, row.exclude)),
              row.conflicts)
        << row.what;
  }
}

TEST_F(RepublishTest, SkippingMovesOnlyTheStartOfAWeeklyActivity) {
  Activity a = weekly(utcAt(2025, 3, 3, 10), {1, 4});
  run(service.skipWeeklyToNextAfter(a, utcAt(2025, 3, 3, 12)));
  // After Monday at noon the next of Monday and Thursday is Thursday 6 March, at the same time of
  // day.
  EXPECT_EQ(storedStart("Run").microsSinceEpoch(), utcAt(2025, 3, 6, 10).microsSinceEpoch());
  // Only the record changes; the stored activity still repeats. The second call leaves the start
  // on the 6th, so the service goes by the record it is given.
  a.weeklyRepeat = false;
  run(service.skipWeeklyToNextAfter(a, utcAt(2025, 3, 10, 12)));
  EXPECT_EQ(storedStart("Run").microsSinceEpoch(), utcAt(2025, 3, 6, 10).microsSinceEpoch());
}

}  // namespace
}  // namespace mrv::test
