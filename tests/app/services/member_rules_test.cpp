#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/look_and_feel_fixture.h"
#include "app/services/activity_document.h"
#include "app/services/invitation_service.h"
#include "app/services/pending_growth_attribution_service.h"
#include "backend/access_rules.h"
#include "backend/steps/participation_steps.h"
#include "engine/error_sink.h"
#include "platform/auth/auth_caller_identity.h"
#include "platform/auth/auth_fixture.h"
#include "platform/crash/crash_reporter.h"
#include "services_fixture.h"
#include "support/forwarding_store_backend.h"
#include "support/log_capture.h"

namespace mrv::test {
namespace {

using std::chrono::seconds;

// The member session's own writes, made as the app makes them: through a member's connection
// whose caller is whoever the registered account client has signed in, under the backend's rules.
class MemberConnectionTest : public ServicesTest {
 protected:
  Device& signedInDevice() {
    Device& d = device();
    PluginRegistry::instance().clear();
    auto registrar = PluginRegistry::instance().registrar(QStringLiteral("document_store"));
    registrar.provide(std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
        workspace.backendFile(), std::make_shared<platform::auth::AuthCallerIdentity>(),
        backend::AccessRules::builtIn())));
    PluginRegistry::instance().registrar(QStringLiteral("auth")).provide(d.auth);
    models::resetGlobalReferences();
    return d;
  }
  // The invitation service of a device, its steps run by the backend as the device's member.
  static InvitationService invitationsOf(Device& d, const TempWorkspace& workspace,
                                         const std::shared_ptr<backend::EmbeddedAuth>& accounts) {
    auto host = std::make_shared<backend::FunctionHost>(
        DocumentStore(std::make_shared<backend::SqliteBackend>(workspace.backendFile())), nullptr,
        accounts);
    backend::registerParticipationSteps(*host);
    return InvitationService({.signedInUid = [&d] { return d.service->uid(); },
                              .functions = std::make_shared<platform::functions::CallableFunctions>(
                                  host, std::make_shared<DeviceCaller>(d.auth))});
  }
  // An activity as a host publishes it: scheduled, an hour from now, with its participants.
  void activity(const QString& id, const QString& host, const QStringList& participants) {
    run(store.doc("activities/" + id)
            .set(scheduledActivityDocument(host, participants, fakeClock.nowMillis())));
  }
  QStringList holdersOf(const QString& publicId) {
    return ids(run(store.collection(QStringLiteral("users"))
                       .whereEqualTo(QStringLiteral("public_id"), publicId)
                       .get()));
  }
};

TEST_F(MemberConnectionTest, TheSessionsWritesStayWithinTheRules) {
  QStringList reported;
  setErrorSink(
      [&](std::exception_ptr error, const QString&) { reported.append(describeException(error)); });
  Device& d = signedInDevice();
  const QString uid = signIn(d);
  run(d.service->login({.issueSessionToken = true}));
  advance(seconds(5));  // the public id
  d.settled();
  advance(seconds(30));  // a presence stamp
  d.push->refresh(QStringLiteral("push-token-2"));
  d.settled();

  EXPECT_EQ(stored("users/" + uid).value("uid"), Value(uid));
  EXPECT_FALSE(stored("users/" + uid).value("public_id").toString().isEmpty());
  EXPECT_EQ(stored("secrets/" + uid).value("android_notification_token"), Value("push-token-2"));
  InvitationService invitations = invitationsOf(d, workspace, accounts);
  run(d.service->leaveActivities(invitations));
  run(d.service->deleteAccount());
  EXPECT_TRUE(stored("users/" + uid).value("deleted_at").isTimestamp());
  setErrorSink({});
  EXPECT_EQ(reported, QStringList());
}

TEST_F(MemberConnectionTest, ALogoutDropsTheDevicesPushBindingsWhileTheRulesStillLetIt) {
  QStringList reported;
  setErrorSink(
      [&](std::exception_ptr error, const QString&) { reported.append(describeException(error)); });
  Device& d = signedInDevice();
  const QString uid = signIn(d);
  run(store.doc(QStringLiteral("rooms/r1"))
          .set(MapValue{{"owner_id", "other"},
                        {"created_at", Timestamp{1767225600, 0}},
                        {"participants", Value::array({uid, "other"})},
                        {"intent", "chat"},
                        {"deleted_at", Value()}}));
  run(d.service->login({.issueSessionToken = true}));
  d.settled();
  ASSERT_TRUE(waitFor([&] { return d.push->topics == QSet<QString>{"room_r1"}; }));
  ASSERT_EQ(stored("secrets/" + uid).value("android_notification_token"), Value("push-token-1"));

  run(d.service->logout());
  d.settled();

  EXPECT_FALSE(d.auth->currentUser());
  EXPECT_TRUE(d.push->topics.isEmpty());
  EXPECT_EQ(d.push->deletedTokens, 1);
  EXPECT_FALSE(stored("secrets/" + uid).contains("android_notification_token"));
  EXPECT_EQ(d.notifications->cancelledAll, 1);
  setErrorSink({});
  EXPECT_EQ(reported, QStringList());
}

