/*
 * Checks the member record from its stored map to the typed store layer. Compile-time assertions
 * first fix which operations the typed layer must not offer. The record tests then read maps made
 * by a small helper, look at defaults, tolerated oddities and exact failures, and check the
 * writer, copies and debug text. The store tests write whole members through the untyped
 * reference, because the typed one has no set, and then read, update and query them through the
 * typed layer, down to the reward entries below a member.
 */
#include <QList>
#include <concepts>
#include <optional>

#include "app/models/person.h"
#include "models_fixture.h"

namespace mrv::models::test {
namespace {

// A member is never compared by value, and its typed layer offers only `update` among writes.
static_assert(!std::equality_comparable<Person>);
// A requires expression tests whether the call would compile, so adding such a method later breaks
// the build here instead of passing unnoticed.
template <class C>
concept CanAdd = requires(const C& c, const Person& p) {
  c.add(p);
};
static_assert(!CanAdd<PersonCollectionReference>);
template <class D>
concept CanSet = requires(const D& d, const Person& p) {
  d.set(p);
};
static_assert(!CanSet<PersonDocumentReference>);
// Members can be filtered by uid, as the query test does, but not ordered by it.
template <class Q>
concept CanOrder = requires(const Q& q) {
  q.orderByUid();
};
static_assert(!CanOrder<PersonQuery>);

// Starts from the uid, the one key a member cannot be read without. The extra entries are inserted
// afterwards, so an entry for the same key would replace it.
MapValue member(std::initializer_list<MapValue::Entry> extra = {}) {
  MapValue json{{"uid", "u1"}};
  for (const auto& [key, value] : extra) json.insert(key, value);
  return json;
}

TEST(PersonRecordTest, AMemberWithOnlyAUidTakesEveryDefault) {
  const Person p = Person::fromJson(member());
  EXPECT_EQ(p.uid, "u1");
  EXPECT_EQ(p.gender, Gender::secret);
  EXPECT_EQ(p.internalRole, InternalRole::user);
  EXPECT_EQ(p.maxInvitations, 3);
  EXPECT_TRUE(p.navExploreInstalled);
  // An absent settings map gives the defaults, whereas an empty map fails the read, as
  // ReadsThatFail shows.
  EXPECT_EQ(p.settings, UserSettings{});
  EXPECT_TRUE(p.settings.showMessageNotifications);
  EXPECT_FALSE(p.settings.receiveSmsNotifications);
  EXPECT_EQ(p.settings.upcomingActivitiesReminders, "10");
  // These stay absent instead of becoming an empty entry or a date at the epoch.
  EXPECT_EQ(p.storeList, std::nullopt);
  EXPECT_EQ(p.birthday, std::nullopt);
  EXPECT_TRUE(p.photos.isEmpty());
  EXPECT_TRUE(p.photoSchemes.isEmpty());
  EXPECT_EQ(p.rewardPoints, 0);
}

TEST(PersonRecordTest, LenientAndStrictReaders) {
  struct Row {
    const char* what;
    MapValue json;
    std::function<void(const Person&)> check;
  };
  // Each row carries its own check, since the rows look at different fields. The roles are trimmed
  // but compared with their case, and unknown or non-text roles fall back to user. Gender is
  // stricter: null reads as secret, but an unknown text is an error.
  const QList<Row> rows = {
      {"a role with blanks around it", member({{"internal_role", " tester "}}),
       [](const Person& p) { EXPECT_EQ(p.internalRole, InternalRole::tester); }},
      {"the Chinese tester label", member({{"internal_role", "测试员"}}),
       [](const Person& p) { EXPECT_EQ(p.internalRole, InternalRole::tester); }},
      {"a role in another case", member({{"internal_role", "Admin"}}),
       [](const Person& p) { EXPECT_EQ(p.internalRole, InternalRole::user); }},
      {"a number as role", member({{"internal_role", 42}}),
       [](const Person& p) { EXPECT_EQ(p.internalRole, InternalRole::user); }},
      {"an exact role name", member({{"internal_role", "superAdmin"}}),
       [](const Person& p) { EXPECT_EQ(p.internalRole, InternalRole::superAdmin); }},
      {"gender null", member({{"gender", Value()}}),
       [](const Person& p) { EXPECT_EQ(p.gender, Gender::secret); }},
      {"whole numbers truncate", member({{"reward_points", 12.7}}),
       [](const Person& p) { EXPECT_EQ(p.rewardPoints, 12); }},
      {"coordinates read as fractions", member({{"location_coordinates", Value::array({1, 2.5})}}),
       [](const Person& p) {
         // The whole number 1 is widened to 1.0, so a list mixing both kinds of number can be
         // read.
         EXPECT_EQ(p.locationCoordinates, (QList<double>{1.0, 2.5}));
       }},
      {"a top-level photo becomes the cover",
       member({{"photos", Value::array({"A", "B"})}, {"avatar_url", "X"}}),
       [](const Person& p) {
         // The top-level address is put in front and the existing photos move back one place.
         EXPECT_EQ(p.photos, (QStringList{"X", "A", "B"}));
       }},
      {"a top-level photo that is already the cover",
       member({{"photos", Value::array({"A", "B"})}, {"avatar_url", " A "}}),
       [](const Person& p) {
         // The address is trimmed before the comparison, so " A " is found as the present cover
         // and is not added twice.
         EXPECT_EQ(p.photos, (QStringList{"A", "B"}));
       }},
      {"the legacy album",
       member(
           {{"photos", Value::array({"", " "})}, {"album", Value::array({" P ", Value(), "Q"})}}),
       [](const Person& p) {
         // The old album is used because the photos hold nothing but blanks. Its texts are trimmed
         // and its null is dropped.
         EXPECT_EQ(p.photos, (QStringList{"P", "Q"}));
       }},
      {"the legacy album under a top-level photo",
       member({{"photos", Value::array({"", " "})},
               {"album", Value::array({" P ", Value(), "Q"})},
               {"photo_url", "Q"}}),
       [](const Person& p) {
         // The album gives P and Q first; Q is then moved to the front as the cover, not repeated.
         EXPECT_EQ(p.photos, (QStringList{"Q", "P"}));
       }},
      {"a null photo", member({{"photos", Value::array({Value(), "B"})}}),
       [](const Person& p) {
         // In the photo list itself a null becomes an empty text, so that B keeps slot 1.
         EXPECT_EQ(p.photos, (QStringList{"", "B"}));
       }},
      {"albums stored as a map", member({{"photo_schemes", MapValue{{"1", Value::array({"U"})}}}}),
       [](const Person& p) {
         // An assertion that stops the check here, because the next lines index into the list.
         ASSERT_EQ(p.photoSchemes.size(), 5);
         EXPECT_EQ(p.photoSchemes[1], QStringList{"U"});
         // Index 0 is missing from the map and is filled with six empty slots, while album 1 keeps
         // its single text.
         EXPECT_EQ(p.photoSchemes[0], QStringList(6, QString()));
       }},
      {"a nested reward entry", member({{"store_list", MapValue{{"uid", "u1"}, {"points", 2}}}}),
       [](const Person& p) { EXPECT_EQ(p.storeList->points, 2); }},
  };
  for (const Row& row : rows) {
    // The checks run inside a function object, so the trace is what names the failing row.
    SCOPED_TRACE(row.what);
    row.check(Person::fromJson(row.json));
  }
}

TEST(PersonRecordTest, ReadsThatFail) {
  struct Row {
    const char* what;
    MapValue json;
    QString message;
    QString path;
  };
  // Message and path are compared in full. A nested record adds its key to the path with a dot, as
  // in store_list.uid, while a bad album is reported at photo_schemes without its index.
  const QList<Row> rows = {
      {"no uid", MapValue{{"username", "a"}},
       "type 'Null' is not a subtype of type 'String' in type cast", "uid"},
      {"a number as uid", MapValue{{"uid", 5}},
       "type 'int' is not a subtype of type 'String' in type cast", "uid"},
      {"a gender outside the enumeration", member({{"gender", "other"}}),
       "`other` is not one of the supported values: male, female, secret", "gender"},
      {"a text where a list is expected", member({{"tags", "a"}}),
       "type 'String' is not a subtype of type 'List<dynamic>' in type cast", "tags"},
      {"a string where a timestamp is expected", member({{"birthday", "2000-01-01"}}),
       "type 'String' is not a subtype of type 'Timestamp' in type cast", "birthday"},
      {"settings that are not a map", member({{"settings", true}}),
       "type 'bool' is not a subtype of type 'Map<String, dynamic>' in type cast", "settings"},
      {"settings without a required switch", member({{"settings", MapValue()}}),
       "type 'Null' is not a subtype of type 'bool' in type cast",
       "settings.showMessageNotifications"},
      {"a nested reward entry without uid", member({{"store_list", MapValue{{"points", 1}}}}),
       "type 'Null' is not a subtype of type 'String' in type cast", "store_list.uid"},
      {"an album that is not a list", member({{"photo_schemes", MapValue{{"0", "x"}}}}),
       "type 'String' is not a subtype of type 'List<dynamic>' in type cast", "photo_schemes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // When a read wrongly succeeds, readFailure records the failure and returns an empty error, so
    // the loop goes on with the remaining rows.
    const RecordReadError e = readFailure<Person>(row.json);
    EXPECT_EQ(e.message(), row.message);
    EXPECT_EQ(e.path(), row.path);
  }
}

TEST(PersonRecordTest, WriterCopyAndDebugText) {
  const Person p{.uid = "u1"};
  const MapValue json = p.toJson();
  // The number of keys is fixed for a bare member, so unset values are written as well; a new
  // stored field has to change this count.
  EXPECT_EQ(json.size(), 63);
  // The map keeps the order in which its keys were written, which makes the first and last key a
  // check of that order.
  EXPECT_EQ(json.keys().first(), "uid");
  EXPECT_EQ(json.keys().last(), "nav_explore_installed");
  EXPECT_FALSE(json.contains("id"));
  // Unset values are written as null rather than left out.
  EXPECT_TRUE(json.value("store_list").isNull());
  EXPECT_TRUE(json.value("birthday").isNull());
  // Without albums an empty map is written, not null and not a list.
  EXPECT_EQ(json.value("photo_schemes"), Value(MapValue()));
  EXPECT_EQ(json.value("gender"), Value("secret"));
  EXPECT_EQ(json.value("internal_role"), Value("user"));
  EXPECT_EQ(json.value("settings"), Value(UserSettings{}.toJson()));

  // The copy takes the given fields and keeps the others; p itself is const and stays as it was.
  const Person q = p.copyWith({.username = "Ann", .appleProviderUid = "apple"});
  EXPECT_EQ(q.username, "Ann");
  // An explicit nullopt clears the field, which differs from not naming it at all.
  EXPECT_EQ(q.copyWith({.appleProviderUid = std::nullopt}).appleProviderUid, std::nullopt);
  // Changes a switch inside the nested settings without the caller having to rebuild them.
  const Person r = q.copyWithSettings({.hideLastActive = true});
  EXPECT_TRUE(r.settings.hideLastActive);
  EXPECT_TRUE(r.settings.allMessages) << "the other switches are kept";
  EXPECT_EQ(r.username, "Ann");

  const QString text = Person{.uid = "u1", .internalRole = InternalRole::contentCreator}.toString();
  // Empty texts print as nothing after the colon, lists in brackets and absent values as null.
  EXPECT_TRUE(
      text.startsWith("Person(uid: u1, publicId: , username: , web3Address: , gender: "
                      "Gender.secret, languages: [], "
                      "birthday: null, "))
      << text.toStdString();
  EXPECT_TRUE(text.contains(", internalRole: Content Creator, ")) << "the role prints as its label";
  EXPECT_TRUE(text.contains(
      ", settings: UserSettings(showMessageNotifications: true, receiveSmsNotifications: false, "));
  EXPECT_TRUE(text.endsWith(", navExploreInstalled: true)"));
}

// ---- Through the store ----

class PersonStoreTest : public ModelsTest {};

TEST_F(PersonStoreTest, DocumentsAreKeyedByUidAndStoredWithoutId) {
  const Person p{.uid = "u1", .username = "Ann"};
  // Merged writing onto a document that does not exist yet stores the complete map.
  run(personsRef().doc("u1").reference().set(p.toJson(), SetOptions::merged()));
  const MapValue data = stored("users/u1");
  EXPECT_EQ(data, p.toJson()) << "the record's map, unchanged";
  EXPECT_FALSE(data.contains("id"));

  // Written untyped, with a uid that disagrees with the document name and an id key that a member
  // does not have, to show which of them the typed read uses.
  run(store.doc("users/u2").set(MapValue{{"uid", "someone-else"}, {"id", "x"}}));
  const PersonDocumentSnapshot snap = run(personsRef().doc("u2").get());
  EXPECT_EQ(snap.id(), "u2");
  EXPECT_EQ(snap.data()->uid, "someone-else") << "the data alone, no document id added";
  // A missing document is no error: the snapshot exists but has no data.
  EXPECT_FALSE(run(personsRef().doc("nobody").get()).data().has_value());
  EXPECT_EQ(personsRef().doc("u2").parent(), personsRef());
}

TEST_F(PersonStoreTest, UpdateWritesTheGivenArgumentsOnly) {
  const PersonDocumentReference ref = personsRef().doc("u1");
  // The starting member has values that the update replaces, clears or leaves out, so the three
  // cases can be told apart afterwards.
  run(ref.reference().set(
      Person{.uid = "u1", .publicId = "old", .isVerified = true, .appleProviderUid = "apple"}
          .toJson()));

  // The deletion time is given as a server-side value instead of a date, through a separate field
  // of the update.
  const Person::Update update{.publicId = "new",
                              .deletedAtFieldValue = FieldValue::serverTimestamp(),
                              .appleProviderUid = std::nullopt,
                              .photoSchemes = QList<QStringList>{{"https://a"}},
                              .activePhotoSchemeIndex = 0};
  // The keys follow the order of the update's fields, and the cleared provider uid is among them
  // because nullopt was given explicitly.
  EXPECT_EQ(update.toMap().keys(), (QStringList{"public_id", "deleted_at", "apple_provider_uid",
                                                "photo_schemes", "active_photo_scheme_index"}));
  run(ref.update(update));
  const MapValue data = stored("users/u1");
  EXPECT_EQ(data.value("public_id"), Value("new"));
  EXPECT_TRUE(data.value("deleted_at").isTimestamp()) << "server time";
  // Clearing leaves the key in the document with a null; it is not deleted.
  EXPECT_TRUE(data.contains("apple_provider_uid") && data.value("apple_provider_uid").isNull());
  // The list of albums is turned into the indexed map here too, so updates and whole records store
  // the same form.
  EXPECT_EQ(data.value("photo_schemes"), Value(MapValue{{"0", Value::array({"https://a"})}}));
  EXPECT_EQ(data.value("is_verified"), Value(true)) << "not given, not written";

  // A partial write to an unknown member fails and does not create a document with a single field.
  EXPECT_EQ(errorOf(personsRef().doc("missing").update({.isVerified = true})), "not-found");
}

TEST_F(PersonStoreTest, QueriesAndTheRewardSubCollection) {
  // The three members differ so that the filters below separate them: one has a provider uid and
  // one a deletion time.
  for (const Person& p :
       {Person{.uid = "a", .publicId = "ann", .appleProviderUid = "ap1"},
        Person{.uid = "b", .publicId = "bob"},
        Person{.uid = "c", .publicId = "cid", .deletedAt = DateTime::fromMicros(1)}}) {
    run(personsRef().doc(p.uid).reference().set(p.toJson()));
  }
  // Returns the uids in the order of the snapshot, so the comparisons below also fix the order of
  // the results.
  auto uids = [](const PersonQuery& q) {
    const PersonQuerySnapshot snapshot = run(q.get());
    QStringList out;
    for (const auto& d : snapshot.docs()) out.append(d.data().uid);
    return out;
  };
  // A listed uid without a member, here "z", is passed over.
  EXPECT_EQ(uids(personsRef().whereUid({.whereIn = QStringList{"a", "c", "z"}})),
            (QStringList{"a", "c"}));
  EXPECT_EQ(uids(personsRef().wherePublicId({.isEqualTo = "bob"}).limit(1)), (QStringList{"b"}));
  EXPECT_EQ(uids(personsRef().whereAppleProviderUid({.isEqualTo = "ap1"})), (QStringList{"a"}));
  // The deletion time of "c" is just one microsecond after the epoch, yet it counts as set and
  // leaves that member out.
  EXPECT_EQ(uids(personsRef().whereDeletedAt({.isNull = true})), (QStringList{"a", "b"}));

  const StoreListCollectionReference entries = personsRef().doc("a").store_list();
  EXPECT_EQ(entries.path(), "users/a/store_list");
  // References are compared by what they point to, so two made separately are equal.
  EXPECT_EQ(entries, personsRef().doc("a").store_list());
  // The given id is not stored; the new document gets an id of its own, which the typed read below
  // puts into the entry.
  const StoreListDocumentReference added = run(entries.add(StoreList{
      .id = "ignored", .uid = "a", .points = 5, .createdAt = DateTime::fromMillis(1000)}));
  EXPECT_EQ(added.parent(), entries);
  const MapValue data = stored(added.reference().path());
  EXPECT_FALSE(data.contains("id"));
  // Unlike the member's own deletion time, which is stored as a timestamp.
  EXPECT_TRUE(data.value("created_at").isString()) << "entry times are texts";
  const StoreList read = *run(added.get()).data();
  EXPECT_EQ(read.id, added.id());
  EXPECT_EQ(read.points, 5);
  // The time was written as local text without a zone, and reading it back gives the same value.
  EXPECT_EQ(read.createdAt, DateTime::fromMillis(1000));
}

}  // namespace
}  // namespace mrv::models::test
