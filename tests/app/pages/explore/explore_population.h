/*
 * Builds a test backend in one file and fills it with a small social graph and a set of
 * invitations. The constructor enrols the members and keeps their callers and uids by name. The
 * seeding helpers turn names into uids and only queue writes in one shared batch, so nothing they
 * write reaches the store before commit(). Connections from as() open the same file under a
 * member's identity, while their steps by default run on the one host held here.
 */
#pragma once

#include <QHash>
#include <memory>

#include "backend/access_rules.h"
#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/sqlite_backend.h"
#include "backend/steps/explore_steps.h"
#include "backend/steps/social_steps.h"
#include "backend/steps/venue_steps.h"
#include "backend/store_fixture.h"
#include "platform/caller_identity.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"

namespace mrv::test {

using namespace platform::store;

// Members with accounts on one backend file and the social graph and invitations Explore reads,
// written with the backend's own rights; `as(name)` gives a member's connection, checked by the
// access rules, and the server-side steps called as that member.
//
//   me ── f1 ── g        f1's groups: "close" holds me, "others" holds f2
//    └─── f2              s: verified stranger, u: stranger who is not verified
class ExplorePopulation {
 public:
  struct Connection {
    std::shared_ptr<DocumentStore> store;
    std::shared_ptr<platform::functions::CallableFunctions> functions;
  };

  // The host and the embedded auth work on the same file as the store. Enrolling comes last
  // because it fills the two name maps, and the seeding helpers need those to build document ids.
  explicit ExplorePopulation(const QString& backendFile)
      : m_file(backendFile),
        m_store(std::make_shared<backend::SqliteBackend>(backendFile)),
        m_host(std::make_shared<backend::FunctionHost>(
            m_store, nullptr, std::make_shared<backend::EmbeddedAuth>(backendFile))) {
    backend::registerExploreSteps(*m_host);
    backend::registerSocialSteps(*m_host);
    backend::registerVenueSteps(*m_host);
    for (const char* name : {"me", "f1", "f2", "g", "s", "u"}) enrol(QString::fromLatin1(name));
  }

  // Enrolling a name again replaces its stored caller and uid, so documents already queued keep
  // the earlier uid.
  QString enrol(const QString& name) {
    const platform::Caller caller = backend::test::enrolMember(m_file, name);
    m_callers.insert(name, caller);
    m_uids.insert(name, caller.uid);
    return caller.uid;
  }
  // A name that was never enrolled gives an empty string, which would end up unnoticed in document
  // ids such as "users/"; enrol first.
  QString uid(const QString& name) const { return m_uids.value(name); }
  // Writes made through this store bypass the shared batch, so they need no commit().
  DocumentStore& store() { return m_store; }