// Where the member first came from is recorded at the sign-in, under the rules, once per account;
// the crash reports name the member from the sign-in on.
TEST_F(MemberConnectionTest, TheFirstTouchIsRecordedOnceAndTheCrashReportsNameTheMember) {
  using Pending = PendingGrowthAttributionService;
  auto crash = std::make_shared<platform::crash::CrashReporter>(workspace.profileDir());
  Device& d = signedInDevice();
  PluginRegistry::instance().registrar(QStringLiteral("crash_reports")).provide(crash);
  // Two links before the sign-up: the later source wins, the earlier campaign stays; a link
  // with neither a source nor a key changes nothing.
  Pending::captureFromUri(QUrl(QStringLiteral("https://marovine.app/u/ann?s=sp&c=spring")),
                          *d.prefs);
  Pending::captureFromUri(QUrl(QStringLiteral("https://marovine.app/p/cafe?s=pc")), *d.prefs);
  Pending::captureFromUri(QUrl(QStringLiteral("https://marovine.app/a/x?m=gm&c=autumn")), *d.prefs);
  const QString uid = signIn(d);
  run(d.service->login({.issueSessionToken = true}));
  d.settled();

  const MapValue first = stored("growth_attribution/" + uid);
  EXPECT_EQ(first.value("acquisition_source"), Value("share_commercial"));
  EXPECT_EQ(first.value("utm_source"), Value("share_commercial"));
  EXPECT_EQ(first.value("utm_campaign"), Value("spring"));
  EXPECT_FALSE(first.contains("utm_medium"));
  EXPECT_FALSE(first.contains("mv_src"));
  EXPECT_TRUE(first.value("recorded_at").isTimestamp());
  for (const char* key : {Pending::kSourceKey, Pending::kCampaignKey})
    EXPECT_FALSE(d.prefs->containsKey(QString::fromLatin1(key))) << key;

  // A later link and sign-in: the first record stays, the pending values go.
  Pending::captureFromUri(QUrl(QStringLiteral("https://marovine.app/a/x#/?g=aq_9")), *d.prefs);
  EXPECT_EQ(d.prefs->getString(QString::fromLatin1(Pending::kAttributionKey)),
            QStringLiteral("aq_9"));
  run(d.service->login({.issueSessionToken = true}));
  d.settled();
  EXPECT_EQ(stored("growth_attribution/" + uid), first);
  EXPECT_FALSE(d.prefs->containsKey(QString::fromLatin1(Pending::kAttributionKey)));

  run(crash->recordError(QStringLiteral("StateError"), QStringLiteral("after the sign-in"), {}));
  QFile reports(crash->reportFile());
  ASSERT_TRUE(reports.open(QIODevice::ReadOnly));
  EXPECT_EQ(QJsonDocument::fromJson(reports.readAll().trimmed().split('\n').last())
                .object()
                .value("user_id")
                .toString(),
            uid);
}

// Preferences in memory that refuse to keep some keys.
class RefusingPreferences : public MemoryPreferences {
 public:
  bool setValue(const QString& key, const platform::PrefValue& v) override {
    return !refused.contains(key) && MemoryPreferences::setValue(key, v);
  }
  QStringList refused;
};

