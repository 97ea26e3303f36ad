/*
 * Runs friend requests, follows, direct connections and a member's own profile updates for three
 * members who share one backend file. An operation goes from a member's UserService through a
 * connection that applies the access rules, or through the social steps, and both see the caller
 * held in one shared identity. Calling as() sets that caller, so it has to come before a member
 * acts. The tests seed and inspect documents through the fixture's store, which can write what the
 * rules refuse a member, such as a friendship.
 */
#include <QTest>

#include "app/models/activity.h"
#include "app/models/friend.h"
#include "app/models/notification.h"
#include "app/services/direct_chat_service.h"
#include "backend/access_rules.h"
#include "backend/function_host.h"
#include "backend/steps/social_steps.h"
#include "platform/caller_identity.h"
#include "platform/functions/callable_functions.h"
#include "services_fixture.h"

namespace mrv::test {
namespace {

using models::Notification;
using models::Person;

constexpr auto kDenied = "permission-denied";

// Members on one backend file, each with its own device, whose documents and server-side steps
// go through a member's connection: the backend's rules and steps see the member who acts, as
// they would see it from that member's own copy of the app.
class MemberGraphTest : public ServicesTest {
 protected:
  // The device is borrowed from the fixture, and service() dereferences it, so a Member is usable
  // only after join() has filled it.
  struct Member {
    Device* device = nullptr;
    QString uid;
    UserService& service() const { return *device->service; }
  };

  // The order matters: the old plugins go first, then the rule-checked store and the callable
  // steps are registered, then the global model references are reset so that they belong to this
  // test's store. Only then can members join, because their login already uses these connections.
  MemberGraphTest() {
    auto& plugins = PluginRegistry::instance();
    plugins.clear();
    plugins.registrar(QStringLiteral("document_store"))
        .provide(std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
            workspace.backendFile(), identity, backend::AccessRules::builtIn())));
    // The steps work on the fixture's store and not on the member's connection. That is how an
    // accepted request can create a friendship that the rules forbid the member to write.
    auto steps = std::make_shared<backend::FunctionHost>(
        store, nullptr, std::make_shared<backend::EmbeddedAuth>(workspace.backendFile()));
    backend::registerSocialSteps(*steps);
    plugins.registrar(QStringLiteral("callable_functions"))
        .provide(std::make_shared<platform::functions::CallableFunctions>(steps, identity));
    models::resetGlobalReferences();
    alice = join("alice", "Alice");
    bob = join("bob", "Bob");
    carol = join("carol", "Carol");
  }

  Member join(const char* name, const QString& username) {
    Member m;
    m.device = &device(QString::fromLatin1(name));
    m.uid = signIn(*m.device, QStringLiteral("%1@example.com").arg(QLatin1String(name)));
    // The profile is written before the login, and as() comes between them because the login
    // already acts as this member.
    run(store.doc(kUsers + m.uid).set({{"uid", m.uid}, {"username", username}}));
    as(m);
    run(m.service().login());
    m.device->settled();
    return m;
  }

  // The member whose device acts next.
  UserService& as(const Member& m) {
    // Both connections share this identity, so the last call decides who acts. Using
    // alice.service() after as(bob) would send Alice's operation with Bob as the caller.
    identity->set(platform::Caller{m.uid, run(m.device->auth->getIdToken())});
    return m.service();
  }

  Person person(const Member& m) { return Person{.uid = m.uid, .username = m.uid}; }

  // The error text of an operation ("" when it succeeds): the text of a failed precondition, else
  // the code.
  template <class T>
  QString failure(QCoro::Task<T> task) {
    // Failed preconditions share one code, so their message is what tells them apart. Only Error
    // is caught; another exception fails the test.
    try {
      run(std::move(task));
    } catch (const Error& e) {
      return e.code() == QLatin1String(errc::kFailedPrecondition) ? e.message() : e.code();
    }
    return {};
  }

  // Leaves the sender as the current caller, so the receiver needs as() before answering. The id
  // is looked up through the store; the list must not be empty, which holds because a failed send
  // would already have thrown.
  QString letterFrom(const Member& from, const Member& to, const QString& text = "Hi!") {
    as(from);
    run(from.service().sendFriendLetter(person(to), text));
    const auto letters = run(store.collection("notifications")
                                 .whereEqualTo("sender_uid", from.uid)
                                 .whereEqualTo("receiver_uid", to.uid)
                                 .whereEqualTo("type", "connect")
                                 .get());
    return letters.docs().last().id();
  }
  // Reads through the member's connection, so the current caller must be allowed to see the
  // letter, and the letter must exist.
  Notification letter(const QString& id) {
    return *run(models::notificationsRef().doc(id).get()).data();
  }

