/*
 * Exercises a member's own listings and the discovery of other members' listings, first through
 * the logic objects, then through the pages and their dialogs, and last across two processes.
 * Tests seed records with the backend's own rights through admin(), then act through the app's
 * store, where the access rules apply. Writes are checked in the stored documents, while models
 * and items are mostly polled because updates arrive asynchronously. The plugins and services live
 * in process-wide registries, so set-up and tear-down have to put them in and take them out around
 * each test.
 */
#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QProcess>
#include <QQuickItem>
#include <QSignalSpy>
#include <cstdio>

#include "app/components/invitation_card/invitation_card_palette.h"
#include "app/models/friend.h"
#include "app/models/listing_kind.h"
#include "app/navigation/routes.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/invitation_detail/invitation_detail_fixture.h"
#include "app/pages/listings/discover_listings_logic.h"
#include "app/pages/listings/my_listings_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/pages/router/page_map.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/user_service.h"

namespace mrv {
namespace {

using models::Activity;
using models::ActivityState;
using models::Person;
using platform::store::DateTime;
using platform::store::MapValue;
using platform::store::Value;

// Members "host", "bob" and "carol" on one backend file, each reaching it through the access
// rules as the signed-in member; the member service holds the signed-in member's record.
class ListingsTest : public test::InvitationDetailTest {
 protected:
  // The base set-up makes the auth object that the member service is built on, so it has to run
  // first.
  void SetUp() override {
    InvitationDetailTest::SetUp();
    users = std::make_shared<UserService>(auth);
    ServiceRegistry::instance().put(users);
  }
  void TearDown() override {
    // The page goes before the services its items may still call. Deferred deletions are then run
    // by hand, as no event loop is sure to turn before the registrations below are removed.
    harness.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ServiceRegistry::instance().remove<UserService>(QString(), true);
    // Only one test here registers a router, but the removal runs after each of them.
    ServiceRegistry::instance().remove<MarovineRouter>(QString(), true);
    InvitationCardPalette::assignForList({});
    InvitationDetailTest::TearDown();
  }

