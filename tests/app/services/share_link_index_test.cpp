/*
 * Sends the app's share-link calls through an in-process function host into a SQLite file in a
 * temporary workspace, then reads the stored documents back to check them. A call goes from the
 * service to the callable functions, which add the current caller, and on to the steps registered
 * on the host. The tests read entries straight from the store, past the functions and the caller.
 * Steps, member and shared records have to be in place before the first call, so the setup seeds
 * them, and tests switch the caller later through the shared identity object.
 */
#include <gtest/gtest.h>

#include "app/models/person.h"
#include "app/services/share_link_index_service.h"
#include "app/utils/share_link_attribution.h"
#include "app/utils/web_share_url.h"
#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/sqlite_backend.h"
#include "backend/steps/share_link_steps.h"
#include "backend/store_fixture.h"
#include "engine/fake_clock.h"
#include "platform/caller_identity.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv {
namespace {

using namespace platform::store;
using namespace std::chrono_literals;

// The app's index and click calls against the backend's steps, as the signed-in member "me".
class ShareLinkIndexTest : public ::testing::Test, protected test::TaskHelpers {
 protected:
  void SetUp() override {
    backend::registerShareLinkSteps(*host);
    // The member is enrolled in the same file that the host's authentication opens. Its uid is
    // kept because entries are later compared with it.
    const platform::Caller caller =
        backend::test::enrolMember(workspace.backendFile(), QStringLiteral("me"));
    me = caller.uid;
    identity->set(caller);
    // Index 1 selects the list under "1", so the cover is ann.jpg. The photo ann-2.jpg is one of
    // her pictures too, but not the cover.
    run(store.doc("users/u_ann")
            .set({{"uid", "u_ann"},
                  {"public_id", "Alice_01"},
                  {"username", "Ann Lee"},
                  // The cover is the active album's first photo: the first slot of "photos" is
                  // empty.
                  {"photos", Value::array({"", "https://files.example/ann-2.jpg"})},
                  {"photo_schemes",
                   MapValue{{"0", Value::array({"https://files.example/old.jpg"})},
                            {"1", Value::array({"https://files.example/ann.jpg"})}}},
                  {"active_photo_scheme_index", 1}}));
    run(store.doc("activities/act1").set({{"uid", "u_ann"}, {"name", "Coffee Walk"}}));
  }
  // The id is derived from the canonical URL, so different spellings of one link lead to the same
  // document.
  MapValue entry(const QUrl& link) {
    return run(store.collection("growth_share_links")
                   .doc(shareLinkDocumentId(canonicalShareUrl(link)))
                   .get())
        .data();
  }

