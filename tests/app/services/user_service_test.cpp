/*
 * Runs the member service on simulated devices that share one store, and checks what login,
 * sign-out, updates and deletion leave in the documents, the preferences and the key store. signIn
 * only creates the auth user; login then loads or creates the member document, binds the device
 * and starts the session's background work. Time moves by advance(), and settled() or waitFor()
 * lets pending work finish before a check. The last tests cover the launch hints and the steps
 * through which other services join sign-in and sign-out.
 */
#include <QImage>
#include <QTest>

#include "app/models/room.h"
#include "app/services/invitation_service.h"
#include "app/services/notifications/avatar_notification_service.h"
#include "engine/completer.h"
#include "services_fixture.h"
#include "support/test_images.h"

namespace mrv::test {
namespace {

using models::Person;
using std::chrono::seconds;

constexpr auto kUsers = "users/";

// A live room of another owner with the member as participant. deleted_at is present but null; a
// test deletes the room by stamping that field.
MapValue chatRoom(const QString& member) {
  return MapValue{{"owner_id", "other"},
                  {"created_at", Timestamp{1767225600, 0}},
                  {"participants", Value::array({member, "other"})},
                  {"intent", "chat"},
                  {"deleted_at", Value()}};
}

TEST_F(ServicesTest, ANewMembersLoginCreatesTheDocumentAndBindsTheDevice) {
  Device& d = device();
  const QString uid = signIn(d);
  run(d.service->login({.issueSessionToken = true}));

  const MapValue data = stored(kUsers + uid);
  EXPECT_EQ(data.value("uid"), Value(uid));
  EXPECT_EQ(data.value("gender"), Value("secret"));
  EXPECT_EQ(data.value("nav_explore_installed"), Value(false));
  EXPECT_EQ(data.value("platform"), Value("linux"));
  EXPECT_TRUE(data.value("app_version_reported_at").isTimestamp());
  EXPECT_FALSE(data.value("active_session_token").toString().isEmpty());
  // The same token has to be in the document and in the device's key store. A device whose stored
  // token differs from the document's is signed out.
  EXPECT_EQ(data.value("active_session_token").toString(),
            *run(d.keys->read("session_active_token")));
  EXPECT_EQ(run(d.keys->read("session_token_uid")), uid);
  ASSERT_TRUE(d.service->current());
  EXPECT_EQ(d.service->current()->uid, uid);
  EXPECT_EQ(d.prefs->getBool(LaunchHintsService::exploreNavPrefKey(uid)), false);
  EXPECT_EQ(d.hints.exploreNavSeed(), false);

  const MapValue secret = stored("secrets/" + uid);
  EXPECT_EQ(secret.value("android_notification_token"), Value("push-token-1"));
  // The token of the other platform is written as an explicit null, which is why both the key and
  // its value are checked.
  EXPECT_TRUE(secret.contains("ios_notification_token") &&
              secret.value("ios_notification_token").isNull());

  // The generated public id lands 5 s later.
  EXPECT_FALSE(stored(kUsers + uid).contains("public_id") &&
               !stored(kUsers + uid).value("public_id").toString().isEmpty());
  // This member has no username, so the generated id consists of padding alone: six zeros.
  advance(seconds(5));
  d.settled();
  EXPECT_EQ(stored(kUsers + uid).value("public_id"), Value("000000"));

  // A renewed push token replaces the stored one alone.
  d.push->refresh("push-token-2");
  d.settled();
  EXPECT_EQ(stored("secrets/" + uid).value("android_notification_token"), Value("push-token-2"));
}

TEST_F(ServicesTest, AReturningMembersLoginKeepsItsFields) {
  Device& d = device();
  const QString uid = signIn(d);
  // Written before login, so that login finds an existing member and has to leave these fields as
  // they are.
  run(store.doc(kUsers + uid)
          .set(MapValue{{"uid", uid},
                        {"username", "Ann"},
                        {"public_id", "ab3"},
                        {"about", "climbs on Sundays"},
                        {"nav_explore_installed", true},
                        {"photos", Value::array({"https://img/1.jpg"})},
                        {"photo_schemes", MapValue{{"0", Value::array({"https://img/1.jpg"})}}}}));
  run(d.service->login());

  ASSERT_TRUE(d.service->current());
  EXPECT_EQ(d.service->current()->username, "Ann");
  advance(seconds(5));
  d.settled();
  const MapValue data = stored(kUsers + uid);
  EXPECT_EQ(data.value("about"), Value("climbs on Sundays"));
  EXPECT_EQ(data.value("public_id"), Value("ab3")) << "three characters are enough to keep";
  EXPECT_EQ(data.value("nav_explore_installed"), Value(true));
  EXPECT_FALSE(data.contains("active_session_token")) << "a start-up login issues no token";
  EXPECT_EQ(d.hints.exploreNavSeed(), true);
  EXPECT_TRUE(d.hints.profileReadyHint());
  EXPECT_EQ(d.prefs->getBool("profile_ready_for_root"), true);
  EXPECT_EQ(d.prefs->getString("current_user_uid"), uid);
  EXPECT_EQ(d.prefs->getString("current_user_avatar_url"), "https://img/1.jpg");
}

TEST_F(ServicesTest, TheMembersAvatarIsKeptAsALocalPictureForNotificationIcons) {
  Device& d = device();
  QStringList fetched;
  // Holds back the second picture until the test completes it, so that its arrival can be placed
  // after the sign-out.
  Completer<QByteArray> slow;
  AvatarNotificationService icons(workspace.path(QStringLiteral("icons")),
                                  [&](QUrl url) -> QCoro::Task<QByteArray> {
                                    fetched.append(url.toString());
                                    if (url.path() == QLatin1String("/2.jpg"))
                                      co_return co_await slow.task();
                                    co_return test::pngBytes(QSize(300, 300));
                                  });
  d.hints.setAvatarIcons(
      [&icons](QString url, QString uid) { return icons.notificationIcon(url, uid); });
  const QString uid = signIn(d);
  run(store.doc(kUsers + uid)
          .set(MapValue{{"uid", uid},
                        {"username", "Ann"},
                        {"photos", Value::array({"https://img/1.jpg"})},
                        {"photo_schemes", MapValue{{"0", Value::array({"https://img/1.jpg"})}}}}));
  run(d.service->login());
  run(d.hints.settled());

  const QString path = d.prefs->getString("current_user_avatar_path").value_or(QString());
  EXPECT_TRUE(path.startsWith(icons.cacheFolder())) << path.toStdString();
  // The source picture is 300 by 300; the kept file has the icon's side length, so it was scaled
  // and not just copied.
  EXPECT_EQ(QImage(path).width(), AvatarNotificationService::kSide);
  EXPECT_EQ(fetched, QStringList{"https://img/1.jpg"});

  // A new photo whose picture comes only after the member signed out is not kept.
  run(store.doc(kUsers + uid)
          .update({{"photos", Value::array({"https://img/2.jpg"})},
                   {"photo_schemes", MapValue{{"0", Value::array({"https://img/2.jpg"})}}}}));
  // The download must have begun before the sign-out. Otherwise the test would not cover a picture
  // that arrives late.
  ASSERT_TRUE(waitFor([&] { return fetched.contains("https://img/2.jpg"); }));
  run(d.service->logout());
  slow.complete(test::pngBytes(QSize(300, 300)));
  run(d.hints.settled());
  EXPECT_FALSE(d.prefs->containsKey("current_user_avatar_path"));
}

TEST_F(ServicesTest, LoginWithoutAnySignedInMemberFails) {
  Device& d = device();
  try {
    run(d.service->login());
    // Without this line a login that does not throw would pass unnoticed.
    ADD_FAILURE() << "login succeeded";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "User not logged in");
  }
  EXPECT_FALSE(d.service->current());
}

TEST_F(ServicesTest, PublicIdsAreGeneratedFromTheUsernameAndSkipTakenOnes) {
  struct Row {
    const char* username;
    QStringList taken;
    const char* expected;
  };
  // The username is lowercased, characters outside a-z and 0-9 are dropped, and zeros pad it to
  // six: "Zoë Li" becomes zoli, then zoli00. If that is taken, a number from 1 upwards is appended
  // to the padded form, giving zoli001 and then zoli002. In the last row 1 to 9 are taken, so
  // ab0000 gets 10 and becomes ab000010.
  const QList<Row> rows = {
      {"Zoë Li", {"zoli00", "zoli001"}, "zoli002"},
      {"Li", {}, "li0000"},
      {"", {"000000"}, "0000001"},
      {"Maximilian_99", {}, "maximilian99"},
      {"ab",
       {"ab0000", "ab00001", "ab00002", "ab00003", "ab00004", "ab00005", "ab00006", "ab00007",
        "ab00008", "ab00009"},
       "ab000010"},
  };
  for (const Row& row : rows) {
    int n = 0;
    for (const QString& id : row.taken) {
      // The expected id and the counter together give each taken entry a document of its own; with
      // a shared path a later entry would replace an earlier one.
      run(store.doc(QStringLiteral("users/taken-%1-%2").arg(row.expected).arg(n++))
              .set(MapValue{{"uid", "someone"}, {"public_id", id}}));
    }
    EXPECT_EQ(run(PublicIdService::freePublicId(row.username)), row.expected) << row.username;
  }
}

TEST_F(ServicesTest, TwoMembersOfOneNameSigningInTogetherGetTwoPublicIds) {
  Device& ann = device();
  const QString annUid = signIn(ann);
  Device& other = device(QStringLiteral("other"));
  const QString otherUid = signIn(other, QStringLiteral("ann.lee@example.com"));
  for (const QString& uid : {annUid, otherUid})
    run(store.doc("users/" + uid).set(MapValue{{"uid", uid}, {"username", "Ann Lee"}}));
  // Each finds "annlee" free before either claims it.
  run(ann.service->login({.issueSessionToken = true}));
  run(other.service->login({.issueSessionToken = true}));
  // One advance makes the delayed id step of both logins due together, which is what brings the
  // two claims into conflict.
  advance(seconds(5));
  ann.settled();
  other.settled();

  const QString first = stored("users/" + annUid).value("public_id").toString();
  const QString second = stored("users/" + otherUid).value("public_id").toString();
  // Compared as a set, because either member may win the claim. "annlee" already has six
  // characters, so it needs no padding and the other member gets annlee1.
  EXPECT_EQ(QSet<QString>({first, second}), QSet<QString>({"annlee", "annlee1"}));
}

TEST_F(ServicesTest, AWeakPublicIdIsReplacedAtLogin) {
  struct Row {
    const char* stored;  // "=uid" stands for the member's own uid
    const char* expected;
  };
  // One backend for all rows: the second member meets the first one's id.
  const QList<Row> rows = {{"=uid", "zoli00"}, {"ab", "zoli001"}, {"ab3", "ab3"}};
  // An id equal to the uid is replaced, and so is one of two characters; three are enough to keep.
  // Both replacements start from "Zoë Li", so the second row finds zoli00 taken by the first and
  // moves on to zoli001.
  for (const Row& row : rows) {
    Device& d = device(QString::fromLatin1(row.stored));
    const QString uid = signIn(
        d, QStringLiteral("%1@example.com").arg(QString::fromLatin1(row.stored).remove('=')));
    const QString before =
        QString::fromLatin1(row.stored) == "=uid" ? uid : QString::fromLatin1(row.stored);
    run(store.doc(kUsers + uid)
            .set(MapValue{{"uid", uid}, {"username", "Zoë Li"}, {"public_id", before}}));
    run(d.service->login());
    advance(seconds(5));
    d.settled();
    EXPECT_EQ(stored(kUsers + uid).value("public_id"), Value(row.expected)) << row.stored;
  }
}

TEST_F(ServicesTest, ASignInOnAnotherDeviceSignsTheOlderOneOut) {
  Device& a = device("a");
  Device& b = device("b");
  const QString uid = signIn(a);
  run(a.service->login({.issueSessionToken = true}));
  ASSERT_TRUE(a.security.isMonitoring());
  // The device's own token write changes nothing.
  QCoreApplication::processEvents();
  EXPECT_TRUE(a.auth->currentUser());

  // Both devices sign in to the same account. The login that follows issues a new token, which
  // replaces the one device a holds.
  ASSERT_EQ(signIn(b), uid);
  run(b.service->login({.issueSessionToken = true}));

  // Device a learns of the new token through its monitoring and not through a call of its own, so
  // the result has to be waited for.
  EXPECT_TRUE(waitFor([&] { return !a.auth->currentUser() && !a.service->current(); }));
  EXPECT_FALSE(a.security.isMonitoring());
  EXPECT_FALSE(run(a.keys->read("session_active_token")));
  EXPECT_TRUE(b.auth->currentUser());
  EXPECT_TRUE(b.service->current());
  EXPECT_TRUE(b.security.isMonitoring());
  EXPECT_EQ(stored("secrets/" + uid).value("android_notification_token"), Value("push-token-1"))
      << "a forced sign-out leaves the push binding to the device that took over";
}

TEST_F(ServicesTest, AStartUpLoginWithADisplacedTokenSignsOutAtOnce) {
  Device& d = device();
  const QString uid = signIn(d);
  // Sets up the state after another device took over while this one was not running: the key store
  // holds old-token for this member, the document newer-token.
  run(d.keys->write("session_token_uid", uid));
  run(d.keys->write("session_active_token", "old-token"));
  run(store.doc(kUsers + uid).set(MapValue{{"uid", uid}, {"active_session_token", "newer-token"}}));
  // No new token is requested here. Issuing one would overwrite newer-token and hide the mismatch
  // that the monitoring has to find.
  run(d.service->login());
  run(d.security.startMonitoring(uid));
  EXPECT_TRUE(waitFor([&] { return !d.auth->currentUser(); }));
}

TEST_F(ServicesTest, TheHeartbeatStampsPresenceEveryThirtySeconds) {
  Device& d = device();
  const QString uid = signIn(d);
  run(d.service->login());
  // Login itself leaves no presence stamp; the first comes with the first beat, 30 seconds later.
  EXPECT_FALSE(stored(kUsers + uid).value("onlined_at").isTimestamp());

  advance(seconds(30));
  EXPECT_TRUE(waitFor([&] { return stored(kUsers + uid).value("onlined_at").isTimestamp(); }));
  const Value first = stored(kUsers + uid).value("onlined_at");
  advance(seconds(30));
  EXPECT_TRUE(waitFor([&] { return stored(kUsers + uid).value("onlined_at") != first; }));

  run(d.service->logout());
  d.settled();
  // Clears the last stamp, so that a beat after the sign-out would show up as a timestamp where
  // null is expected.
  run(store.doc(kUsers + uid).update(MapValue{{"onlined_at", Value()}}));
  advance(seconds(30));
  QCoreApplication::processEvents();
  EXPECT_TRUE(stored(kUsers + uid).value("onlined_at").isNull()) << "no beat while signed out";
}

TEST_F(ServicesTest, SignOutClearsHintsTokenBindingAndTopics) {
  Device& d = device();
  const QString uid = signIn(d);
  // Both rooms exist before the login. Each room the member takes part in becomes a push topic
  // named "room_" plus the room's id.
  for (const char* room : {"r1", "r2"}) {
    run(store.doc(QStringLiteral("rooms/") + room).set(chatRoom(uid)));
  }
  run(store.doc(kUsers + uid)
          .set(MapValue{
              {"uid", uid}, {"username", "Ann"}, {"photos", Value::array({"https://img/1.jpg"})}}));
  run(d.service->login({.issueSessionToken = true}));
  EXPECT_TRUE(waitFor([&] { return d.push->topics == QSet<QString>{"room_r1", "room_r2"}; }));

  // A room that is deleted leaves the member's list, and its topic goes.
  run(store.doc("rooms/r1").update(MapValue{{"deleted_at", FieldValue::serverTimestamp()}}));
  EXPECT_TRUE(waitFor([&] { return d.push->topics == QSet<QString>{"room_r2"}; }));
  EXPECT_TRUE(d.prefs->containsKey("profile_ready_for_root"));
  // The launch splash's restore record lives in the registered preferences.
  d.registry.put<platform::Preferences>(d.prefs);
  // Stands for a restore record left by the launch splash. The sign-out has to remove the keys
  // that tell who was where, and keep the build key.
  for (const char* key :
       {"session_restore_uid", "session_restore_room_id", "session_restore_build"})
    d.prefs->setString(key, "x");
  d.prefs->setInt("session_restore_at", 1);
  d.prefs->setInt("session_restore_tab", 2);

  run(d.service->logout());
  d.settled();

  EXPECT_FALSE(d.service->current());
  EXPECT_FALSE(d.auth->currentUser());
  EXPECT_FALSE(d.hints.profileReadyHint());
  for (const char* key : {"profile_ready_for_root", "current_user_uid", "current_user_avatar_url",
                          "session_restore_uid", "session_restore_at", "session_restore_tab",
                          "session_restore_room_id"}) {
    EXPECT_FALSE(d.prefs->containsKey(key)) << key;
  }
  EXPECT_TRUE(d.prefs->containsKey("session_restore_build"))
      << "the build check outlives sign-outs";
  EXPECT_FALSE(run(d.keys->read("session_token_uid")));
  EXPECT_FALSE(d.security.isMonitoring());
  EXPECT_TRUE(d.push->topics.isEmpty());
  EXPECT_EQ(d.push->deletedTokens, 1);
  // The sign-out removes the push token from the member's secrets, unlike a forced one, where the
  // binding already belongs to the device that took over.
  EXPECT_FALSE(stored("secrets/" + uid).contains("android_notification_token"));

  // A room added after sign-out reaches no listener.
  run(store.doc("rooms/r3").set(chatRoom(uid)));
  QCoreApplication::processEvents();
  EXPECT_TRUE(d.push->topics.isEmpty());
}

TEST_F(ServicesTest, TheZombieCheckDropsOnlyAHalfSignedInState) {
  Device& d = device();
  run(d.service->ensureSignedOutIfZombie());  // nobody: nothing at all
  EXPECT_FALSE(d.auth->currentUser());

  signIn(d);
  // This is the half signed-in state: there is an auth user, but no login has loaded a member.
  ASSERT_FALSE(d.service->current());
  run(d.service->ensureSignedOutIfZombie());
  EXPECT_FALSE(d.auth->currentUser());
}

TEST_F(ServicesTest, DeletionMarksTheDocumentAndRemovesTheAccount) {
  Device& d = device();
  const QString uid = signIn(d);
  run(d.service->login());
  run(d.service->deleteAccount());
  // The document is kept and only stamped as deleted, while the auth account and the held member
  // are gone.
  EXPECT_TRUE(stored(kUsers + uid).value("deleted_at").isTimestamp());
  EXPECT_FALSE(d.auth->currentUser());
  EXPECT_FALSE(d.service->current());
  // After the deletion nobody is signed in, so a second call has no account to work on and throws.
  EXPECT_THROW(run(d.service->deleteAccount()), Error);
}

TEST_F(ServicesTest, AFieldUpdateKeepsAConcurrentChangeToAnotherField) {
  Device& d = device();
  const QString uid = signIn(d);
  run(store.doc(kUsers + uid).set(MapValue{{"uid", uid}, {"username", "Ann"}, {"about", "old"}}));
  run(d.service->login());

  // Another device changes "about" while this one still holds the old record.
  run(store.doc(kUsers + uid).update(MapValue{{"about", "written elsewhere"}}));
  // Only the fields set in Changes are written. Sending the whole held record would put "old" back
  // into about.
  run(d.service->updateUser(Person::Changes{.username = "Anna"}));
  MapValue data = stored(kUsers + uid);
  EXPECT_EQ(data.value("username"), Value("Anna"));
  EXPECT_EQ(data.value("about"), Value("written elsewhere"));

  // The whole-record form writes only what differs from the held member: a change that another
  // process made and that has not reached this one yet stays.
  EXPECT_TRUE(waitFor([&] { return d.service->current()->about == "written elsewhere"; }));
  Person edited = *d.service->current();
  // A second store on the same file with a backend of its own plays the other process, so its
  // writes do not pass through this test's store.
  DocumentStore otherProcess(std::make_shared<backend::SqliteBackend>(workspace.backendFile()));
  // Both started before either runs: the other process's change cannot have reached this one.
  auto elsewhere = otherProcess.doc(kUsers + uid).update(MapValue{{"mbti", "INTJ"}});
  // city is the one difference from the held member, so it is the one field to be written; mbti
  // from the other process has to survive.
  edited.city = "Lyon";
  auto here = d.service->updateUser(edited);
  run(std::move(elsewhere));
  run(std::move(here));
  data = stored(kUsers + uid);
  EXPECT_EQ(data.value("city"), Value("Lyon"));
  EXPECT_EQ(data.value("mbti"), Value("INTJ"));
  EXPECT_EQ(data.value("username"), Value("Anna"));
}

}  // namespace
}  // namespace mrv::test