// A capture whose write the preferences refuse ends there: the values written before it stay,
// the ones after it are not tried, an earlier link's value stays in place, and the capture does
// not report itself done.
TEST(PendingGrowthAttributionCaptureTest, ARefusedWriteEndsTheCaptureThere) {
  using Pending = PendingGrowthAttributionService;
  const QString source = QString::fromLatin1(Pending::kSourceKey);
  const QString medium = QString::fromLatin1(Pending::kMediumKey);
  const QString campaign = QString::fromLatin1(Pending::kCampaignKey);
  const QString key = QString::fromLatin1(Pending::kAttributionKey);
  const QUrl link(QStringLiteral("https://marovine.app/a/x?s=a&m=gm&c=spring&g=aq_1"));
  const QMap<QString, QString> all{{source, "share_activity"},
                                   {medium, "google_maps_review"},
                                   {campaign, "spring"},
                                   {key, "aq_1"}};
  const struct {
    QString refused;  // "" when every write is kept
    QStringList kept;
  } cases[] = {
      {"", {source, medium, campaign, key}},
      {source, {}},
      {medium, {source}},
      {campaign, {source, medium}},
      {key, {source, medium, campaign}},
  };
  for (const auto& c : cases) {
    RefusingPreferences prefs;
    prefs.setString(campaign, QStringLiteral("winter"));  // from an earlier link
    if (!c.refused.isEmpty()) prefs.refused = {c.refused};
    const LogCapture log;
    Pending::captureFromUri(link, prefs);

    QMap<QString, QString> expected{{campaign, "winter"}};
    for (const QString& kept : c.kept) expected.insert(kept, all.value(kept));
    QMap<QString, QString> stored;
    for (const QString& name : prefs.keys()) stored.insert(name, *prefs.getString(name));
    EXPECT_EQ(stored, expected) << c.refused.toStdString();
    EXPECT_EQ(log.contains(QStringLiteral("PendingGrowthAttribution: captured")),
              c.refused.isEmpty())
        << c.refused.toStdString();
  }
}

// A connection whose reads of a document or whose writes fail, counting what it was asked.
class UnreachableRecords : public ForwardingStoreBackend {
 public:
  using ForwardingStoreBackend::ForwardingStoreBackend;
  QCoro::Task<DocumentData> getDocument(QString path, Source source) override {
    ++reads;
    if (failReads) throw Error(errc::kUnavailable, QStringLiteral("offline"));
    return m_inner->getDocument(std::move(path), source);
  }
  QCoro::Task<> commit(QList<Write> writes) override {
    ++commits;
    if (failWrites) throw Error(errc::kUnavailable, QStringLiteral("offline"));
    return m_inner->commit(std::move(writes));
  }
  bool failReads = false;
  bool failWrites = false;
  int reads = 0;
  int commits = 0;
};

// What a flush leaves pending when it cannot finish, and when there is nothing to record: a
// failed read or write reaches the caller and keeps every value for the next sign-in; a medium
// and a campaign without a source or a key are not recorded and not cleared.
TEST_F(MemberConnectionTest, AFlushThatCannotFinishKeepsThePendingValues) {
  using Pending = PendingGrowthAttributionService;
  const struct {
    const char* name;
    const char* link;
    bool failReads;
    bool failWrites;
    const char* error;  // "" when the flush ends without one
    int reads;
  } cases[] = {
      {"read fails", "https://marovine.app/a/x?s=sp&m=qr&c=spring&g=aq_1", true, false,
       errc::kUnavailable, 1},
      {"write fails", "https://marovine.app/a/x?s=sp&m=qr&c=spring&g=aq_1", false, true,
       errc::kUnavailable, 1},
      {"medium and campaign only", "https://marovine.app/a/x?s=sp&m=qr&c=spring&g=aq_1", false,
       false, "", 0},
  };
  for (const auto& c : cases) {
    MemoryPreferences prefs;
    Pending::captureFromUri(QUrl(QString::fromLatin1(c.link)), prefs);
    if (c.reads == 0) {
      // What a capture the preferences cut short can leave: a medium and a campaign.
      prefs.remove(QString::fromLatin1(Pending::kSourceKey));
      prefs.remove(QString::fromLatin1(Pending::kAttributionKey));
    }
    QMap<QString, QString> before;
    for (const QString& key : prefs.keys()) before.insert(key, *prefs.getString(key));
    auto connection = std::make_shared<UnreachableRecords>(backend);
    connection->failReads = c.failReads;
    connection->failWrites = c.failWrites;

    EXPECT_EQ(errorOf(Pending::tryFlushToFirestore(QStringLiteral("ann"), prefs,
                                                   DocumentStore(connection))),
              QString::fromLatin1(c.error))
        << c.name;
    QMap<QString, QString> after;
    for (const QString& key : prefs.keys()) after.insert(key, *prefs.getString(key));
    EXPECT_EQ(after, before) << c.name;
    EXPECT_EQ(connection->reads, c.reads) << c.name;
    EXPECT_EQ(connection->commits, c.failWrites ? 1 : 0) << c.name;
    EXPECT_FALSE(run(store.doc("growth_attribution/ann").get()).exists()) << c.name;
  }
}