  // The backend's own rights on the file the app uses.
  platform::store::DocumentStore& admin() { return peerAdmin ? *peerAdmin : backendStore; }
  // Moves the app (accounts, store, members) to another process's backend file, whose members
  // this test made.
  void useBackendFile(const QString& file) {
    // The session ends on the old accounts before they are replaced. Accounts and store must then
    // move to the same file together, or the signed-in uid would mean nothing to the store.
    run(auth->signOut());
    backend::Accounts::Options options;
    options.hashCost = backend::PasswordHashCost::Minimal;
    accounts = std::make_shared<backend::EmbeddedAuth>(file, options);
    // The session gets a directory of its own, apart from the one the fixture's first auth object
    // uses.
    auth = std::make_shared<platform::auth::Auth>(
        accounts, workspace.profileDir() + QStringLiteral("/peer_session"));
    test::await(auth->ready());
    auto& plugins = PluginRegistry::instance();
    // This drops each registered plugin, not just the two provided again below.
    plugins.clear();
    plugins.registrar(QStringLiteral("auth")).provide(auth);
    plugins.registrar(QStringLiteral("document_store"))
        .provide(std::make_shared<platform::store::DocumentStore>(
            std::make_shared<backend::SqliteBackend>(
                file, std::make_shared<platform::auth::AuthCallerIdentity>(),
                backend::AccessRules::builtIn())));
    // Comes after the new store is registered, so that shared references such as activitiesRef()
    // are resolved against it and not against the old one.
    models::resetGlobalReferences();
    // Built without a caller identity or access rules, unlike the store above, which is what gives
    // admin() the backend's own rights. Once set, it takes the place of backendStore there.
    peerAdmin = std::make_unique<platform::store::DocumentStore>(
        std::make_shared<backend::SqliteBackend>(file));
    // The members already exist in this file under uids of their own. Signing each one in is how
    // the test learns them; afterwards uid("host") and the like match the new file.
    for (const char* name : {"host", "bob", "carol"}) {
      signInAs(name);
      uids.insert(QString::fromLatin1(name), auth->currentUser()->uid);
    }
    run(auth->signOut());
  }
  // "allowed", or the code the store refuses the signed-in member's read of `path` with.
  QString readingOf(const QString& path) {
    // Reads through the registered store, so the access rules judge the signed-in member; admin()
    // would be allowed whatever the rules say.
    const QString code =
        errorOf(PluginRegistry::instance().get<platform::store::DocumentStore>()->doc(path).get());
    return code.isEmpty() ? QStringLiteral("allowed") : code;
  }
  // Signs `name` in, its member record loaded.
  void become(const char* name) {
    signInAs(name);
    // The record is set directly, with no wait for it to load. Its languages matter later: a
    // listing the member creates takes over "en" and "ja".
    users->setCurrent(Person{.uid = uid(name),
                             .username = QString::fromLatin1(name),
                             .gender = models::Gender::female,
                             .languages = {"en", "ja"}});
  }
  // A published listing of `who`'s, open to strangers unless `change` says otherwise, as the
  // backend holds it.
  Activity offer(const QString& id, const char* who, const char* kind,
                 const std::function<void(Activity&)>& change = {}) {
    // The defaults give a scheduled listing created an hour ago, with no start time and its owner
    // as the only participant.
    Activity a{.uid = uid(who),
               .name = id,
               .createdAt = DateTime::now(true).addSecs(-3600),
               .age = 30,
               .gender = models::Gender::male};
    a.state = ActivityState::scheduled;
    a.listingKind = QString::fromLatin1(kind);
    a.participants = {uid(who)};
    a.allowStrangersToSee = true;
    a.allowGroupsFriendToSee = false;
    // Runs after the defaults and before the write, so a caller can override any field and the
    // store sees the result.
    if (change) change(a);
    run(admin().doc("activities/" + id).set(models::toFirestore(a)));
    // The id names the document and is filled in on the returned copy only after the write.
    a.id = id;
    return a;
  }
  // Leaves the friendship kind at its default, which makes the edge a mutual one; the order of the
  // two members carries no direction.
  void befriend(const char* x, const char* y) {
    const models::Friend edge{.users = {uid(x), uid(y)}, .createdAt = DateTime::now(true)};
    run(admin()
            .doc("friends/" + models::Friend::mutualFriendDocId(uid(x), uid(y)))
            .set(models::toFirestore(edge)));
  }
  // Direction counts here: the follower comes first both in the user list and in the document id,
  // so swapping the arguments describes another relation.
  void follow(const char* follower, const char* followee) {
    const models::Friend edge{.users = {uid(follower), uid(followee)},
                              .createdAt = DateTime::now(true),
                              .friendshipKind = models::FriendshipKind::follow};
    run(admin()
            .doc("friends/" + models::Friend::followDocId(uid(follower), uid(followee)))
            .set(models::toFirestore(edge)));
  }
  // Gives the ids in row order, so comparing the result checks sorting as well as content.
  static QStringList ids(QAbstractItemModel* model) {
    QStringList out;
    const int role = model->roleNames().key("activityId");
    for (int row = 0; row < model->rowCount(); ++row)
      out << model->index(row, 0).data(role).toString();
    return out;
  }
  // The activities a member has, as the backend holds them.
  QList<MapValue> activitiesOf(const char* who) {
    QList<MapValue> out;
    for (const auto& doc :
         run(admin().collection("activities").whereEqualTo("uid", uid(who)).get()).docs())
      out << doc.data();
    return out;
  }
  // The id of the member's one activity.
  QString onlyActivityOf(const char* who) {
    const auto docs =
        run(admin().collection("activities").whereEqualTo("uid", uid(who)).get()).docs();
    // Empty both for no activity and for more than one, so a non-empty result also proves that
    // nothing was created twice.
    return docs.size() == 1 ? docs.first().id() : QString();
  }
  // Bob's Discover tab of `kind`, started and settled.
  std::unique_ptr<DiscoverListingsLogic> discover(const char* kind) {
    // Opened listings are noted in `opened` instead of going to a router. The callback holds the
    // fixture's pointer, so the logic must not outlive the test.
    auto logic = std::make_unique<DiscoverListingsLogic>(DiscoverListingsLogic::Dependencies{
        .openActivity = [this](const Activity& a) { opened << a.id.value_or(QString()); }});
    // The kind is chosen before start(), and settled() is awaited so that callers get the logic
    // after its first loading.
    logic->setKind(QString::fromLatin1(kind));
    logic->start();
    run(logic->settled());
    return logic;
  }