  QString friendship(const Member& a, const Member& b) {
    return "friends/" + models::Friend::mutualFriendDocId(a.uid, b.uid);
  }
  // The id of a follow has a direction: follow(alice, bob) is Alice following Bob, and follow(bob,
  // alice) is a different document.
  QString follow(const Member& from, const Member& to) {
    return "friends/" + models::Friend::followDocId(from.uid, to.uid);
  }
  bool exists(const QString& path) { return run(store.doc(path).get()).exists(); }

  // Every document of the collections these operations write, for "nothing changed".
  QStringList everything() {
    // User documents are not included, so a change to a profile, such as its list of hidden
    // members, would go unnoticed by a comparison of these lists.
    QStringList out;
    for (const char* collection : {"friends", "notifications", "groups", "rooms"}) {
      const QuerySnapshot all = run(store.collection(collection).get());
      for (const auto& doc : all.docs())
        out.append(doc.path() + " " + Value(doc.data()).debugString());
    }
    return out;
  }

  // The notices of one type that reached a member, as "sender: message".
  QStringList noticesTo(const Member& m, const char* type) {
    const QuerySnapshot found = run(store.collection("notifications")
                                        .whereEqualTo("receiver_uid", m.uid)
                                        .whereEqualTo("type", type)
                                        .get());
    QStringList out;
    for (const auto& doc : found.docs()) {
      out.append(doc.data().value("sender_uid").toString() + ": " +
                 doc.data().value("message").toString());
    }
    return out;
  }

  static constexpr auto kUsers = "users/";
  // Initialized before the constructor body runs, so it is ready to be handed to both plugins.
  // They hold the same object, which is why a later as() reaches them.
  std::shared_ptr<platform::FixedCallerIdentity> identity =
      std::make_shared<platform::FixedCallerIdentity>();
  Member alice, bob, carol;
};

TEST_F(MemberGraphTest, ARequestAcceptedMakesOneFriendshipSeenByBothMembers) {
  as(alice);
  // The follow comes first so that the accepted request has an edge to replace.
  run(alice.service().followUser(person(bob)));
  const QString id = letterFrom(alice, bob, "Climb with me?");
  EXPECT_EQ(stored("notifications/" + id).value("message"), Value("Climb with me?"));

  as(bob);
  run(bob.service().acceptFriendLetter(letter(id)));
  const MapValue edge = stored(friendship(alice, bob));
  QStringList pair{alice.uid, bob.uid};
  // A friendship stores its two uids sorted, whoever asked. The uids are not known in advance, so
  // the test sorts them the same way.
  std::sort(pair.begin(), pair.end());
  EXPECT_EQ(edge.value("users"), Value(pair));
  EXPECT_EQ(edge.value("friendship_kind"), Value("friend"));
  EXPECT_FALSE(exists(follow(alice, bob))) << "the friendship replaces the follow";
  EXPECT_EQ(stored("notifications/" + id).value("accepted"), Value(true));
  EXPECT_TRUE(stored("notifications/" + id).value("reacted_at").isTimestamp());
  EXPECT_EQ(noticesTo(alice, "connectAccepted"),
            QStringList{bob.uid + ": You and Bob are now connected! Start exploring his/her open "
                                  "invitations!"});

  // Each member finds it among its own edges, through its own connection.
  for (const Member* m : {&alice, &bob}) {
    as(*m);
    const auto mine = run(models::friendsRef().whereUsers({.arrayContains = m->uid}).get()).docs();
    // A follow edge also lists both uids, so a follow left behind would make this 2.
    ASSERT_EQ(mine.size(), 1);
    EXPECT_EQ(mine.first().data().friendshipKind, models::FriendshipKind::friend_);
  }
}

