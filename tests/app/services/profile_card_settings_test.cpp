/*
 * Checks how the name card's page and switches are read from and saved to a map inside the
 * member's own document, and how page turns lead to a save. The service takes no uid: load and
 * save act for whoever is signed in, through a store that applies the access rules to that caller.
 * Tests prepare and inspect the map through the fixture's own store handle, apart from the
 * service. The card's save delay runs on the fake clock while store work needs the real event
 * loop, so the card tests wait in both ways.
 */
#include "app/services/profile_card_settings_service.h"

#include <gtest/gtest.h>

#include <QTest>

#include "app/components/profile_share_sheet/person_name_card_logic.h"
#include "app/i18n/translator.h"
#include "backend/access_rules.h"
#include "platform/auth/auth_caller_identity.h"
#include "services_fixture.h"

namespace mrv::test {
namespace {

using platform::store::MapValue;
using platform::store::Value;

TEST(ProfileCardSettingsTest, ReadsStoredValuesTolerantly) {
  using S = ProfileCardSettings;
  // A switch stored as text is on for TRUE and off for other words, so yes turns it off just as
  // False does. A number decides nothing: show_phone 0 leaves the default, which is on. A page
  // number may be text or a fraction, and 2.9 becomes 2.
  const struct {
    const char* what;
    MapValue stored;
    S expected;
  } cases[] = {
      {"nothing stored", {}, S{}},
      {"texts",
       {{"photo_index", "2"}, {"show_email", "False"}},
       S{.photoIndex = 2, .showEmail = false}},
      {"a fraction is cut towards zero", {{"photo_index", 2.9}}, S{.photoIndex = 2}},
      {"a negative fraction too", {{"photo_index", -1.7}}, S{.photoIndex = -1}},
      {"a text that is no number", {{"photo_index", "two"}}, S{}},
      {"only a boolean or \"true\" decides",
       {{"show_phone", 0}, {"show_mrvn_id", "TRUE"}, {"show_email", "yes"}},
       S{.showMrvnId = true, .showEmail = false, .showPhone = true}},
      {"booleans",
       {{"photo_index", 4}, {"show_mrvn_id", false}, {"show_phone", false}},
       S{.photoIndex = 4, .showMrvnId = false, .showPhone = false}},
  };
  for (const auto& c : cases) EXPECT_EQ(S::fromMap(c.stored), c.expected) << c.what;
  // The page changes and the switches are carried over, which the save test below relies on when
  // it writes loaded settings back.
  EXPECT_EQ(S{.showEmail = false}.copyWith(3), (S{.photoIndex = 3, .showEmail = false}));
}

// The signed-in member's own connection, under the backend's rules.
class ProfileCardSettingsServiceTest : public ServicesTest {
 protected:
  // Replaces the plug-ins with a store over the same backend file that identifies its caller by
  // the signed-in account and applies the built-in rules, so the service is judged as that member
  // would be. The global references are reset once the new store is in place, so that later
  // lookups use it.
  ProfileCardSettingsServiceTest() {
    Device& d = device();
    auto& plugins = PluginRegistry::instance();
    plugins.clear();
    plugins.registrar(QStringLiteral("document_store"))
        .provide(std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
            workspace.backendFile(), std::make_shared<platform::auth::AuthCallerIdentity>(),
            backend::AccessRules::builtIn())));
    plugins.registrar(QStringLiteral("auth")).provide(d.auth);
    models::resetGlobalReferences();
    auth = d.auth;
    uid = signIn(d);
    // The member's document has to exist first: the tests update it, and the rules refuse a save
    // that would create it.
    run(store.doc("users/" + uid).set(MapValue{{"uid", uid}, {"username", "Ann"}}));
  }
  MapValue storedSettings() {
    return stored("users/" + uid).value(ProfileCardSettings::kField).toMap();
  }

  std::shared_ptr<platform::auth::Auth> auth;
  QString uid;
};

TEST_F(ProfileCardSettingsServiceTest, AMemberWithoutSettingsOrWithAStrayValueGetsTheDefaults) {
  EXPECT_EQ(run(ProfileCardSettingsService::load()), ProfileCardSettings{});
  // Here the whole field has the wrong type, not just a key inside it: an array, then a text.
  // Loading must still succeed.
  for (const Value& stray : {Value(Value::array({1, 2})), Value("photo 2")}) {
    run(store.doc("users/" + uid).update({{ProfileCardSettings::kField, stray}}));
    EXPECT_EQ(run(ProfileCardSettingsService::load()), ProfileCardSettings{})
        << stray.debugString().toStdString();
  }
}