namespace mrv::test {
namespace {

TEST_F(ServicesTest, TheExploreTabSeedPrefersTheLocalChoice) {
  struct Row {
    const char* what;
    std::optional<bool> pref;      // "nav_explore_installed_" + uid on the device
    std::optional<bool> document;  // nav_explore_installed of the member document
    std::optional<bool> earlier;   // the seed published earlier in the run
    bool expected;
  };
  // The order is preference, document, earlier seed, and true as the last resort. In the second
  // row the document's false beats the earlier true.
  const QList<Row> rows = {
      {"the device's choice wins", false, true, std::nullopt, false},
      {"the document's value is taken and kept", std::nullopt, false, true, false},
      {"neither: the earlier seed", std::nullopt, std::nullopt, false, false},
      {"nothing at all: installed", std::nullopt, std::nullopt, std::nullopt, true},
  };
  Device& d = device();
  for (const Row& row : rows) {
    // The row's description doubles as the uid. Rows share the device's preferences and the store,
    // so each needs a key and a document of its own.
    const QString uid = QString::fromLatin1(row.what);
    if (row.pref) d.prefs->setBool(LaunchHintsService::exploreNavPrefKey(uid), *row.pref);
    MapValue data{{"uid", uid}};
    if (row.document) data.insert("nav_explore_installed", *row.document);
    run(store.doc("users/" + uid).set(data));
    // A run of its own: the seed published earlier is the row's.
    LaunchHintsService hints(d.prefs);
    if (row.earlier) hints.publishExploreNavSeed(*row.earlier);
    // Starts empty, so the comparison below also fails if the signal is not sent at all.
    std::optional<bool> told;
    QObject::connect(&hints, &LaunchHintsService::exploreNavSeedPublished,
                     [&told](bool value) { told = value; });

    run(hints.prepareExploreNavSeed(uid));
    EXPECT_EQ(hints.exploreNavSeed(), row.expected) << row.what;
    EXPECT_EQ(told, row.expected) << row.what;
    // A value taken from the document is also saved on the device, where it takes first place from
    // then on.
    if (row.document && !row.pref) {
      EXPECT_EQ(d.prefs->getBool(LaunchHintsService::exploreNavPrefKey(uid)), *row.document)
          << row.what;
    }
  }
}

TEST_F(ServicesTest, TheProfileReadyHintIsRestoredFromPreferences) {
  Device& d = device();
  // With no stored preference the restore gives false and does not fail.
  EXPECT_FALSE(d.hints.restoreProfileReadyHint());
  d.prefs->setBool("profile_ready_for_root", true);
  EXPECT_TRUE(d.hints.restoreProfileReadyHint());
  EXPECT_TRUE(d.hints.profileReadyHint());
}

}  // namespace
}  // namespace mrv::test