TEST_F(MemberGraphTest, AForgedAcceptIsRefusedAndWritesNothing) {
  // This letter stays open through all the refusals below, because it is accepted for real at the
  // end.
  const QString toBob = letterFrom(alice, bob);
  // What makes this letter answered is reacted_at; accepted is false in an open letter too. The
  // two documents after it have a null reacted_at, so each can only be refused for its type or its
  // sender.
  run(store.doc("notifications/answered")
          .set({{"type", "connect"},
                {"sender_uid", alice.uid},
                {"receiver_uid", bob.uid},
                {"accepted", false},
                {"reacted_at", Timestamp{1767225600, 0}}}));
  run(store.doc("notifications/join")
          .set({{"type", "joinRequest"},
                {"sender_uid", alice.uid},
                {"receiver_uid", bob.uid},
                {"accepted", false},
                {"reacted_at", Value()}}));
  run(store.doc("notifications/self")
          .set({{"type", "connect"},
                {"sender_uid", bob.uid},
                {"receiver_uid", bob.uid},
                {"accepted", false},
                {"reacted_at", Value()}}));
  struct Case {
    const char* what;
    Member* who;
    QString id;
    const char* expected;
  };
  const QList<Case> cases = {
      {"a letter addressed to another member", &carol, toBob, kDenied},
      {"a letter answered already", &bob, "answered",
       "the friend request answered was answered already"},
      {"a notification that is no friend request", &bob, "join",
       "the notification join is no friend request"},
      {"a letter from the member itself", &bob, "self", "Self connect is not allowed"},
      {"a letter that does not exist", &bob, "gone", "not-found"},
  };
  for (const Case& c : cases) {
    const QStringList before = everything();
    // The copy names the acting member as receiver and Carol as sender, and has an id, so the
    // checks for a missing id or sender let it through. The letter from the member itself must
    // therefore be recognized by its stored sender, as the copy claims Carol.
    Notification forged{.id = c.id, .receiverUid = c.who->uid, .senderUid = carol.uid};
    EXPECT_EQ(failure(as(*c.who).acceptFriendLetter(forged)), c.expected) << c.what;
    EXPECT_EQ(everything(), before) << c.what;
  }

  // The sender comes from the stored letter: naming another one befriends nobody else.
  Notification otherSender = letter(toBob);
  otherSender.senderUid = carol.uid;
  run(as(bob).acceptFriendLetter(otherSender));
  EXPECT_TRUE(exists(friendship(alice, bob)));
  EXPECT_FALSE(exists(friendship(bob, carol)));
  EXPECT_EQ(noticesTo(carol, "connectAccepted"), QStringList());
  EXPECT_EQ(noticesTo(alice, "connectAccepted").size(), 1);
}

TEST_F(MemberGraphTest, AMemberWritesNoFriendshipItself) {
  // The rules leave friendships to the steps, even between members who agree.
  QStringList pair{alice.uid, bob.uid};
  std::sort(pair.begin(), pair.end());
  as(alice);
  // Writes past UserService, with the right id and the sorted pair, so that the refusal comes from
  // the backend's rules and not from a check in the service.
  EXPECT_EQ(failure(models::friendsRef()
                        .doc(models::Friend::mutualFriendDocId(alice.uid, bob.uid))
                        .set(models::Friend{.users = pair, .createdAt = DateTime::now(true)})),
            kDenied);
  EXPECT_FALSE(exists(friendship(alice, bob)));
}

TEST_F(MemberGraphTest, AFollowIsOneEdgeAndAFollowerRemovedCannotFollowAgain) {
  as(alice);
  run(alice.service().followUser(person(bob)));
  // Repeating the follow succeeds and hits the same document, so the collection still holds one
  // edge.
  run(alice.service().followUser(person(bob)));
  EXPECT_EQ(run(store.collection("friends").get()).docs().size(), 1);
  // Unlike the sorted pair of a friendship, the order carries meaning here: the follower first,
  // then the followed member.
  EXPECT_EQ(stored(follow(alice, bob)).value("users"), Value(QStringList{alice.uid, bob.uid}));

  // Unfollowing hides nothing.
  run(store.doc(follow(carol, alice))
          .set({{"users", QStringList{carol.uid, alice.uid}},
                {"friendship_kind", "follow"},
                {"created_at", Timestamp{1767225600, 0}}}));
  // The effect of removeFriend() depends on the edge it finds. Carol ends her own follow here;
  // Bob, further down, removes someone who follows him, and only that hides him from the other
  // member.
  run(as(carol).removeFriend(person(alice)));
  EXPECT_FALSE(exists(follow(carol, alice)));
  EXPECT_FALSE(stored(kUsers + carol.uid).contains("hidden_from_search_uids"));

  // Bob removes his follower: Alice no longer finds him and cannot follow him again, neither
  // through the service nor by writing the edge herself.
  run(as(bob).removeFriend(person(alice)));
  EXPECT_FALSE(exists(follow(alice, bob)));
  // The list belongs to the member who removed the follower and names the one who may no longer
  // find him.
  EXPECT_EQ(stored(kUsers + bob.uid).value("hidden_from_search_uids"),
            Value(QStringList{alice.uid}));
  // The service reports a failed precondition with its own text, while the direct write below is
  // stopped by the rules and gives the plain code. Both paths have to be closed.
  EXPECT_EQ(failure(as(alice).followUser(person(bob))), "follow_blocked_by_target");
  EXPECT_EQ(failure(models::friendsRef()
                        .doc(models::Friend::followDocId(alice.uid, bob.uid))
                        .set(models::Friend{.users = {alice.uid, bob.uid},
                                            .createdAt = DateTime::now(true),
                                            .friendshipKind = models::FriendshipKind::follow})),
            kDenied);
  EXPECT_FALSE(exists(follow(alice, bob)));
}