TEST_F(ProfileCardSettingsServiceTest, SavingMergesTheFiveKeysAndKeepsEverythingElse) {
  // The text False shows that a save turns a loosely stored switch into a real boolean, and layout
  // is a key the settings do not know.
  run(store.doc("users/" + uid)
          .update({{ProfileCardSettings::kField,
                    MapValue{{"show_email", "False"}, {"layout", "wide"}}}}));
  const ProfileCardSettings loaded = run(ProfileCardSettingsService::load());
  EXPECT_EQ(loaded, (ProfileCardSettings{.showEmail = false}));

  // The save writes the page, the three switches and updated_at. It must merge them into the map:
  // replacing the map would lose layout, and replacing the document would lose username.
  run(ProfileCardSettingsService::save(loaded.copyWith(2)));
  const MapValue saved = storedSettings();
  EXPECT_EQ(saved.value("photo_index"), Value(2));
  EXPECT_EQ(saved.value("show_email"), Value(false)) << "the switches go back as loaded";
  EXPECT_EQ(saved.value("show_mrvn_id"), Value(true));
  EXPECT_EQ(saved.value("show_phone"), Value(true));
  EXPECT_TRUE(saved.value("updated_at").isTimestamp()) << "the server's time";
  EXPECT_EQ(saved.value("layout"), Value("wide")) << "another key of the map stays";
  EXPECT_EQ(stored("users/" + uid).value("username"), Value("Ann"));
  EXPECT_EQ(run(ProfileCardSettingsService::load()).photoIndex, 2);
  // The member record still reads: its converter leaves the settings alone.
  EXPECT_EQ(run(models::personsRef().doc(uid).get()).data()->username, "Ann");
}

TEST_F(ProfileCardSettingsServiceTest, SignedOutNothingIsReadOrWrittenAndWriteFailuresAreDropped) {
  run(store.doc("users/" + uid)
          .update({{ProfileCardSettings::kField, MapValue{{"photo_index", 1}}}}));
  run(auth->signOut());
  EXPECT_EQ(run(ProfileCardSettingsService::load()), ProfileCardSettings{});
  run(ProfileCardSettingsService::save(ProfileCardSettings{.photoIndex = 4}));
  // The page is still 1 and not 4, so the signed-out save wrote nothing, and it raised no error
  // either.
  EXPECT_EQ(storedSettings().value("photo_index"), Value(1));

  // A member without a document: the rules refuse to make one of the settings alone, and the
  // refusal is not reported.
  const QString bea = signIn(*devices.front(), QStringLiteral("bea@example.com"));
  // A normal return from save does not mean the settings were stored: this write is refused and no
  // document comes into being.
  EXPECT_NO_THROW(run(ProfileCardSettingsService::save(ProfileCardSettings{.photoIndex = 5})));
  EXPECT_FALSE(run(store.doc("users/" + bea).get()).exists());
}

// The name card opens on the page the member last chose (kept within its photos) and remembers a
// quick run of turns once, with the last page and the switches as stored.
TEST_F(ProfileCardSettingsServiceTest, TheNameCardOpensOnTheSavedPageAndSavesARunOfTurnsOnce) {
  run(store.doc("users/" + uid)
          .update({{ProfileCardSettings::kField,
                    MapValue{{"photo_index", 7}, {"show_email", false}}}}));
  models::Person bob{.uid = "u_bob", .publicId = "bob"};
  bob.photos = {"https://p/1.jpg", "https://p/2.jpg", "https://p/3.jpg"};
  PersonNameCardLogic card(bob, nullptr);
  card.hydrate();
  // The saved page 7 is beyond the three photos, so the card opens on the last one, index 2. The
  // picture name counts from one, hence p3.
  ASSERT_TRUE(QTest::qWaitFor([&] { return card.currentPage() == 2; }, 5000));
  EXPECT_EQ(card.pictureName(), "marovine_card_bob_p3");

  // Three turns, each followed by a quarter of the delay, use up three quarters of it, so no save
  // is due yet.
  for (const int page : {0, 1, 0}) {
    card.setCurrentPage(page);
    fakeClock.advance(PersonNameCardLogic::kSaveDelay / 4);
  }
  // Real time passes here so that a save started too early would have reached the store before the
  // check.
  QTest::qWait(100);
  EXPECT_EQ(storedSettings().value("photo_index"), Value(7)) << "not yet";
  // A full delay after the last turn the save is due. It must carry page 0, where the run ended,
  // and the stored show_email, which differs from the default.
  fakeClock.advance(PersonNameCardLogic::kSaveDelay);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return storedSettings().value("photo_index") == Value(0); }, 5000));
  EXPECT_EQ(storedSettings().value("show_email"), Value(false));
  EXPECT_EQ(card.pictureName(), "marovine_card_bob_p1");
}

