#include "app/services/profile_connections_service.h"

#include "backend/access_rules.h"
#include "backend/function_host.h"
#include "backend/steps/connection_steps.h"
#include "platform/caller_identity.h"
#include "services_fixture.h"
#include "support/log_capture.h"

namespace mrv::test {
namespace {

using Connections = ProfileConnectionsService;

// Members on one backend file under the real access rules. Whoever views acts through its own
// account client and caller identity, so the rules and the public steps judge that viewer.
class ProfileConnectionsTest : public ServicesTest {
 protected:
  struct Member {
    std::shared_ptr<platform::auth::Auth> auth;
    QString uid;
  };

  ProfileConnectionsTest() {
    auto& plugins = PluginRegistry::instance();
    plugins.clear();
    plugins.registrar(QStringLiteral("document_store"))
        .provide(std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
            workspace.backendFile(), identity, backend::AccessRules::builtIn())));
    withSteps(true);
    models::resetGlobalReferences();
    for (const char* name : {"ann", "bob", "cid", "dan", "eve", "fay"})
      members.insert(QString::fromLatin1(name), join(QString::fromLatin1(name)));
    // The graph around ann: bob and eve are her friends (eve's edge is older and has no kind),
    // cid follows her, she follows dan, and broken edges that list nobody.
    edge("e1", {uid("ann"), uid("bob")}, "friend");
    edge("e2", {uid("eve"), uid("ann")}, nullptr);
    edge("e3", {uid("cid"), uid("ann")}, "follow");
    edge("e4", {uid("ann"), uid("dan")}, "follow");
    edge("e5", {uid("ann"), uid("ann")}, "friend");
    edge("e6", {uid("ann")}, "friend");
    edge("e7", {uid("ann"), uid("ann")}, "follow");
  }

  // The public steps, or a functions client whose steps are all missing.
  void withSteps(bool registered) {
    auto host = std::make_shared<backend::FunctionHost>(
        store, nullptr, std::make_shared<backend::EmbeddedAuth>(workspace.backendFile()));
    if (registered) backend::registerConnectionSteps(*host);
    PluginRegistry::instance()
        .registrar(QStringLiteral("callable_functions"))
        .provide(std::make_shared<platform::functions::CallableFunctions>(host, identity));
  }

  Member join(const QString& name) {
    Member m{.auth = authClient(accounts, workspace, name)};
    m.uid = run(m.auth->createUserWithEmailAndPassword(name + "@example.com", "secret-pass-1"))
                .user.uid;
    run(store.doc("users/" + m.uid).set({{"uid", m.uid}, {"username", name}}));
    return m;
  }
  QString uid(const char* name) const { return members.value(QString::fromLatin1(name)).uid; }
  QStringList uids(std::initializer_list<const char*> names) const {
    QStringList out;
    for (const char* name : names) out.append(uid(name));
    std::sort(out.begin(), out.end());
    return out;
  }
  void edge(const QString& id, const QStringList& users, const char* kind) {
    MapValue data{{"users", Value(users)}};
    if (kind) data.insert("friendship_kind", Value(QString::fromLatin1(kind)));
    run(store.doc("friends/" + id).set(data));
  }

  // The viewer the service sees next; "" for a visitor without an account.
  void viewAs(const QString& name) {
    if (name.isEmpty()) {
      PluginRegistry::instance().registrar("auth").provide(
          authClient(accounts, workspace, "visitor"));
      identity->set(platform::Caller{});
      return;
    }
    const Member& m = members[name];
    PluginRegistry::instance().registrar("auth").provide(m.auth);
    identity->set(platform::Caller{m.uid, run(m.auth->getIdToken())});
  }

  std::shared_ptr<platform::FixedCallerIdentity> identity =
      std::make_shared<platform::FixedCallerIdentity>();
  QHash<QString, Member> members;
};

TEST_F(ProfileConnectionsTest, EachViewerSeesTheListsTheRulesLetThrough) {
  // fay removed ann as a follower: the two are blocked with each other.
  run(store.doc("users/" + uid("fay")).update({{"hidden_from_search_uids", Value(uids({"ann"}))}}));
  // dan hides from eve, so eve never finds dan in anyone's lists.
  run(store.doc("users/" + uid("dan")).update({{"hidden_from_search_uids", Value(uids({"eve"}))}}));
  edge("e8", {uid("dan"), uid("ann")}, "follow");
  struct Case {
    const char* viewer;
    QStringList friends;
    QStringList followers;
  };
  const QList<Case> cases = {
      {"ann", uids({"bob", "eve"}), uids({"cid", "dan"})},  // own edges, read from the store
      {"bob", uids({"bob", "eve"}), uids({"cid", "dan"})},  // a friend: the public lists
      {"cid", uids({"bob", "eve"}), uids({"cid", "dan"})},  // a stranger
      {"", uids({"bob", "eve"}), uids({"cid", "dan"})},     // signed out
      {"eve", uids({"bob", "eve"}), uids({"cid"})},         // dan is hidden from eve
      {"fay", {}, {}},                                      // blocked: nothing at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewer);
    viewAs(QString::fromLatin1(c.viewer));
    LogCapture log(false);
    const auto snapshot = run(Connections::loadEdges("  " + uid("ann") + " "));
    // Nobody asks the store for edges the rules refuse them.
    EXPECT_FALSE(log.contains("loadEdges firestore")) << log.text().toStdString();
    EXPECT_EQ(snapshot.profileUid, uid("ann"));
    EXPECT_EQ(snapshot.friendUids, c.friends);
    EXPECT_EQ(snapshot.followerUids, c.followers);
    const auto counts = run(Connections::loadCounts(uid("ann")));
    EXPECT_EQ(counts,
              (ConnectionCounts{.followers = c.followers.size(), .friends = c.friends.size()}));
  }
}