TEST_F(MemberGraphTest, RemovingAFriendEndsBothEdgesTheirGroupEntriesAndTheirChat) {
  // The arguments are read while Alice is still the caller, which letterFrom() left behind; the
  // next line switches to Bob.
  const Notification request = letter(letterFrom(alice, bob));
  run(as(bob).acceptFriendLetter(request));
  QStringList pair{alice.uid, bob.uid};
  std::sort(pair.begin(), pair.end());
  const auto edge = [](const QStringList& users, const char* kind) {
    return MapValue{
        {"users", users}, {"friendship_kind", kind}, {"created_at", Timestamp{1767225600, 0}}};
  };
  // The documents belong to different members, so they are seeded through the store. Accepting a
  // request removes follow edges, so Bob's follow is added after the accept to have both kinds of
  // edge present at once.
  auto batch = store.batch();
  batch.set(store.doc(follow(bob, alice)), edge({bob.uid, alice.uid}, "follow"));
  batch.set(store.doc("groups/ga"),
            {{"uid", alice.uid}, {"users", QStringList{bob.uid, carol.uid}}});
  batch.set(store.doc("groups/gb"), {{"uid", bob.uid}, {"users", QStringList{alice.uid}}});
  batch.set(store.doc("groups/gc"),
            {{"uid", carol.uid}, {"users", QStringList{alice.uid, bob.uid}}});
  // Their direct chat, which Alice opened; an activity's room of the two stays.
  batch.set(store.doc("rooms/dm"), {{"owner_id", alice.uid},
                                    {"activity_id", Value()},
                                    {"participants", pair},
                                    {"intent", "chat"}});
  batch.set(store.doc("rooms/act"),
            {{"owner_id", alice.uid}, {"activity_id", "a1"}, {"participants", pair}});
  run(batch.commit());

  run(as(bob).removeFriend(person(alice)));
  EXPECT_FALSE(exists(friendship(alice, bob)));
  EXPECT_FALSE(exists(follow(bob, alice)));
  // The entries go in both directions: Alice's group drops Bob and keeps Carol, and Bob's group
  // drops Alice. His group had nobody else, so it stays as a document with an empty list.
  EXPECT_EQ(stored("groups/ga").value("users"), Value(QStringList{carol.uid}));
  EXPECT_EQ(stored("groups/gb").value("users"), Value(QStringList()));
  EXPECT_EQ(stored("groups/gc").value("users"), Value(QStringList{alice.uid, bob.uid}))
      << "a third member's group is its own";
  EXPECT_FALSE(exists("rooms/dm"));
  // Both rooms have the same participants and owner; the activity id is what protects this one.
  EXPECT_TRUE(exists("rooms/act"));
  EXPECT_FALSE(stored(kUsers + bob.uid).contains("hidden_from_search_uids"))
      << "an ended friendship hides nobody";
}