// Pages the pager reports before the settings are in: the first page it stands on as it is built
// is no turn, so the card still opens on the saved page and nothing is saved; a real turn wins and
// is saved once the settings are in.
TEST_F(ProfileCardSettingsServiceTest, APageReportedBeforeTheSettingsCountsOnlyAsARealTurn) {
  models::Person bob{.uid = "u_bob", .publicId = "bob"};
  bob.photos = {"https://p/1.jpg", "https://p/2.jpg", "https://p/3.jpg"};
  // The stored page is 2. Reporting 0 alone repeats the page the card already stands on, so 2 is
  // shown. In the last case the 1 in between makes it a real turn, so 0 wins although it is the
  // first page again.
  const struct {
    const char* what;
    QList<int> reports;
    int shown;
    Value saved;
  } cases[] = {
      {"the pager's first page", {0}, 2, Value(2)},
      {"a turn", {1}, 1, Value(1)},
      {"a turn and back to the first page", {1, 0}, 0, Value(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The map is written whole, so each case starts without the updated_at that an earlier save
    // left behind.
    run(store.doc("users/" + uid)
            .update({{ProfileCardSettings::kField,
                      MapValue{{"photo_index", 2}, {"show_email", false}}}}));
    PersonNameCardLogic card(bob, nullptr);
    card.hydrate();
    // The event loop has not run since hydrate was called, so the stored page cannot have arrived
    // yet.
    ASSERT_EQ(card.currentPage(), 0) << "the settings are still on their way";
    for (const int page : c.reports) card.setCurrentPage(page);
    QTest::qWait(100);
    EXPECT_EQ(card.currentPage(), c.shown);
    fakeClock.advance(2 * PersonNameCardLogic::kSaveDelay);
    QTest::qWait(200);
    const MapValue saved = storedSettings();
    EXPECT_EQ(saved.value("photo_index"), c.saved);
    EXPECT_EQ(saved.value("show_email"), Value(false));
    // In the first case the stored page is 2 with or without a save, so only updated_at tells
    // whether one ran.
    EXPECT_EQ(saved.contains(QStringLiteral("updated_at")), c.reports != QList<int>{0})
        << "saved only after a turn";
  }
}

TEST(PersonNameCardTest, ChipsShowGenderAgeSignAndType) {
  using models::Gender;
  // 30 July lies well inside Leo, so a shift of a day between time zones would not change the
  // sign.
  const auto birthday = platform::store::DateTime::fromQDateTime(
      QDateTime(QDate(1996, 7, 30), QTime(12, 0), Qt::UTC));
  // The expected age is asked of Person itself, because a fixed number would go stale at the next
  // birthday. A secret gender adds no chip.
  const struct {
    const char* what;
    Gender gender;
    bool withBirthday;
    const char* mbti;
    QStringList labels;
  } cases[] = {
      {"secret without a birthday", Gender::secret, false, "", {}},
      {"secret with a birthday: the age alone",
       Gender::secret,
       true,
       "",
       {QString::number(models::Person{.birthday = birthday}.age()),
        mrv::tr("constellations_leo")}},
      {"male, and the type upper-cased", Gender::male, false, " intj ", {mrv::tr("male"), "INTJ"}},
  };
  for (const auto& c : cases) {
    models::Person person{.uid = "u"};
    person.gender = c.gender;
    if (c.withBirthday) person.birthday = birthday;
    person.mbti = c.mbti;
    QStringList labels;
    // Labels are compared as a list, so the order of the chips counts as well as their texts.
    for (const QVariant& chip : PersonNameCardLogic(person, nullptr).chips())
      labels << chip.toMap().value("label").toString();
    EXPECT_EQ(labels, c.labels) << c.what;
  }
  models::Person secret{.uid = "u", .birthday = birthday};
  secret.gender = Gender::secret;
  // With the gender secret, the age chip comes first, so this checks the symbol that chip carries.
  EXPECT_EQ(PersonNameCardLogic(secret, nullptr).chips().first().toMap().value("symbol"), 0xE58D);
}

}  // namespace
}  // namespace mrv::test