TEST_F(ProfileConnectionsTest, AStrangerCannotReadAnotherMembersEdgesDirectly) {
  viewAs("cid");
  EXPECT_THROW(run(models::globalDocumentStore()
                       ->collection("friends")
                       .whereArrayContains(FieldPath("users"), uid("ann"))
                       .get()),
               Error);
}

TEST_F(ProfileConnectionsTest, ABlankUidReadsNothingAndFailedListsGiveEmptyOnes) {
  viewAs("cid");
  const auto blank = run(Connections::loadEdges("   "));
  EXPECT_TRUE(blank.profileUid.isEmpty());
  EXPECT_TRUE(blank.friendUids.isEmpty() && blank.followerUids.isEmpty());

  withSteps(false);
  const auto failed = run(Connections::loadEdges(uid("ann")));
  EXPECT_EQ(failed.profileUid, uid("ann"));
  EXPECT_TRUE(failed.friendUids.isEmpty() && failed.followerUids.isEmpty());
}

TEST_F(ProfileConnectionsTest, CountValuesAreReadLeniently) {
  struct Case {
    QVariant value;
    qint64 expected;
  };
  const QList<Case> cases = {
      {QVariant(12), 12},
      {QVariant(12.9), 12},
      {QVariant(-12.9), -12},
      {QVariant(" 7 "), 7},
      {QVariant("+4"), 4},
      {QVariant("-3"), -3},
      {QVariant("seven"), 0},
      {QVariant("7.5"), 0},
      {QVariant(), 0},
      {QVariant(true), 0},
      {QVariant(qint64(1) << 40), qint64(1) << 40},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Connections::parseCountField(c.value), c.expected)
        << c.value.toString().toStdString();
  }
}

TEST_F(ProfileConnectionsTest, DisplayCountsPreferTheLiveSourceAndFallBackToStoredCounters) {
  run(store.doc("users/" + uid("ann"))
          .update({{"profile_stat_followers", Value(" 40 ")}, {"profile_stat_friends", 9.7}}));
  run(store.doc("users/" + uid("bob")).update({{"profile_stat_followers", 5}}));

  viewAs("");
  EXPECT_EQ(run(Connections::readPublicCounts(uid("ann"))),
            (ConnectionCounts{.followers = 40, .friends = 9}));
  EXPECT_EQ(run(Connections::readPublicCounts(uid("bob"))),
            (ConnectionCounts{.followers = 5, .friends = 0}));
  EXPECT_EQ(run(Connections::readPublicCounts(uid("cid"))), std::nullopt);
  EXPECT_EQ(run(Connections::readPublicCounts("nobody")), std::nullopt);

  // The live counts win over the stored ones, for a visitor and for a member.
  EXPECT_EQ(run(Connections::loadCountsForDisplay(uid("ann"))),
            (ConnectionCounts{.followers = 1, .friends = 2}));
  viewAs("bob");
  EXPECT_EQ(run(Connections::loadCountsForDisplay(uid("ann"))),
            (ConnectionCounts{.followers = 1, .friends = 2}));

  // Without the public steps a visitor is shown the stored counters, else nothing.
  withSteps(false);
  viewAs("");
  EXPECT_EQ(run(Connections::loadCountsForDisplay(uid("ann"))),
            (ConnectionCounts{.followers = 40, .friends = 9}));
  EXPECT_EQ(run(Connections::loadCountsForDisplay(uid("cid"))), ConnectionCounts{});
}

TEST_F(ProfileConnectionsTest, TheViewersRelationshipsAreItsFriendsAndWhomItFollows) {
  viewAs("ann");
  const auto mine = run(Connections::loadViewerRelationships());
  EXPECT_EQ(mine.friendUids, QSet<QString>({uid("bob"), uid("eve")}));
  EXPECT_EQ(mine.followingUids, QSet<QString>({uid("dan")}));
  EXPECT_FALSE(mine.isFollowing(uid("cid"))) << "a follow towards the viewer is not its own";

  viewAs("cid");
  EXPECT_TRUE(run(Connections::loadViewerRelationships()).isFollowing(uid("ann")));
  viewAs("");
  const auto visitor = run(Connections::loadViewerRelationships());
  EXPECT_TRUE(visitor.friendUids.isEmpty() && visitor.followingUids.isEmpty());
}

TEST_F(ProfileConnectionsTest, PersonsComeInFirstSeenOrderWithoutMissingOrDeletedMembers) {
  run(store.doc("users/" + uid("dan")).update({{"deleted_at", Timestamp{1767225600, 0}}}));
  viewAs("cid");
  const QStringList asked = {uid("eve"), uid("bob"), uid("eve"), "  ",
                             "gone",     uid("dan"), uid("ann")};
  QStringList got;
  for (const auto& person : run(Connections::loadPersons(asked))) got.append(person.username);
  EXPECT_EQ(got, (QStringList{"eve", "bob", "ann"}));
  EXPECT_TRUE(run(Connections::loadPersons({" ", ""})).isEmpty());

  // More than one query's worth of ids: every slice is read.
  QStringList many;
  for (int i = 0; i < 25; ++i) {
    const QString id = QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0'));
    run(store.doc("users/" + id).set({{"uid", id}, {"username", id}}));
    many.append(id);
  }
  EXPECT_EQ(run(Connections::loadPersons(many)).size(), 25);
}

}  // namespace
}  // namespace mrv::test