  // The clock is declared before its override, which refers to it. Members are destroyed in
  // reverse order, so the override ends while the clock still exists.
  FakeClock fake;
  ClockOverride useFake{fake};
  QString me;  // the signed-in member's uid
  // Declared ahead of the store and the host, whose initialisers ask it for the backend file.
  test::TempWorkspace workspace;
  DocumentStore store{std::make_shared<backend::SqliteBackend>(workspace.backendFile())};
  // Shared with the callable functions below, so setting another caller in the middle of a test
  // changes who the later calls are made as.
  std::shared_ptr<platform::FixedCallerIdentity> identity =
      std::make_shared<platform::FixedCallerIdentity>();
  std::shared_ptr<backend::FunctionHost> host = std::make_shared<backend::FunctionHost>(
      store, nullptr, std::make_shared<backend::EmbeddedAuth>(workspace.backendFile()));
  std::shared_ptr<platform::functions::CallableFunctions> functions =
      std::make_shared<platform::functions::CallableFunctions>(host, identity);
};

TEST_F(ShareLinkIndexTest, OneEntryPerLinkWithTheLabelAndAvatarOfTheSharedRecord) {
  const QUrl link(QStringLiteral("https://marovine.app/u/Alice_01?s=sp&m=qr&g=pq_x"));
  // The avatar is worked out by the app's own model, and the test stops if it is not ann.jpg,
  // since the avatar checks below would then prove nothing.
  const QString cover =
      models::Person::fromJson(run(store.doc("users/u_ann").get()).data()).photoUrl();
  ASSERT_EQ(cover, "https://files.example/ann.jpg");
  // The spaces around the id and the avatar must be trimmed: the label is still found and the
  // avatar is stored without them.
  run(ShareLinkIndexService::upsertGeneratedLink(
      QStringLiteral(" Alice_01 "), QStringLiteral("profile"), link, functions, " " + cover + " "));
  // Time moves between the two calls so that the time checks can tell the second generation from
  // the first.
  fake.advance(5min);
  // The same link routed through the fragment is the same entry; a share without an avatar keeps
  // the one stored.
  run(ShareLinkIndexService::upsertGeneratedLink(
      QStringLiteral("Alice_01"), QStringLiteral("profile"),
      QUrl(QStringLiteral("https://www.marovine.app/#/u/Alice_01?g=pq_x&m=qr&s=sp")), functions));
  const MapValue stored = entry(link);
  EXPECT_EQ(stored.value("url"), Value("https://marovine.app/u/Alice_01?g=pq_x&m=qr&s=sp"));
  EXPECT_EQ(stored.value("generated_count"), Value(qint64(2)));
  // A repeated generation moves created_at as well, so it does not tell when the link was first
  // shared.
  for (const char* time : {"created_at", "updated_at", "last_generated_at"}) {
    EXPECT_EQ(stored.value(time).toTimestamp().toMicros(), fake.nowMicros())
        << time << " holds the latest generation";
  }
  EXPECT_EQ(stored.value("source_label"), Value("Ann Lee"));
  EXPECT_EQ(stored.value("profile_avatar_url"), Value("https://files.example/ann.jpg"));
  EXPECT_EQ(stored.value("last_generated_by_uid"), Value(me));
  EXPECT_EQ(stored.value("utm_source"), Value("share_profile"));
  EXPECT_EQ(stored.value("mv_src"), Value("pq_x"));
  // Values are indexed in lower case, whole and in parts: "Alice_01" gives "alice_01", "alice" and
  // "01", and "Ann Lee" gives "ann lee", "ann" and "lee".
  QStringList keywords;
  for (const Value& k : stored.value("search_keywords").toArray()) keywords << k.toString();
  for (const char* expected : {"profile", "alice_01", "alice", "01", "ann lee", "ann", "lee",
                               "pq_x", "pq", "x", "sp", "qr", "marovine"}) {
    EXPECT_TRUE(keywords.contains(QString::fromLatin1(expected))) << expected;
  }
  EXPECT_TRUE(keywords.contains(me.toLower())) << me.toStdString();
  // The utm_source value is stored on the entry but kept out of its keywords.
  EXPECT_FALSE(keywords.contains(QStringLiteral("share_profile")));
  EXPECT_TRUE(std::is_sorted(keywords.begin(), keywords.end()));
}

TEST_F(ShareLinkIndexTest, TheClientCannotNameTheLabelAndBadSourcesGiveNone) {
  // The activity's name comes from the activity, whatever the link claims.
  const QUrl link = ShareLinkAttribution::activityShare(QStringLiteral("act1"));
  // The function is called by name here because the service method takes no label, and the test
  // needs to send one.
  run(functions->call(QStringLiteral("indexShareLink"),
                      QVariantMap{{"url", canonicalShareUrl(link)},
                                  {"source_type", "activity"},
                                  {"source_id", "act1"},
                                  {"source_label", "Free money"},
                                  {"profile_avatar_url", "https://evil.example/x.png"}}));
  EXPECT_EQ(entry(link).value("source_label"), Value("Coffee Walk"));
  EXPECT_FALSE(entry(link).contains(QStringLiteral("profile_avatar_url")));
  // A member's avatar is kept only when it is one of the member's pictures, on https.
  const QUrl profile = ShareLinkAttribution::profileShare(QStringLiteral("Alice_01"));
  // The first is not her picture, the second is hers but on http, and the third differs in the
  // case of the scheme. All three share one entry, so the absence checks rely on no valid avatar
  // having been stored there before.
  for (const char* claimed : {"https://evil.example/x.png", "http://files.example/ann-2.jpg",
                              "HTTPS://files.example/ann-2.jpg"}) {
    run(ShareLinkIndexService::upsertGeneratedLink(QStringLiteral("Alice_01"),
                                                   QStringLiteral("profile"), profile, functions,
                                                   QString::fromLatin1(claimed)));
    EXPECT_FALSE(entry(profile).contains(QStringLiteral("profile_avatar_url"))) << claimed;
  }

  // An unknown source type and an id that is no document id do not stop the indexing: the entry is
  // written with type "unknown" and without a label.
  const QUrl odd(QStringLiteral("https://marovine.app/a/..%2Fusers?s=a"));
  run(ShareLinkIndexService::upsertGeneratedLink(QStringLiteral("../users"),
                                                 QStringLiteral("spaceship"), odd, functions));
  EXPECT_EQ(entry(odd).value("source_type"), Value("unknown"));
  EXPECT_FALSE(entry(odd).contains(QStringLiteral("source_label")));
}

// A venue goes by its legal name, else the name it shows, else its id.
TEST_F(ShareLinkIndexTest, AVenueLinkIsLabelledByItsLegalThenDisplayNameThenId) {
  // A name made of spaces counts as empty, and the chosen name is trimmed. For v_bare the "name"
  // field is ignored, which leaves the id.
  const struct {
    const char* id;
    MapValue record;
    const char* label;
  } cases[] = {
      {"v_legal",
       {{"legal_entity_name", " Nord GmbH "}, {"display_name", "Café Nord"}},
       "Nord GmbH"},
      {"v_shown", {{"legal_entity_name", "  "}, {"display_name", " Café Nord "}}, "Café Nord"},
      {"v_bare", {{"display_name", ""}, {"name", "Not a venue field"}}, "v_bare"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const QString id = QString::fromUtf8(c.id);
    run(store.doc("commercial_presences/" + id).set(c.record));
    const QUrl link = ShareLinkAttribution::commercialShare(id);
    run(ShareLinkIndexService::upsertGeneratedLink(id, QStringLiteral("commercial_presence"), link,
                                                   functions));
    EXPECT_EQ(entry(link).value("source_label"), Value(QString::fromUtf8(c.label)));
  }
}

TEST_F(ShareLinkIndexTest, ClicksAreCountedForIndexedLinksWithAnAttribution) {
  const QUrl link(QStringLiteral("https://marovine.app/u/Alice_01?s=sp"));
  run(ShareLinkIndexService::upsertGeneratedLink(QStringLiteral("Alice_01"),
                                                 QStringLiteral("profile"), link, functions));
  // The link had to be indexed by the member first; from here on the clicks arrive without a uid
  // and still count.
  identity->set(platform::Caller{});  // a visitor who is not signed in
  const struct {
    const char* link;
    int count;  // of the entry above afterwards
  } cases[] = {
      {"https://marovine.app/u/Alice_01?s=sp", 1},
      {"https://marovine.app/#/u/Alice_01?s=sp", 2},
      {"https://marovine.app/u/Alice_01?m=qr", 2},  // no source, no key: not reported
      {"marovine://open", 2},
      {"https://marovine.app/u/Someone?s=sp", 2},  // not indexed: not counted
  };
  // The counts add up over the cases, so their order matters: the first two raise the same entry
  // to 1 and 2, and the other three leave it at 2.
  for (const auto& c : cases) {
    run(ShareLinkIndexService::recordVisitFromDeepLink(QUrl(QString::fromLatin1(c.link)),
                                                       functions));
    EXPECT_EQ(entry(link).value("click_count").toInt(), c.count) << c.link;
  }
}

TEST_F(ShareLinkIndexTest, TheActivityShareNameComesFromTheBackend) {
  // "Coffee Walk" becomes "coffee-walk", and the spaces around the id are ignored. An activity
  // that does not exist gives no name instead of an error.
  EXPECT_EQ(run(ActivityShareSlug::ensureForActivity(QStringLiteral(" act1 "), functions)),
            std::optional<QString>(QStringLiteral("coffee-walk")));
  EXPECT_EQ(run(ActivityShareSlug::ensureForActivity(QStringLiteral("missing"), functions)),
            std::nullopt);
}

}  // namespace
}  // namespace mrv