  // The page of a root tab as the route table builds it, with the overlay host over it.
  void showTab(const PageRoute& route) {
    const RoutePage page = PageMap().build(route);
    harness = std::make_unique<test::QmlHarness>(QSize(430, 880));
    // The network factory and the context property must both be in place before loadData, because
    // the Loader reads tabSource and starts fetching while the view is being built.
    harness->engine().setNetworkAccessManagerFactory(&network);
    harness->engine().rootContext()->setContextProperty(QStringLiteral("tabSource"), page.source);
    ASSERT_TRUE(harness->loadData(R"(
import QtQuick
import Marovine
Rectangle {
    width: 430; height: 880
    color: Theme.pageBackground
    Loader { anchors.fill: parent; source: tabSource }
    OverlayHost { anchors.fill: parent; animated: false }
}
)")) << harness->errors().toStdString();
    harness->waitForFrame();
  }
  // Waits until the item exists, is visible and has a width. On a timeout it records a failure and
  // still returns what it last found, possibly null, so callers that use the item check it
  // themselves. Needs showTab first, which makes the harness.
  QQuickItem* shown(const QString& name) {
    QQuickItem* item = nullptr;
    EXPECT_TRUE(waitFor([&] {
      item = find(name);
      return item && item->isVisible() && item->width() > 0;
    })) << name.toStdString();
    harness->waitForFrame();
    return item;
  }
  void tap(const QString& name) {
    QQuickItem* item = shown(name);
    // A failed assertion leaves only this helper; the calling test goes on with its next line.
    ASSERT_TRUE(item) << name.toStdString();
    harness->click(item);
  }
  void grabBoth(const QString& name) {
    // Goes through both modes and ends in light, so the steps after a grab run in the same mode
    // whichever came last.
    for (const bool dark : {false, true}) {
      theme().applyMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
      QTest::qWait(300);  // the colour transitions of the shared elements
      harness->waitForFrame();
      EXPECT_TRUE(harness->grabTo(
          outputDir() + QStringLiteral("/listings/%1_%2.png").arg(name, dark ? "dark" : "light")));
    }
    theme().applyMode(Theme::Mode::Light);
  }

  std::shared_ptr<UserService> users;
  // The ids that discover()'s logic was asked to open, in order.
  QStringList opened;
  // Null until useBackendFile() moves the test to another file; admin() chooses its store by that.
  std::unique_ptr<platform::store::DocumentStore> peerAdmin;
};

// ---- creating, on the Mine tab ----

TEST_F(ListingsTest, CreatingStoresTheKindsOwnFieldsAndListsTheNewListingExpanded) {
  become("host");
  struct Case {
    const char* kind;
    const char* name;
    const char* description;
    std::function<void(MapValue&)> expect;
  };
  // Both cases fill in the same form. The stay stores 3 guests plus the host as 4 participants and
  // keeps its details, while the flea item leaves both fields null.
  const QList<Case> cases = {
      {"stay", "  海辺の部屋 🌊 ", "  Quiet street, near the مرسى  ",
       [](MapValue& d) {
         EXPECT_EQ(d.value("max_participants").toInt(), 4) << "three guests and the host";
         EXPECT_EQ(d.value("listing_details").toMap(),
                   (MapValue{{"space_type", "privateRoom"}, {"host_status", "maybe"}}));
         EXPECT_EQ(d.value("icons").toArray(), Value::array({"Indoor"}).toArray());
         EXPECT_EQ(d.value("description").toString(), "Quiet street, near the مرسى");
       }},
      {"flea", "Lamp", "   ",
       [](MapValue& d) {
         EXPECT_TRUE(d.value("max_participants").isNull());
         EXPECT_TRUE(d.value("listing_details").isNull());
         EXPECT_TRUE(d.value("description").isNull()) << "a blank description is none";
         EXPECT_EQ(d.value("icons").toArray(), Value::array({"Shopping"}).toArray());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    MyListingsLogic mine;
    mine.setKind(QString::fromLatin1(c.kind));
    mine.start();
    ASSERT_TRUE(waitFor([&] { return mine.status() == MyListingsLogic::Ready; }));
    mine.setName(QString::fromUtf8(c.name));
    mine.setDescription(QString::fromUtf8(c.description));
    // The stay choices are set for the flea case too, which has to store none of them.
    mine.setSpace("privateRoom");
    mine.setHostStatus("maybe");
    mine.setGuests(3);
    // Listens before create() runs, since the signal is expected to have fired by the time the
    // creation completes.
    QSignalSpy created(&mine, &MyListingsLogic::created);
    ASSERT_TRUE(run(mine.create()));
    ASSERT_EQ(created.size(), 1);
    const QString id = created.first().first().toString();
    MapValue data = stored("activities/" + id);
    EXPECT_EQ(data.value("name").toString(), QString::fromUtf8(c.name).trimmed());
    EXPECT_EQ(data.value("listing_kind").toString(), c.kind);
    // A new listing starts as a draft: incomplete, and closed to strangers and to friends until
    // its owner publishes it.
    EXPECT_EQ(data.value("state").toString(), "incomplete");
    EXPECT_EQ(data.value("participants").toArray(), Value::array({uid("host")}).toArray());
    EXPECT_FALSE(data.value("allow_strangers_to_see").toBool());
    EXPECT_FALSE(data.value("allow_groups_friend_to_see").toBool());
    EXPECT_EQ(data.value("languages").toArray(), Value::array({"en", "ja"}).toArray());
    EXPECT_FALSE(data.value("card_color").toString().isEmpty());
    c.expect(data);
    // The form starts again; the new listing is listed live and opens expanded.
    EXPECT_EQ(mine.name(), "");
    EXPECT_EQ(mine.description(), "");
    EXPECT_EQ(mine.space(), "couch");
    EXPECT_EQ(mine.hostStatus(), "accepting");
    EXPECT_EQ(mine.guests(), 1);
    EXPECT_EQ(mine.expandedId(), id);
    // In the second round the stay from the first is still stored, so a list holding just the new
    // id also shows that the kinds are kept apart.
    ASSERT_TRUE(waitFor([&] { return ids(mine.listings()) == QStringList{id}; }))
        << ids(mine.listings()).join(',').toStdString();
  }
}

TEST_F(ListingsTest, MineListsOnlyTheMembersOwnListingsOfItsKindNewestFirst) {
  become("host");
  // Makes a change for offer() that replaces its default age of one hour; a larger number means an
  // older listing.
  const auto minutesAgo = [](int minutes) {
    return [minutes](Activity& a) { a.createdAt = DateTime::now(true).addSecs(-60 * minutes); };
  };
  // Of all these only "older" and "newer" belong on the list. The rest fail on one point each:
  // another kind, another owner, a deletion, or, for the plain invitation, not being such a
  // listing.
  offer("older", "host", "stay", minutesAgo(30));
  offer("newer", "host", "stay", minutesAgo(5));
  offer("flea", "host", "flea", minutesAgo(1));
  offer("other", "bob", "stay", minutesAgo(1));
  // Kinds are matched with regard to case, so "Stay" is not "stay".
  offer("capital", "host", "Stay", minutesAgo(1));
  offer("deleted", "host", "stay", [](Activity& a) { a.deletedAt = DateTime::now(true); });
  publish("invitation");
  MyListingsLogic mine;
  // No kind is set, so this also relies on stays being the default.
  mine.start();
  ASSERT_TRUE(waitFor([&] { return mine.listings()->rowCount() == 2; }));
  EXPECT_EQ(ids(mine.listings()), (QStringList{"newer", "older"}));
  // One card open at a time; its own tap closes it.
  mine.toggleExpanded("older");
  // Opening the second card closes the first, as there is a single expanded id to hold.
  mine.toggleExpanded("newer");
  EXPECT_EQ(mine.expandedId(), "newer");
  mine.toggleExpanded("newer");
  EXPECT_EQ(mine.expandedId(), "");
}

TEST_F(ListingsTest, ARefusedCreationWritesNothingAndKeepsTheForm) {
  struct Case {
    const char* what;
    const char* name;
    // Sets up who is signed in and whose record is loaded.
    std::function<void()> arrange;
    // The toast's text; none: the failure's own.
    const char* toast;
  };
  const QList<Case> cases = {
      {"a name of only spaces", "   ", [this] { become("host"); }, "Invitation name is required"},
      {"no member record yet", "Sofa",
       [this] {
         signInAs("host");
         users->setCurrent(std::nullopt);
       },
       "Loading…"},
      // The write fails: signed out, the backend refuses it.
      {"a refused write", "Sofa",
       [this] {
         become("host");
         // Only the session ends; the member record from become() stays loaded. The creation
         // therefore passes the check on the record and fails at the store.
         signInAs(nullptr);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    // Toasts live in a shared service, so those of the previous case have to go before this one
    // can expect exactly one.
    OverlayService::instance().clear();
    // The listing is never started: the form and create() work without the live query.
    MyListingsLogic mine;
    mine.setName(QString::fromLatin1(c.name));
    mine.setDescription("Soft");
    mine.setGuests(2);
    EXPECT_FALSE(run(mine.create()));
    // The cases share one backend file, so this also depends on the earlier ones having written
    // nothing.
    EXPECT_TRUE(activitiesOf("host").isEmpty());
    ASSERT_EQ(test::toastTexts().size(), 1);
    if (c.toast) {
      EXPECT_EQ(test::toastTexts().first(), QString::fromUtf8(c.toast));
    } else {
      EXPECT_FALSE(test::toastTexts().first().isEmpty());
    }
    // The name is kept as typed, spaces included; trimming applies to what is stored, not to the
    // form.
    EXPECT_EQ(mine.name(), QString::fromLatin1(c.name));
    EXPECT_EQ(mine.description(), "Soft");
    EXPECT_EQ(mine.guests(), 2);
    // A failure has to take down the loading overlay too, or it would stay over the page.
    EXPECT_EQ(OverlayService::instance().loadingCount(), 0);
  }
}

// ---- discovering, under the backend's rules ----

TEST_F(ListingsTest, DiscoverShowsOthersListingsTheMemberMaySeeEarliestFirst) {
  // Bob and the host are friends both ways, while Carol's follow is one-sided. That difference
  // decides who sees the listing called "friends".
  befriend("bob", "host");
  follow("carol", "host");
  const auto startsIn = [](int hours) {
    return [hours](Activity& a) { a.startedAt = DateTime::now(true).addSecs(3600 * hours); };
  };
  offer("late", "host", "stay", startsIn(48));
  // Without a start it goes by its creation, an hour ago.
  offer("unstarted", "host", "stay");
  offer("soon", "carol", "stay", startsIn(2));
  offer("friends", "host", "stay", [](Activity& a) {
    a.allowStrangersToSee = false;
    a.allowGroupsFriendToSee = true;
    a.startedAt = DateTime::now(true).addSecs(3 * 3600);
  });
  offer("closed", "host", "stay", [](Activity& a) { a.allowStrangersToSee = false; });
  offer("hidden", "host", "stay", [](Activity& a) { a.invisible = true; });
  offer("draft", "host", "stay", [](Activity& a) { a.state = ActivityState::incomplete; });
  offer("flea", "host", "flea");
  offer("bobs", "bob", "stay", startsIn(1));
  // Open to Carol's friends only. Bob has no tie to her, so it must stay off his list although the
  // host's similar one is on it.
  offer("carols", "carol", "stay", [](Activity& a) {
    a.allowStrangersToSee = false;
    a.allowGroupsFriendToSee = true;
  });

  signInAs("bob");
  auto bob = discover("stay");
  ASSERT_TRUE(waitFor([&] { return bob->listings()->rowCount() == 4; }))
      << ids(bob->listings()).join(',').toStdString();
  // Sorted by start, or by creation where there is none: "unstarted" at one hour ago, "soon" at +2
  // hours, "friends" at +3 and "late" at +48. Bob's own listing is left out, as are the closed,
  // invisible, draft and flea ones.
  EXPECT_EQ(ids(bob->listings()), (QStringList{"unstarted", "soon", "friends", "late"}));
  EXPECT_EQ(bob->friends(), QSet<QString>{uid("host")});
  bob->open("friends");
  EXPECT_EQ(opened, QStringList{"friends"});

  // Carol only follows the host: its listing for friends stays hidden from her, and the backend
  // would not give it to her either; Bob's, open to strangers, she sees.
  signInAs("carol");
  auto carol = discover("stay");
  ASSERT_TRUE(waitFor([&] { return carol->status() == DiscoverListingsLogic::Ready; }));
  // For Carol the order is one hour ago, +1 hour and +48 hours. "soon" is missing because it is
  // her own.
  EXPECT_EQ(ids(carol->listings()), (QStringList{"unstarted", "bobs", "late"}));
  EXPECT_EQ(readingOf("activities/friends"), "permission-denied");
  EXPECT_EQ(readingOf("activities/late"), "allowed");
}

TEST_F(ListingsTest, DiscoverFollowsNewListingsLiveAndConsidersTheFirstHundred) {
  signInAs("bob");
  auto bob = discover("flea");
  ASSERT_TRUE(waitFor([&] { return bob->status() == DiscoverListingsLogic::Ready; }));
  // The tab is seen empty before anything is written, so the rows below can only have come in
  // through the live query.
  EXPECT_EQ(bob->listings()->rowCount(), 0);
  auto batch = admin().batch();
  for (int i = 0; i < 101; ++i) {
    Activity a{.uid = uid("host"),
               .name = QStringLiteral("Item %1").arg(i),
               .createdAt = DateTime::now(true),
               .age = 30,
               .gender = models::Gender::male};
    a.state = ActivityState::scheduled;
    a.listingKind = "flea";
    a.allowStrangersToSee = true;
    // The number is padded to three digits, so 7 gives item007 and the ids sort in the same order
    // as the numbers, up to item100.
    batch.set(admin().doc(QStringLiteral("activities/item%1").arg(i, 3, 10, QLatin1Char('0'))),
              models::toFirestore(a));
  }
  run(batch.commit());
  // 101 listings match and arrive in one batch, so an unlimited query would show 101 rows and this
  // wait would run out.
  ASSERT_TRUE(waitFor([&] { return bob->listings()->rowCount() == 100; }))
      << bob->listings()->rowCount();
}

// No member signs in here. The empty lists are checked right after start(), with no waiting, since
// without a member there is nothing to load.
TEST_F(ListingsTest, SignedOutBothTabsShowNothing) {
  MyListingsLogic mine;
  mine.start();
  DiscoverListingsLogic others;
  others.start();
  EXPECT_FALSE(mine.signedIn());
  EXPECT_FALSE(others.signedIn());
  EXPECT_EQ(mine.listings()->rowCount(), 0);
  EXPECT_EQ(others.listings()->rowCount(), 0);
}

// ---- the screens ----

TEST_F(ListingsTest, TheStaysTabCreatesAStayFromTheDialogAndDiscoversOthers) {
  become("host");
  // A full listing for the Discover card: it starts in a day, lasts three days and has 3 places.
  offer("bobs", "bob", "stay", [](Activity& a) {
    a.name = "Bob’s loft 屋根裏";
    a.maxParticipants = 3;
    a.listingDetails =
        models::StayDetails{models::StaySpace::sharedRoom, models::StayHostStatus::maybe}.toMap();
    a.startedAt = DateTime::now(true).addSecs(86400);
    a.duration = 3 * 86400;
  });
  showTab(StaysRoute());
  EXPECT_EQ(shown("listingsTitle")->property("text").toString(), "Stays");
  ASSERT_TRUE(shown("myListingsEmpty"));
  grabBoth("mine_empty");

  tap("myListingsCreate");
  QQuickItem* name = shown("listingNameField");
  ASSERT_TRUE(name);
  // Typed text goes to whichever item has the focus, so the typing below depends on this.
  EXPECT_TRUE(name->hasActiveFocus()) << "the name field takes the focus";
  harness->typeText("Sofa by the sea 🌊");
  tap("statusChip_notAccepting");
  tap("spaceChip_floor");
  grabBoth("create_dialog");
  // Cancelling keeps what was typed for the next time.
  tap("listingCancel");
  ASSERT_TRUE(waitFor([&] { return OverlayService::instance().dialogCount() == 0; }));
  tap("myListingsCreate");
  EXPECT_EQ(shown("listingNameField")->property("text").toString(), "Sofa by the sea 🌊");
  EXPECT_EQ(shown("statusChip_notAccepting")->property("selected").toBool(), true);
  tap("listingCreate");
  ASSERT_TRUE(waitFor([&] { return OverlayService::instance().dialogCount() == 0; }));
  // The page does not hand out the new id, so it is looked up in the store. Bob's listing is no
  // obstacle, as the lookup goes by the host's uid.
  const QString id = onlyActivityOf("host");
  ASSERT_FALSE(id.isEmpty());
  const MapValue data = stored("activities/" + id);
  EXPECT_EQ(data.value("listing_details").toMap(),
            (MapValue{{"space_type", "floor"}, {"host_status", "notAccepting"}}));
  // The guest count was never touched in the dialog, so it is the default 1 plus the host.
  EXPECT_EQ(data.value("max_participants").toInt(), 2) << "one guest and the host";
  // Its card opens expanded.
  ASSERT_TRUE(waitFor([&] {
    const auto* card = find("listingCard_" + id);
    return card && card->property("expanded").toBool();
  }));
  QTest::qWait(300);  // the cross-fade
  grabBoth("mine_created");
  // The card's collapse goes to the tab that lists it.
  QQuickItem* collapse = test::findItem(find("listingCard_" + id), "expandedCollapse");
  ASSERT_TRUE(collapse);
  harness->click(collapse);
  EXPECT_TRUE(waitFor([&] { return !find("listingCard_" + id)->property("expanded").toBool(); }));

  tap("listingsTab_1");
  ASSERT_TRUE(waitFor([&] { return find("profileInvitationCard_bobs") != nullptr; }));
  shown("profileInvitationCard_bobs");
  grabBoth("discover");
  // A tap opens the detail page of the listing through the app's router.
  auto session = std::make_shared<test::FakeGuardSession>();
  session->signInComplete(uid("host"));
  auto router = std::make_shared<MarovineRouter>(session);
  // The page was built before this router existed, so the tap works only if the router is looked
  // up at that moment.
  ServiceRegistry::instance().put(router);
  tap("profileInvitationCard_bobs");
  ASSERT_TRUE(waitFor(
      [&] { return router->topRouteName() == QString::fromLatin1(InvitationInfoRoute::kName); }));
  // The top of the stack is at depth minus one. The route carries the activity itself, so the name
  // can be checked without another read.
  const auto* args = router->routeAt(router->depth() - 1).argsAs<InvitationInfoRouteArgs>();
  ASSERT_NE(args, nullptr);
  EXPECT_EQ(args->activity.id, "bobs");
  EXPECT_EQ(args->activity.name, "Bob’s loft 屋根裏");
  // Back on Mine, the expanded card is still there.
  tap("listingsTab_0");
  EXPECT_TRUE(shown("myListingsList"));
}

TEST_F(ListingsTest, TheCreateDialogCountsCharactersAsAReaderDoes) {
  become("host");
  showTab(FleaMarketRoute());
  tap("myListingsCreate");
  shown("listingNameField");
  // Twenty characters in any script; a twenty-first is refused.
  const QString name =
      QStringLiteral("Picnic 東京مرحبا👍🏽👨‍👩‍👧🇯🇵!!!");
  // "Picnic" and its space make 7, the two kanji 9, the five Arabic letters 14. The thumb with its
  // skin tone, the family and the flag count one each, which gives 17, and the three marks bring
  // it to 20. The added x is the twenty-first.
  harness->typeText(name + "x");
  EXPECT_EQ(find("listingNameField")->property("text").toString(), name);
  EXPECT_EQ(find("listingNameCounter")->property("text").toString(), "20/20");
  // Five hundred in the description: after 499 waves one letter of an Arabic word still fits.
  const QString waves = QStringLiteral("🌊").repeated(499);
  QQuickItem* description = shown("listingDescriptionField");
  harness->click(description);
  // Set as a property rather than typed, which leaves just the last few letters to go through the
  // keyboard.
  description->setProperty("text", waves);
  // The cursor counts UTF-16 units. Each wave takes two, so it goes to 998 although the counter
  // sees 499 characters.
  description->setProperty("cursorPosition", waves.size());
  harness->typeText(QStringLiteral("مرحبا"));
  const QString kept = waves + QStringLiteral("م");
  EXPECT_EQ(description->property("text").toString(), kept);
  EXPECT_EQ(find("listingDescriptionCounter")->property("text").toString(), "500/500");
  grabBoth("create_dialog_full");
  tap("listingCreate");
  ASSERT_TRUE(waitFor([&] { return OverlayService::instance().dialogCount() == 0; }));
  const MapValue data = stored("activities/" + onlyActivityOf("host"));
  EXPECT_EQ(data.value("name").toString(), name);
  // The stored text equals the kept one, so saving neither shortens it again nor splits a
  // character.
  EXPECT_EQ(data.value("description").toString(), kept);
}

TEST_F(ListingsTest, AListingIsPublishedFromItsOwnCardOnItsTab) {
  become("host");
  showTab(StaysRoute());
  tap("myListingsCreate");
  shown("listingNameField");
  harness->typeText(QStringLiteral("Sofa 🛋️ ソファ"));
  tap("listingCreate");
  ASSERT_TRUE(waitFor([&] { return OverlayService::instance().dialogCount() == 0; }));
  const QString id = onlyActivityOf("host");
  ASSERT_FALSE(id.isEmpty());
  // The editors write in the background, so the stored document is polled until it meets the
  // condition.
  const auto storedHas = [&](const std::function<bool(const MapValue&)>& condition) {
    return waitFor([&] { return condition(stored("activities/" + id)); });
  };
  // A sheet counts as closed when it is gone or merely hidden. Each step waits for this, as an
  // open sheet would lie over the next row to be tapped.
  const auto closed = [&](const QString& sheet) {
    return waitFor([&] { return find(sheet) == nullptr || !find(sheet)->isVisible(); });
  };
  // The card's editors, as on an invitation: tomorrow, three hours, an address and all friends.
  tap("row_startDate");
  // Taken in local time, as the picker deals in calendar days; near midnight the UTC date could be
  // a different one. addDays also carries over the end of a month.
  const QDate tomorrow = DateTime::now().toLocal().toQDateTime().date().addDays(1);
  shown("datePickerSheet")
      ->setProperty("chosen", QVariantMap{{"year", tomorrow.year()},
                                          {"month", tomorrow.month()},
                                          {"day", tomorrow.day()}});
  tap("datePickerConfirm");
  ASSERT_TRUE(storedHas([](const MapValue& m) { return m.value("started_at").isTimestamp(); }));
  ASSERT_TRUE(closed("datePickerSheet"));
  tap("row_duration");
  // Position 3 on the wheel means three hours, stored in seconds as 10800.
  shown("hoursWheel")->setProperty("currentIndex", 3);
  tap("durationOk");
  ASSERT_TRUE(storedHas([](const MapValue& m) { return m.value("duration") == Value(3 * 3600); }));
  ASSERT_TRUE(closed("durationPickerSheet"));
  tap("row_address");
  QQuickItem* address = shown("addressField");
  harness->click(address);
  address->forceActiveFocus();
  harness->typeText(QStringLiteral("Harbour Road 1"));
  tap("addressUseTyped");
  ASSERT_TRUE(
      storedHas([](const MapValue& m) { return m.value("address") == Value("Harbour Road 1"); }));
  ASSERT_TRUE(closed("addressSheet"));
  tap("row_audience");
  tap("groupsFriendsSwitch");
  tap("group_all");
  ASSERT_TRUE(
      storedHas([](const MapValue& m) { return m.value("groups") == Value::array({"all"}); }));
  // The chosen group is already stored by now, so dismissing the sheet loses nothing.
  OverlayService::instance().dismissTop();
  ASSERT_TRUE(closed("audienceSheet"));

  // The card's switch publishes the listing, taking its state from incomplete to scheduled.
  tap("expandedSwitch");
  ASSERT_TRUE(storedHas([](const MapValue& m) { return m.value("state") == Value("scheduled"); }));
  // Published, the card folds and stays on the tab as the listing it is.
  const MapValue data = stored("activities/" + id);
  // Publishing must leave the kind alone, because the tab finds its listings by it.
  EXPECT_EQ(data.value("listing_kind").toString(), "stay");
  EXPECT_EQ(data.value("max_participants").toInt(), 2);
  EXPECT_TRUE(waitFor([&] {
    const auto* card = find("listingCard_" + id);
    return card && !card->property("expanded").toBool();
  }));
  QTest::qWait(300);  // the cross-fade
  grabBoth("mine_published");
}

TEST_F(ListingsTest, ARefusedQueryFillsEachTabWithTheErrorCard) {
  // Each tab has a listing that it would show if its query were allowed, so an error is told apart
  // from a list that is simply empty.
  offer("hosts", "host", "stay");
  offer("bobs", "bob", "stay");
  // The app still takes the host as signed in while the backend knows no session: the backend
  // refuses both tabs' queries, which would hand it listings it may not read.
  signInAs(nullptr);
  // The old service has to leave before its replacement goes in, and both happen before the page
  // is built. The new one names the host as signed in whatever the session says.
  ServiceRegistry::instance().remove<InvitationService>(QString(), true);
  ServiceRegistry::instance().put(
      std::make_shared<InvitationService>(InvitationService::Dependencies{
          .signedInUid = [this] { return std::optional(uid("host")); }}));
  showTab(StaysRoute());
  ASSERT_TRUE(shown("myListingsError"));
  EXPECT_FALSE(find("myListingsError")->property("error").toString().isEmpty());
  // A refused query must not pass for a member without listings, so the empty text stays hidden.
  EXPECT_EQ(find("myListingsEmpty")->isVisible(), false);
  grabBoth("mine_error");
  tap("listingsTab_1");
  ASSERT_TRUE(shown("discoverListingsError"));
  EXPECT_FALSE(find("discoverListingsError")->property("error").toString().isEmpty());
  EXPECT_EQ(find("discoverListingsList")->isVisible(), false);
  grabBoth("discover_error");
}

TEST_F(ListingsTest, TheFleaMarketTabShowsItsEmptyTexts) {
  become("host");
  // Nothing is seeded, so both tabs come up empty, each with the wording of this kind.
  showTab(FleaMarketRoute());
  EXPECT_EQ(shown("listingsTitle")->property("text").toString(), "Flea Market");
  EXPECT_EQ(shown("myListingsEmpty")->property("text").toString(),
            "You have not put anything out yet.");
  tap("listingsTab_1");
  EXPECT_EQ(shown("discoverListingsEmpty")->property("text").toString(),
            "Nothing on offer nearby yet.");
  grabBoth("flea_discover_empty");
}

// ---- two members, two processes ----

constexpr auto kPeerEnv = "MAROVINE_LISTINGS_PEER";

// The host's app in another process: it creates a stay on its own stays tab and publishes it.
// Started by the test below; the backend file comes from the environment.
TEST_F(ListingsTest, DISABLED_PeerProcess) {
  // The DISABLED_ prefix keeps this out of ordinary runs. Without the variable it stops here, as
  // there would be no file to share.
  const QString file = qEnvironmentVariable(kPeerEnv);
  ASSERT_FALSE(file.isEmpty());
  useBackendFile(file);
  become("host");
  showTab(StaysRoute());
  tap("myListingsCreate");
  shown("listingNameField");
  harness->typeText("Spare room");
  tap("spaceChip_privateRoom");
  tap("listingCreate");
  QString id;
  // The predicate also stores the id it finds, so the wait ends with the id ready to use.
  ASSERT_TRUE(waitFor([&] { return !(id = onlyActivityOf("host")).isEmpty(); }));
  // What the card's editors write before it may be published.
  run(models::activitiesRef().doc(id).update({.startedAt = DateTime::now(true).addSecs(86400),
                                              .duration = 86400,
                                              .groups = QStringList{"all"},
                                              .address = "Harbour Road 1",
                                              .allowStrangersToSee = true}));
  // Read back so that releaseActivity() receives the activity with the fields just written.
  const auto ready = run(models::activitiesRef().doc(id).get());
  ASSERT_TRUE(ready.data());
  run(InvitationService::to().releaseActivity(*ready.data()));
  std::printf("published %s\n", qPrintable(id));
  // Output to a pipe is buffered, and the parent waits for this very line, so it is pushed out at
  // once.
  std::fflush(stdout);
}

TEST_F(ListingsTest, AStayPublishedInAnotherProcessAppearsOnDiscoverLive) {
  // The child inherits the variable, so this keeps it from starting yet another process.
  if (qEnvironmentVariableIsSet(kPeerEnv)) GTEST_SKIP() << "in the peer process";
  become("bob");
  showTab(StaysRoute());
  tap("listingsTab_1");
  // Discover is open and empty before the other process starts, so the card can only appear
  // through a live change from outside.
  ASSERT_TRUE(shown("discoverListingsEmpty"));
  QProcess hostsApp;
  auto env = QProcessEnvironment::systemEnvironment();
  // Added to the system environment, so the child keeps the settings this process runs with and
  // learns which backend file to share.
  env.insert(QString::fromLatin1(kPeerEnv), workspace.backendFile());
  hostsApp.setProcessEnvironment(env);
  // Only the child's error output is passed on; its standard output stays with this process, which
  // has to read the published id from it.
  hostsApp.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Runs this same executable again, with the filter narrowed to the disabled test above.
  hostsApp.start(
      QCoreApplication::applicationFilePath(),
      {"--gtest_also_run_disabled_tests", "--gtest_filter=ListingsTest.DISABLED_PeerProcess"});
  QString published;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The child's test framework prints to the same stream, so lines without the prefix are
        // skipped. "published " is 10 characters long, and the rest is the id.
        while (hostsApp.canReadLine()) {
          const QString line = QString::fromUtf8(hostsApp.readLine()).trimmed();
          if (line.startsWith("published ")) published = line.mid(10);
        }
        // Also stops when the child has ended, so a crash does not cost the full minute. Lines are
        // read before the state is looked at, so an id printed just before the exit still counts.
        return !published.isEmpty() || hostsApp.state() == QProcess::NotRunning;
      },
      60000));
  ASSERT_FALSE(published.isEmpty()) << "the host's app ended without publishing";
  EXPECT_TRUE(waitFor([&] { return find("profileInvitationCard_" + published) != nullptr; }));
  EXPECT_TRUE(hostsApp.waitForFinished(20000));
  // The exit code is zero only if the child's own checks passed too.
  EXPECT_EQ(hostsApp.exitCode(), 0);
}

}  // namespace
}  // namespace mrv