// A sign-in on a host without a document store: the flush fails alone, logged, and the link
// stays pending.
TEST_F(MemberConnectionTest, ASignInWithoutADocumentStoreKeepsTheLinkPending) {
  using Pending = PendingGrowthAttributionService;
  Device& d = device();
  UserService session(d.auth);
  const Pending pending(session, d.prefs);
  Pending::captureFromUri(QUrl(QStringLiteral("https://marovine.app/a/x?g=aq_7")), *d.prefs);
  const models::PersonDocumentSnapshot ann(run(store.doc("users/ann").get()));
  PluginRegistry::instance().clear();
  const LogCapture log(/*debugOnly=*/false);
  run(session.signedInSteps().run(MemberSignedIn{.uid = QStringLiteral("ann"), .document = ann}));
  EXPECT_EQ(d.prefs->getString(QString::fromLatin1(Pending::kAttributionKey)),
            QStringLiteral("aq_7"));
  EXPECT_TRUE(log.contains(QStringLiteral("PendingGrowthAttribution flush")));
}

TEST_F(MemberConnectionTest, DeletionCancelsWhatTheMemberHostsLeavesWhatItJoinedAndEndsTheAccount) {
  Device& d = signedInDevice();
  const QString uid = signIn(d);
  const QString bob = backend::test::enrolMember(workspace.backendFile(), "bob").uid;
  run(store.doc("users/" + uid).set(MapValue{{"uid", uid}, {"username", "Ann 🌿"}}));
  activity("mine1", uid, {uid, bob});
  activity("mine2", uid, {uid});
  activity("bobs", bob, {bob, uid});
  activity("other", bob, {bob});
  run(d.service->login({.issueSessionToken = true}));
  d.settled();

  InvitationService invitations = invitationsOf(d, workspace, accounts);
  run(d.service->leaveActivities(invitations));
  run(d.service->deleteAccount());

  for (const char* own : {"mine1", "mine2"}) {
    EXPECT_NE(stored(QStringLiteral("activities/") + own).value("state"), Value("scheduled"))
        << own;
  }
  EXPECT_EQ(stored("activities/bobs").value("participants"), Value::array({bob}));
  // What still lists the member is its own cancelled activities, with nobody else in them.
  EXPECT_EQ(
      participationsLeft(
          run(store.collection("activities").whereArrayContains("participants", uid).get()), uid),
      QStringList());
  EXPECT_TRUE(stored("users/" + uid).value("deleted_at").isTimestamp());
  EXPECT_FALSE(d.auth->currentUser());
  EXPECT_EQ(errorOf(d.auth->signInWithEmailAndPassword("ann@example.com", "secret-pass-1")),
            "user-not-found");
}

TEST_F(MemberConnectionTest, APublicIdIsTheBackendsToWriteAndGoesToOneMemberOnly) {
  Device& ann = signedInDevice();
  const QString annUid = signIn(ann);
  run(store.doc("users/" + annUid).set(MapValue{{"uid", annUid}, {"username", "Ann"}}));
  run(ann.service->login({.issueSessionToken = true}));
  advance(seconds(5));
  ann.settled();
  Device& bob = device(QStringLiteral("bob"));
  const QString bobUid = signIn(bob, QStringLiteral("bob@example.com"));
  run(store.doc("users/" + bobUid).set(MapValue{{"uid", bobUid}, {"username", "Bob"}}));
  run(store.doc("users/early").set(MapValue{{"uid", "early"}, {"public_id", "earlybird"}}));

  // A member cannot write its public id itself: the check and the write would be two steps.
  EXPECT_EQ(errorOf(models::personsRef().doc(annUid).update({.publicId = "annlee"})),
            "permission-denied");

  const auto functionsOf = [&](Device& d) { return sessionSteps(accounts, workspace, d.auth); };
  const struct {
    const char* id;
    const char* error;
  } refused[] = {
      {"earlybird", "already-exists"},  // given before ids were reserved
      {"ann", "invalid-argument"},      // too short
      {"AnnLee", "invalid-argument"},    {"李安娜abc", "invalid-argument"},
      {"آنا123456", "invalid-argument"}, {"ann🌿lee", "invalid-argument"},
  };
  for (const auto& row : refused) {
    EXPECT_EQ(errorOf(PublicIdService::claim(functionsOf(bob), QString::fromUtf8(row.id))),
              row.error)
        << row.id;
  }

  // Both ask for the same free id at the same moment: one gets it, the other hears it is taken.
  auto annClaim = PublicIdService::claim(functionsOf(ann), "sameid1");
  auto bobClaim = PublicIdService::claim(functionsOf(bob), "sameid1");
  const QString annError = errorOf(std::move(annClaim));
  const QString bobError = errorOf(std::move(bobClaim));
  EXPECT_EQ(QStringList({annError, bobError}).count("already-exists"), 1)
      << annError.toStdString() << " / " << bobError.toStdString();
  EXPECT_EQ(holdersOf("sameid1").size(), 1);

  // The id given up is free again.
  const QString winner = holdersOf("sameid1").value(0);
  Device& holder = winner == annUid ? ann : bob;
  Device& other = winner == annUid ? bob : ann;
  run(PublicIdService::claim(functionsOf(holder), "newid22"));
  run(PublicIdService::claim(functionsOf(other), "sameid1"));
  EXPECT_EQ(holdersOf("sameid1"), QStringList{winner == annUid ? bobUid : annUid});
}