TEST_F(MemberGraphTest, AnEndedFriendshipsDirectRoomIsNotOpenedAgain) {
  const Notification request = letter(letterFrom(alice, bob));
  run(as(bob).acceptFriendLetter(request));
  // Takes the service out of the global registry even when the ASSERT below returns early. Its uid
  // callback captures this fixture, so it must not stay registered after the test.
  struct Unregister {
    ~Unregister() { ServiceRegistry::instance().remove<DirectChatService>(); }
  } unregister;
  // Bob's copy of the app remembers the direct rooms it opened in this run.
  DirectChatService& chats = ServiceRegistry::instance().put(std::make_shared<DirectChatService>(
      DirectChatService::Dependencies{.store = PluginRegistry::instance().get<DocumentStore>(),
                                      .uid = [this] { return std::optional(bob.uid); }}));
  // Bob is still the current caller from the accept above, which matches the uid the chat service
  // is given.
  const models::Room before = run(chats.ensureRoom(alice.uid));

  run(as(bob).removeFriend(person(alice)));
  ASSERT_FALSE(exists("rooms/" + before.id.value_or(QString())));
  const models::Room after = run(chats.ensureRoom(alice.uid));
  // A service that still answered from memory would return the id of the deleted room, so the
  // remembered room has to be dropped along with the friendship.
  EXPECT_NE(after.id, before.id);
  EXPECT_TRUE(exists("rooms/" + after.id.value_or(QString())));
}

TEST_F(MemberGraphTest, ConnectingDirectlyNeedsTheTargetsToken) {
  // Turning off Alice's notices alone lets the test tell the two receivers apart after the
  // connection is made.
  run(store.doc(kUsers + alice.uid)
          .update({{"settings", MapValue{{"requestToConnectAcceptedOrRejected", false}}}}));
  const QString token = run(as(bob).connectToken());
  EXPECT_EQ(token.size(), 32);
  EXPECT_EQ(run(bob.service().connectToken()), token) << "made once";

  // A wrong token asks instead.
  using Outcome = UserService::ConnectOutcome;
  // The wrong token does not fail the call. It falls back to an ordinary request, which reaches
  // Bob as a letter with no text.
  EXPECT_EQ(run(as(alice).connectOrAsk(person(bob), "guessed")), Outcome::Requested);
  EXPECT_FALSE(exists(friendship(alice, bob)));
  EXPECT_EQ(noticesTo(bob, "connect"), QStringList{alice.uid + ": "});

  Person target = person(bob);
  target.username = "Bob";
  // True means that a friendship was made by this call. Alice is still the caller from
  // connectOrAsk() above.
  EXPECT_TRUE(run(alice.service().connectDirectly(target, token)));
  EXPECT_EQ(stored(friendship(alice, bob)).value("friendship_kind"), Value("friend"));
  // Bob asks for the notice; Alice turned hers off.
  EXPECT_EQ(
      noticesTo(bob, "connectAccepted"),
      QStringList{alice.uid + ": You and Alice are now connected! Start exploring his/her open "
                              "invitations!"});
  EXPECT_EQ(noticesTo(alice, "connectAccepted"), QStringList());

  // Friends already: no new friendship, no notice, but the follow edges go.
  run(store.doc(follow(bob, alice))
          .set({{"users", QStringList{bob.uid, alice.uid}},
                {"friendship_kind", "follow"},
                {"created_at", Timestamp{1767225600, 0}}}));
  // Even the right token makes nothing new now. The call still clears the follow edge seeded
  // above, and Bob's count of notices stays at 1.
  EXPECT_EQ(run(alice.service().connectOrAsk(target, token)), Outcome::AlreadyFriends);
  EXPECT_FALSE(exists(follow(bob, alice)));
  EXPECT_EQ(noticesTo(bob, "connectAccepted").size(), 1);
}