  // `steps`, when given, stands between the member and the backend's steps.
  Connection as(const QString& name,
                std::shared_ptr<platform::functions::FunctionsBackend> steps = nullptr) const {
    // One identity object serves both halves, so the store's rule checks and the steps see the
    // same caller.
    auto identity = std::make_shared<platform::FixedCallerIdentity>(m_callers.value(name));
    return {
        std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
            m_file, identity, backend::AccessRules::builtIn())),
        std::make_shared<platform::functions::CallableFunctions>(steps ? steps : m_host, identity)};
  }
  std::shared_ptr<backend::FunctionHost> steps() const { return m_host; }

  // Batch writes of the seed, with the backend's rights.
  void member(const QString& name, bool verified) {
    m_batch.set(m_store.doc("users/" + uid(name)),
                {{"uid", uid(name)}, {"username", name}, {"is_verified", verified}});
  }
  void friends(const QString& a, const QString& b) {
    // The uids are sorted, so friends(a, b) and friends(b, a) write the same document. With uids
    // "b7" and "a2" either call gives "friends/a2-b7" and users [a2, b7].
    const QString x = uid(a), y = uid(b);
    m_batch.set(
        m_store.doc("friends/" + (x < y ? x + "-" + y : y + "-" + x)),
        {{"users", Value::array({x < y ? x : y, x < y ? y : x})}, {"friendship_kind", "friend"}});
  }
  // The token a member hands out to be connected with at once.
  void connectToken(const QString& name, const QString& token) {
    m_batch.set(m_store.doc("secrets/" + uid(name)), {{"connect_token", token}});
  }
  void follows(const QString& a, const QString& b) {
    // Unlike a friendship, a follow has a direction: the follower's uid comes first in both the id
    // and the array, and is never sorted.
    m_batch.set(m_store.doc("friends/follow_" + uid(a) + "_" + uid(b)),
                {{"users", Value::array({uid(a), uid(b)})}, {"friendship_kind", "follow"}});
  }
  void group(const QString& id, const QString& owner, const QStringList& members) {
    ArrayValue users;
    for (const QString& m : members) users.append(uid(m));
    m_batch.set(m_store.doc("groups/" + id), {{"uid", uid(owner)}, {"users", users}});
  }
  // A scheduled invitation; `change` adjusts the document.
  void invitation(const QString& id, const QString& host,
                  const std::function<void(MapValue&)>& change = {}) {
    // The defaults describe an upcoming invitation for all of the host's friends and nobody
    // further. The start falls in March 2030, well after the fake clock's January 2026.
    MapValue doc{{"uid", uid(host)},
                 {"name", id},
                 {"state", "scheduled"},
                 {"invisible", false},
                 {"groups", Value::array({"all"})},
                 {"allow_groups_friend_to_see", false},
                 {"allow_strangers_to_see", false},
                 {"participants", Value::array({uid(host)})},
                 {"created_at", Timestamp{1'700'000'000, 0}},
                 {"started_at", Timestamp{1'900'000'000, 0}},
                 {"age", 30},
                 {"gender", "female"},
                 {"languages", Value::array({"English"})},
                 {"deleted_at", nullptr}};
    // Runs on the filled document, so a caller names only the fields that differ from the
    // defaults.
    if (change) change(doc);
    m_batch.set(m_store.doc("activities/" + id), doc);
  }
  void hide(const QString& who, const QString& activityId) {
    m_batch.set(m_store.doc("blacklists/" + activityId + "_" + uid(who)),
                {{"uid", uid(who)}, {"tid", activityId}, {"kind", "activity"}});
  }
  void commit() {
    // Waits for the write to finish, so connections opened afterwards find the seed in place.
    mrv::test::TaskHelpers::run(m_batch.commit());
    // A fresh batch lets seeding go on after a commit without carrying over the writes already
    // made.
    m_batch = m_store.batch();
  }

  // The population the feed tests share.
  void seedStandard() {
    for (const char* name : {"me", "f1", "f2", "g", "u"}) member(name, false);
    member("s", true);
    friends("me", "f1");
    friends("me", "f2");
    friends("f1", "g");
    follows("u", "me");
    group("close", "f1", {"me"});
    group("others", "f1", {"f2"});
    // Without filters, the feed of "me" is f1_all, f1_close, g_fof and s_open. The others each
    // miss out for a reason of their own: f1_others, for example, names a group that holds only
    // f2.
    invitation("f1_all", "f1");
    invitation("f1_close", "f1", [](MapValue& d) {
      d.insert("groups", Value::array({"close"}));
      d.insert("allow_groups_friend_to_see", true);
    });
    invitation("f1_others", "f1",
               [](MapValue& d) { d.insert("groups", Value::array({"others"})); });
    invitation("f1_invisible", "f1", [](MapValue& d) { d.insert("invisible", true); });
    invitation("g_fof", "g", [](MapValue& d) { d.insert("allow_groups_friend_to_see", true); });
    invitation("g_closed", "g");
    invitation("s_open", "s", [](MapValue& d) { d.insert("allow_strangers_to_see", true); });
    invitation("s_closed", "s");
    // This one, s_hidden and s_finished are open to strangers like s_open and each differs from it
    // in a single point, so a wrong feed shows which condition failed.
    invitation("s_deleted", "s", [](MapValue& d) {
      d.insert("allow_strangers_to_see", true);
      d.insert("deleted_at", Timestamp{1'700'000'100, 0});
    });
    invitation("s_hidden", "s", [](MapValue& d) { d.insert("allow_strangers_to_see", true); });
    invitation("s_finished", "s", [](MapValue& d) {
      d.insert("allow_strangers_to_see", true);
      d.insert("state", "finished");
    });
    invitation("u_open", "u", [](MapValue& d) { d.insert("allow_strangers_to_see", true); });
    invitation("me_open", "me", [](MapValue& d) { d.insert("allow_strangers_to_see", true); });
    hide("me", "s_hidden");
    commit();
  }

 private:
  QString m_file;
  DocumentStore m_store;
  std::shared_ptr<backend::FunctionHost> m_host;
  // Initialised from m_store, as m_host is, so both must stay declared after it.
  WriteBatch m_batch = m_store.batch();
  QHash<QString, platform::Caller> m_callers;
  QHash<QString, QString> m_uids;
};

}  // namespace mrv::test