// Apple sign-ins, checked by the test verifier of the account service.
class AppleCarryOverTest : public MemberConnectionTest {
 protected:
  AppleCarryOverTest() {
    backend::Accounts::Options options;
    options.hashCost = backend::PasswordHashCost::Minimal;
    options.verifiers.insert(QLatin1String(platform::auth::kAppleProvider),
                             std::make_shared<platform::auth::test::FakeVerifier>());
    accounts = std::make_shared<backend::EmbeddedAuth>(workspace.backendFile(), options);
  }
  QString signInWithApple(Device& d, const QString& appleUid) {
    const QString nonce = QStringLiteral("nonce-1");
    const QString hashed = QString::fromLatin1(
        QCryptographicHash::hash(nonce.toUtf8(), QCryptographicHash::Sha256).toHex());
    return run(d.auth->signInWithCredential(platform::auth::AuthCredential::apple(
                   appleUid + QStringLiteral("||") + hashed, {}, nonce)))
        .user.uid;
  }
  QStringList holdersOf(const QString& publicId) {
    return ids(run(store.collection(QStringLiteral("users"))
                       .whereEqualTo(QStringLiteral("public_id"), publicId)
                       .get()));
  }
};

// What the backend granted the earlier account stays with it: the store refuses a new member
// document that brings points, a role or a verification of its own.
TEST_F(AppleCarryOverTest, TheCarriedOverMemberKeepsItsProfileAndGetsAPublicIdOfItsOwn) {
  const QString photo = QStringLiteral("https://files.example/ann.jpg");
  run(store.doc(QStringLiteral("users/earlier"))
          .set(MapValue{{"uid", "earlier"},
                        {"username", "Ann Lee"},
                        {"public_id", "annlee"},
                        {"apple_provider_uid", "apple-7"},
                        {"mbti", "INTJ"},
                        {"photos", ArrayValue{photo}},
                        {"reward_points", 12},
                        {"max_invitations", 9},
                        {"is_verified", true},
                        {"verified_images", ArrayValue{photo}},
                        {"internal_role", "admin"},
                        {"is_admin", true}}));
  Device& d = signedInDevice();
  const QString uid = signInWithApple(d, QStringLiteral("apple-7"));
  ASSERT_NE(uid, QStringLiteral("earlier"));
  run(d.service->login({.issueSessionToken = true}));
  advance(seconds(5));  // the public id
  d.settled();

  const MapValue carried = stored("users/" + uid);
  EXPECT_EQ(carried.value("username"), Value("Ann Lee"));
  EXPECT_EQ(carried.value("mbti"), Value("INTJ"));
  EXPECT_EQ(carried.value("apple_provider_uid"), Value("apple-7"));
  EXPECT_EQ(carried.value("photos"), Value(ArrayValue{photo}));
  EXPECT_EQ(carried.value("reward_points"), Value(0));
  EXPECT_EQ(carried.value("max_invitations"), Value(3));
  EXPECT_EQ(carried.value("is_verified"), Value(false));
  EXPECT_EQ(carried.value("verified_images"), Value(ArrayValue{}));
  EXPECT_EQ(carried.value("internal_role"), Value("user"));
  EXPECT_EQ(carried.value("is_admin"), Value(false));
  EXPECT_EQ(stored("users/earlier").value("reward_points"), Value(12));
  const QString publicId = carried.value("public_id").toString();
  EXPECT_FALSE(publicId.isEmpty());
  EXPECT_EQ(stored("users/earlier").value("public_id"), Value("annlee"));
  EXPECT_EQ(holdersOf(QStringLiteral("annlee")), QStringList{"earlier"});
  EXPECT_EQ(holdersOf(publicId), QStringList{uid});
}

}  // namespace
}  // namespace mrv::test