TEST_F(MemberGraphTest, OperationsFailWithTheirTexts) {
  // Gives Alice a friend, so that following Carol fails as already_friend. It is seeded directly
  // to avoid a request and its accept.
  run(store.doc(friendship(alice, carol))
          .set({{"users", QStringList{alice.uid, carol.uid}},
                {"friendship_kind", "friend"},
                {"created_at", Timestamp{1767225600, 0}}}));
  // Nobody signs in on this device. The shared identity still holds Bob from the letter below when
  // the signed-out rows run, so their refusal has to come from the device's own missing member.
  UserService& nobody = *device("visitor").service;
  const Notification valid = letter(letterFrom(bob, alice));
  Notification noId = valid;
  noId.id = QString();
  Notification noSender = valid;
  noSender.senderUid.reset();

  struct Case {
    const char* what;
    const Member* who;  // none: the signed-out device
    std::function<QCoro::Task<>(UserService&)> act;
    QString expected;
  };
  // Gives the calls that return a bool the same task type as the others. The inner task is taken
  // by value, so the coroutine's frame owns it while it is awaited.
  const auto drop = [](QCoro::Task<bool> t) -> QCoro::Task<> { co_await std::move(t); };
  const QList<Case> cases = {
      {"follow, signed out", nullptr, [&](UserService& s) { return s.followUser(person(bob)); },
       "User not logged in"},
      {"letter, signed out", nullptr,
       [&](UserService& s) { return s.sendFriendLetter(person(bob), "x"); }, "User not logged in"},
      {"connect, signed out", nullptr,
       [&](UserService& s) { return drop(s.connectDirectly(person(bob), "t")); },
       "User not logged in"},
      {"accept, signed out", nullptr, [&](UserService& s) { return s.acceptFriendLetter(valid); },
       "User not logged in"},
      {"remove, signed out", nullptr, [&](UserService& s) { return s.removeFriend(person(bob)); },
       "User not logged in"},
      {"follow oneself", &alice, [&](UserService& s) { return s.followUser(person(alice)); },
       "cannot_follow_self"},
      {"follow a friend", &alice, [&](UserService& s) { return s.followUser(person(carol)); },
       "already_friend"},
      {"connect to oneself", &alice,
       [&](UserService& s) { return drop(s.connectDirectly(person(alice), "t")); },
       "Self connect is not allowed"},
      {"accept without an id", &alice, [&](UserService& s) { return s.acceptFriendLetter(noId); },
       "Invalid notification id"},
      {"accept without a sender", &alice,
       [&](UserService& s) { return s.acceptFriendLetter(noSender); }, "Invalid sender uid"},
      {"reject without an id", &alice, [&](UserService& s) { return s.rejectFriendLetter(noId); },
       "Invalid notification id"},
      {"reject without a sender", &alice,
       [&](UserService& s) { return s.rejectFriendLetter(noSender); }, "Invalid sender uid"},
      {"reject another's letter", &carol,
       [&](UserService& s) { return s.rejectFriendLetter(valid); }, kDenied},
  };
  for (const Case& c : cases) {
    // Choosing the service also sets the caller, so this must happen before act() starts the
    // operation.
    UserService& s = c.who ? as(*c.who) : nobody;
    EXPECT_EQ(failure(c.act(s)), c.expected) << c.what;
  }
}

TEST_F(MemberGraphTest, ARejectedLetterIsMarkedAndItsSenderTold) {
  const QString id = letterFrom(alice, bob);
  // The caller is switched before letter() reads, since C++17 evaluates the object of a call
  // before its arguments.
  run(as(bob).rejectFriendLetter(letter(id)));
  bob.device->settled();
  // False alone would not show a rejection, as an open letter also has accepted set to false; the
  // timestamp in reacted_at is what closes it.
  EXPECT_EQ(stored("notifications/" + id).value("accepted"), Value(false));
  EXPECT_TRUE(stored("notifications/" + id).value("reacted_at").isTimestamp());
  EXPECT_EQ(noticesTo(alice, "notice"),
            QStringList{bob.uid + ": Bob rejected your connect request."});
  EXPECT_FALSE(exists(friendship(alice, bob)));
}

TEST_F(MemberGraphTest, AFriendRequestReportsAFailedWrite) {
  as(alice);
  // The device still holds its member, but the backend no longer knows the caller.
  identity->set(platform::Caller{});
  // Uses alice.service() directly, because as(alice) would put the valid caller back.
  EXPECT_EQ(failure(alice.service().sendFriendLetter(person(bob), "Hi")), kDenied);
}

// ---- The member's own small updates ----

TEST_F(MemberGraphTest, ThePhotosVerifiedMarkFollowsTheBackendsVerifiedImages) {
  // With albums already, so that no move of old photos into them joins in.
  run(store.doc(kUsers + alice.uid)
          .update({{"verified_images", QStringList{"https://v/1.jpg"}},
                   {"photo_schemes", MapValue{{"0", QStringList{"https://v/1.jpg"}}}}}));
  as(alice);
  // The images were written past Alice's device, so the test waits until her loaded profile has
  // them before the photos change.
  ASSERT_TRUE(waitFor([&] { return !alice.service().current()->verifiedImages.isEmpty(); }));
  struct Case {
    QStringList photos;
    bool verified;
  };
  // Only the first photo, the cover, decides the mark: the verified image in first place gives
  // true, the same image in second place gives false, and so does an empty list.
  for (const Case& c : QList<Case>{{{"https://v/1.jpg", "https://p/2.jpg"}, true},
                                   {{"https://p/2.jpg", "https://v/1.jpg"}, false},
                                   {{}, false}}) {
    run(alice.service().updatePhotos(c.photos));
    EXPECT_EQ(stored(kUsers + alice.uid).value("photos"), Value(c.photos));
    EXPECT_EQ(stored(kUsers + alice.uid).value("is_verified"), Value(c.verified))
        << c.photos.join(",").toStdString();
    EXPECT_EQ(alice.service().current()->isVerified, c.verified);
  }
  // A device that claims the mark for another cover is refused by the backend.
  EXPECT_EQ(failure(models::personsRef().doc(alice.uid).update(
                {.photos = QStringList{"https://p/3.jpg"}, .isVerified = true})),
            kDenied);
}