namespace mrv::test {
namespace {

// A later subsystem's part in the session, as it would add it: it records what it saw, and can
// be made to fail.
struct RecordingPart {
  QStringList seen;
  std::optional<Error> failure;

  QCoro::Task<> onSignedIn(const MemberSignedIn& event) {
    // Recorded before the throw, so a call that fails still leaves its entry.
    seen << QStringLiteral("signed in ") + event.uid;
    if (failure) throw *failure;
    co_return;
  }
  QCoro::Task<> onSigningOut(const MemberSigningOut& event) {
    seen << QStringLiteral("signing out ") + event.uid;
    co_return;
  }
};

TEST_F(ServicesTest, ALaterServiceTakesPartInSignInAndSignOutThroughTheSessionSteps) {
  Device& d = device();
  const QString uid = signIn(d);
  RecordingPart part;
  // The callback refers to part, which is declared before both subscriptions and so outlives them.
  Subscription signedIn = d.service->signedInSteps().add(
      [&part](const MemberSignedIn& event) { return part.onSignedIn(event); });
  Subscription signingOut = d.service->signingOutSteps().add(
      [&part](const MemberSigningOut& event) { return part.onSigningOut(event); });

  run(d.service->login());
  // Added last, it runs after the parts start-up registers: the device is bound by then.
  EXPECT_EQ(part.seen, QStringList({"signed in " + uid}));
  EXPECT_EQ(stored("secrets/" + uid).value("android_notification_token"), Value("push-token-1"));

  // Its failure is the login's.
  part.failure = Error(errc::kUnavailable, QStringLiteral("part offline"));
  EXPECT_THROW(run(d.service->login()), Error);
  part.failure.reset();

  run(d.service->logout());
  // The failed login has recorded an entry too, so only the last one is compared.
  EXPECT_EQ(part.seen.last(), "signing out " + uid);

  // Once its subscription ends, the session no longer asks it.
  signedIn.cancel();
  // The sign-out part is still subscribed, but nothing signs out before the check, so an entry
  // could only come from the cancelled one.
  part.seen.clear();
  signIn(d);
  run(d.service->login());
  EXPECT_TRUE(part.seen.isEmpty());
}

// Two parts of the sign-in where the first waits for the second to begin: one after the other,
// the login would never end.
struct WaitingParts {
  QStringList seen;
  Completer<> secondBegan;
  std::optional<Error> firstFails, secondFails;

  QCoro::Task<> first(const MemberSignedIn&) {
    // Suspends until second() has begun, which fixes the order of the entries whichever part is
    // started first.
    co_await secondBegan;
    seen << QStringLiteral("first ended");
    if (firstFails) throw *firstFails;
  }
  QCoro::Task<> second(const MemberSignedIn&) {
    // The entry comes before complete(), because completing may resume first() at once and its
    // entry has to follow this one.
    seen << QStringLiteral("second began");
    secondBegan.complete();
    if (secondFails) throw *secondFails;
    co_return;
  }
};

TEST_F(ServicesTest, TheSignInPartsRunSideBySideAndTheFirstAddedFailureIsTheLogins) {
  Device& d = device();
  signIn(d);
  WaitingParts parts;
  Subscription first = d.service->signedInSteps().add(
      [&parts](const MemberSignedIn& event) { return parts.first(event); });
  Subscription second = d.service->signedInSteps().add(
      [&parts](const MemberSignedIn& event) { return parts.second(event); });

  run(d.service->login());
  EXPECT_EQ(parts.seen, QStringList({"second began", "first ended"}));

  // Both fail: each still runs to its end, and the login fails as the first added did.
  parts = {};
  // The reset also brought a new secondBegan. With the completed one from the first login, first()
  // would no longer have to wait for second().
  parts.firstFails = Error(errc::kUnavailable, QStringLiteral("first offline"));
  parts.secondFails = Error(errc::kPermissionDenied, QStringLiteral("second refused"));
  // second() fails earlier in time, since first() is still waiting for it, yet the login reports
  // kUnavailable: the order of adding decides, not the order of failing.
  EXPECT_EQ(errorOf(d.service->login()), QString::fromLatin1(errc::kUnavailable));
  EXPECT_EQ(parts.seen, QStringList({"second began", "first ended"}));
}

}  // namespace
}  // namespace mrv::test