TEST_F(MemberGraphTest, ViewedActivitiesKeepTheLatestHundred) {
  // The end is left out: ids(0, 3) gives a0, a1, a2.
  const auto ids = [](int from, int to) {
    QStringList out;
    for (int i = from; i < to; ++i) out.append(QStringLiteral("a%1").arg(i));
    return out;
  };
  struct Case {
    const char* what;
    QStringList stored;
    QStringList added;
    QStringList expected;
  };
  // New ids go to the end and the oldest are cut from the front. 99 stored plus 3 new make 102, so
  // a0 and a1 go. Known ids neither move nor count again. In the last row a7 is known and b is
  // new, which makes 151; cutting 51 leaves a51 to a149 and b, 100 in all.
  const QList<Case> cases = {
      {"three new to 99", ids(0, 99), ids(99, 102), ids(2, 102)},
      {"known ones only", ids(0, 5), {"a3", "a1"}, ids(0, 5)},
      {"far over the cap already", ids(0, 150), {"a7", "b"}, ids(51, 150) + QStringList{"b"}},
  };
  as(alice);
  for (const Case& c : cases) {
    // The list is replaced in the store without waiting for Alice's device, so the result has to
    // build on the stored list and not on an older copy.
    run(store.doc(kUsers + alice.uid).update({{"viewed_activities", c.stored}}));
    run(alice.service().addViewedActivities(c.added));
    EXPECT_EQ(stored(kUsers + alice.uid).value("viewed_activities"), Value(c.expected)) << c.what;
  }
}

TEST_F(MemberGraphTest, AnActivityIsHiddenOnce) {
  models::Activity activity;
  activity.id = "act-1";
  as(alice);
  run(alice.service().addBlacklistedActivity(activity));
  // Hiding the same activity again succeeds quietly and must not add a second document.
  run(alice.service().addBlacklistedActivity(activity));
  const auto hidden = run(store.collection("blacklists").get()).docs();
  ASSERT_EQ(hidden.size(), 1);
  // The whole document is compared, so an extra field would fail the test as well.
  EXPECT_EQ(hidden.first().data(),
            (MapValue{{"uid", alice.uid}, {"kind", "activity"}, {"tid", "act-1"}}));
}

TEST_F(MemberGraphTest, TwoQuickNoticeTogglesEndWhereTheMemberLeftThem) {
  as(alice);
  const auto refused = [&] {
    return stored(kUsers + alice.uid).value("refuse_to_get_new_activities_notification");
  };
  // The same call adds a uid that is missing from the list and removes one that is there.
  run(alice.service().updatActivitiesNotificationSettings(bob.uid));
  EXPECT_EQ(refused(), Value(QStringList{bob.uid}));

  // Both toggles start before either save is done.
  auto first = alice.service().updatActivitiesNotificationSettings(carol.uid);
  // A QCoro task starts running when it is called, so the second toggle begins before the first is
  // awaited. The first adds Carol and the second must see that and take her out, leaving Bob
  // alone. If both started from the old list, each would add her and she would stay.
  auto second = alice.service().updatActivitiesNotificationSettings(carol.uid);
  run(std::move(first));
  run(std::move(second));
  alice.device->settled();
  EXPECT_EQ(refused(), Value(QStringList{bob.uid}));
  // The stored list and the device's own copy are both checked, since a save that finishes late
  // could leave them different.
  EXPECT_EQ(alice.service().current()->refuseToGetNewActivitiesNotification, QStringList{bob.uid});

  run(alice.service().updatActivitiesNotificationSettings(bob.uid));
  // Toggling the last uid out leaves an empty list in the profile, not a missing field.
  EXPECT_EQ(refused(), Value(QStringList()));
}

}  // namespace
}  // namespace mrv::test
