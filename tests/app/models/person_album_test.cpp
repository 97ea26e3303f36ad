/*
 * Tests the values that a Person derives from its stored fields, mostly the photo albums. A member
 * has current photos, several albums with an active index, matching originals and a Telegram
 * photo; the tests fix how these are merged, padded to six slots, cleaned of unusable or repeated
 * addresses, and put in order. The converter test covers the stored form of the albums. The last
 * tests cover age, star sign, profile flags, location text and search hiding, with a fake clock
 * where today's date matters.
 */
#include <QDateTime>

#include "app/models/person.h"
#include "app/models/photo_schemes_converter.h"
#include "engine/fake_clock.h"
#include "models_fixture.h"

namespace mrv::models::test {
namespace {

// Usable addresses, so that results differ by origin; short texts such as "x" or "o1" stand for
// unusable entries.
const QString U = "https://u.example/1.jpg";
const QString V = "https://v.example/2.jpg";
const QString W = "https://w.example/3.jpg";
const QString X = "https://x.example/4.jpg";
const QString Y = "https://y.example/5.jpg";
const QStringList kEmptyAlbum(6, QString());

// Pads with empty texts up to six slots and leaves longer lists alone, since the expected values
// below never exceed six.
QStringList six(QStringList texts) {
  while (texts.size() < 6) texts.append(QString());
  return texts;
}

TEST(PhotoAlbumTest, UsableUrlsAndSixSlots) {
  // Blanks around the address and the case of the scheme do not matter, but the scheme must be
  // http or https followed by two slashes.
  for (const QString& text :
       {"  " + U + " ", QStringLiteral("HTTPS://A.EXAMPLE/p"), QStringLiteral("http://a")}) {
    EXPECT_TRUE(Person::isUsablePhotoUrl(text)) << text.toStdString();
  }
  for (const QString& text : {QString(), QStringLiteral("   "), QStringLiteral("ftp://a.example/p"),
                              QStringLiteral("http:/a")}) {
    EXPECT_FALSE(Person::isUsablePhotoUrl(text)) << text.toStdString();
  }
  // Slots beyond the sixth are dropped and missing ones are filled with empty texts.
  EXPECT_EQ(Person::photosAsSixSlots({"1", "2", "3", "4", "5", "6", "7", "8"}),
            (QStringList{"1", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(Person::photosAsSixSlots({}), kEmptyAlbum);
  EXPECT_EQ(Person::photosAsSixSlots({" a "}), six({" a "})) << "not trimmed";
}

TEST(PhotoAlbumTest, ResolvedPhotos) {
  // The album keeps the gap so that slot numbers stay true, while the resolved list closes it.
  const Person gap{.uid = "u", .photos = {"", U}};
  EXPECT_EQ(gap.activePhotoScheme(), six({"", U}));
  EXPECT_EQ(gap.resolvedProfilePhotoUrls(), QStringList{U});
  EXPECT_EQ(gap.photoUrl(), U) << "although slot 0 is empty";

  // Repeats are found after trimming, so the padded address and the plain one count as a single
  // photo.
  const Person dup{.uid = "u", .photos = {"  " + U + " ", U}};
  EXPECT_EQ(dup.resolvedProfilePhotoUrls(), QStringList{U});
  EXPECT_EQ(dup.copyWith({.telegramPhotoUrl = U}).resolvedProfilePhotoUrls(), QStringList{U});
  EXPECT_EQ(dup.copyWith({.telegramPhotoUrl = V}).resolvedProfilePhotoUrls(), (QStringList{U, V}))
      << "Telegram last";

  // With two albums, index 7 is brought down to 1 and index -3 up to 0, so a stale index still
  // selects an album.
  const Person albums{.uid = "u", .photoSchemes = {{U}, {V}}, .activePhotoSchemeIndex = 1};
  EXPECT_EQ(albums.activePhotoScheme().first(), V);
  EXPECT_EQ(albums.copyWith({.activePhotoSchemeIndex = 7}).activePhotoScheme().first(), V)
      << "clamped";
  EXPECT_EQ(albums.copyWith({.activePhotoSchemeIndex = -3}).activePhotoScheme().first(), U);

  // The merge goes slot by slot: W replaces X in slot 0, and Y stays in slot 1 because there is no
  // current photo for it.
  const Person merged{.uid = "u", .photos = {W}, .photoSchemes = {{X, Y}}};
  EXPECT_EQ(merged.activePhotoScheme(), six({W, Y})) << "the current photos win where usable";
  EXPECT_EQ(merged.resolvedPhotoUrlForSlot(1), Y);
  // Slots run from 0 to 5; an index outside gives an empty text, not an error.
  EXPECT_EQ(merged.resolvedPhotoUrlForSlot(6), QString());
  EXPECT_EQ(merged.resolvedPhotoUrlForSlot(-1), QString());

  const Person none{.uid = "u", .photos = {"not a url"}};
  EXPECT_EQ(none.photoUrl(), QString());
  EXPECT_FALSE(none.hasUsableProfilePhotos());

  // Onboarding accepts a photo in any album, whereas the usable profile photos come from the
  // active one, which is empty here.
  const Person inOtherAlbum{.uid = "u", .photoSchemes = {{}, {U}}, .activePhotoSchemeIndex = 0};
  EXPECT_TRUE(inOtherAlbum.hasCompletedPhotoOnboarding());
  EXPECT_FALSE(inOtherAlbum.hasUsableProfilePhotos());
  EXPECT_TRUE((Person{.uid = "u", .telegramPhotoUrl = " " + V}).hasCompletedPhotoOnboarding());
  EXPECT_FALSE((Person{.uid = "u"}).hasCompletedPhotoOnboarding());
}

TEST(PhotoAlbumTest, AlbumPickerOriginalsAndHeroPhotos) {
  // The picker gets five albums of six slots even when none are stored; the current photos then
  // fill the first.
  EXPECT_EQ((Person{.uid = "u", .photos = {W}}).resolvedPhotoSchemes(),
            (QList<QStringList>{six({W}), kEmptyAlbum, kEmptyAlbum, kEmptyAlbum, kEmptyAlbum}));

  // Only the active album is merged and cleaned; the others keep their texts.
  const Person p{
      .uid = "u", .photos = {W}, .photoSchemes = {{U}, {" x ", X}}, .activePhotoSchemeIndex = 1};
  // In the active album W takes slot 0 from " x ", and X stays in slot 1.
  EXPECT_EQ(p.resolvedPhotoSchemes(),
            (QList<QStringList>{six({U}), six({W, X}), kEmptyAlbum, kEmptyAlbum, kEmptyAlbum}));
  const Person unmerged{.uid = "u", .photoSchemes = {{" x ", X}}};
  EXPECT_EQ(unmerged.resolvedPhotoSchemes().first(), six({" x ", X}))
      << "no usable current photo: nothing merged";
  // Album 6 is the active one, so W is merged there and then lost when the list is cut to five;
  // the first five albums show U alone.
  QList<QStringList> seven(7, QStringList{U});
  EXPECT_EQ((Person{.uid = "u", .photos = {W}, .photoSchemes = seven, .activePhotoSchemeIndex = 6})
                .resolvedPhotoSchemes(),
            QList<QStringList>(5, six({U})))
      << "the merged album is cut off";

  // Slot 2 has no photo but a usable original with blanks around it. The originals "o1" and "o3"
  // are no addresses, so those slots show V and W.
  const Person hero{.uid = "u",
                    .photos = {U, V, "", W},
                    .photoOriginals = {"o0", "o1", " " + X + " ", "o3"},
                    .photoSchemeOriginals = {}};
  EXPECT_EQ(hero.activePhotoSchemeOriginals(), six({"o0", "o1", " " + X + " ", "o3"}));
  EXPECT_EQ(hero.profileHeroBackgroundPhotoUrls(), (QStringList{V, X, W}))
      << "slot 2 from the originals; never slot 0";
  // Index 9 is clamped to the last of the two lists of originals.
  const Person schemeOriginals{
      .uid = "u", .photoSchemeOriginals = {{"a"}, {"b", Y}}, .activePhotoSchemeIndex = 9};
  EXPECT_EQ(schemeOriginals.activePhotoSchemeOriginals(), six({"b", Y}));
}

TEST(PhotoAlbumTest, SchemesConverter) {
  // Indexes missing from the map become six empty slots, but the album that is present keeps its
  // stored length and is not padded.
  EXPECT_EQ(PhotoSchemesConverter::fromJson(MapValue{{"1", Value::array({U})}}),
            (QList<QStringList>{kEmptyAlbum, {U}, kEmptyAlbum, kEmptyAlbum, kEmptyAlbum}));
  EXPECT_THROW(PhotoSchemesConverter::fromJson(MapValue{{"0", "x"}}), RecordReadError);
  EXPECT_THROW(PhotoSchemesConverter::fromJson(Value::array({"x"})), RecordReadError);
  // A value that is neither a map nor a list reads as no albums, while a wrong entry inside a map
  // or list fails the read.
  EXPECT_EQ(PhotoSchemesConverter::fromJson(Value("plain")), QList<QStringList>());
  EXPECT_EQ(PhotoSchemesConverter::fromJson(Value()), QList<QStringList>());
  // A null inside an album becomes the text "null", so the slot count is kept.
  EXPECT_EQ(PhotoSchemesConverter::fromJson(Value::array({Value::array({U, Value()})})),
            (QList<QStringList>{{U, "null"}}));
  // At most five albums are written, keyed by their index as text.
  const MapValue written = PhotoSchemesConverter::toJson(QList<QStringList>(7, QStringList{U}));
  EXPECT_EQ(written.keys(), (QStringList{"0", "1", "2", "3", "4"}));
  EXPECT_EQ(PhotoSchemesConverter::toJson({}), MapValue());
}

// ---- Derived values ----

DateTime localDate(int y, int m, int d) {
  // Noon keeps the calendar date clear of midnight, where a change of daylight saving time could
  // shift or skip the hour.
  return DateTime::fromMillis(
      QDateTime(QDate(y, m, d), QTime(12, 0), Qt::LocalTime).toMSecsSinceEpoch());
}

TEST(PersonDerivedTest, AgeCountsMonthsNotDays) {
  // The age depends on today's date, so the clock is fixed at 1 March 2025. It is declared before
  // the override and therefore outlives it.
  FakeClock clock(localDate(2025, 3, 1).microsSinceEpoch());
  ClockOverride use(clock);
  EXPECT_EQ((Person{.uid = "u"}).age(), 99);
  // March is reached, so the year counts although the birthday is 30 days away; a birthday in
  // April does not count yet and gives 24.
  EXPECT_EQ((Person{.uid = "u", .birthday = localDate(2000, 3, 31)}).age(), 25);
  EXPECT_EQ((Person{.uid = "u", .birthday = localDate(2000, 2, 15)}).age(), 25);
  EXPECT_EQ((Person{.uid = "u", .birthday = localDate(2000, 4, 1)}).age(), 24);
}

TEST(PersonDerivedTest, ConstellationCutOffs) {
  EXPECT_EQ((Person{.uid = "u"}).constellation(), QString());
  // Most rows sit on either side of a boundary, such as 21 and 22 January. Capricorn spans the
  // turn of the year and so appears at both ends.
  const QList<std::pair<DateTime, QString>> rows = {
      {localDate(1990, 1, 21), "Capricorn"},  {localDate(1990, 1, 22), "Aquarius"},
      {localDate(1990, 2, 19), "Aquarius"},   {localDate(1990, 2, 20), "Pisces"},
      {localDate(1990, 4, 20), "Aries"},      {localDate(1990, 6, 22), "Gemini"},
      {localDate(1990, 6, 23), "Cancer"},     {localDate(1990, 12, 22), "Capricorn"},
      {localDate(1990, 12, 31), "Capricorn"}, {localDate(1990, 12, 21), "Sagittarius"},
  };
  for (const auto& [birthday, sign] : rows) {
    EXPECT_EQ((Person{.uid = "u", .birthday = birthday}).constellation(), sign)
        << birthday.toIsoString().toStdString();
  }
}

TEST(PersonDerivedTest, ProfileFlagsLocationAndSearchHiding) {
  EXPECT_FALSE((Person{.uid = "u", .username = "   "}).isFulfill());
  const Person named{.uid = "u", .username = "Ann"};
  // A name alone is not enough: the root profile also needs a photo, and the Telegram one will do.
  EXPECT_FALSE(named.hasCompletedRootProfile());
  EXPECT_TRUE(named.copyWith({.telegramPhotoUrl = U}).hasCompletedRootProfile());

  // The city is left out, and the text stays empty unless both country and province are present.
  EXPECT_EQ((Person{.uid = "u", .country = "S", .province = "M", .city = "C"}).location(), "S, M");
  EXPECT_EQ((Person{.uid = "u", .country = "S"}).location(), QString());
  EXPECT_EQ((Person{.uid = "u", .country = " ", .province = " "}).location(), " ,  ")
      << "not trimmed";

  const Person hiding{.uid = "u", .hiddenFromSearchUids = {"Viewer"}};
  // The uid is compared exactly, including its case.
  EXPECT_TRUE(hiding.hidesProfileFromSearchFor("Viewer"));
  EXPECT_FALSE(hiding.hidesProfileFromSearchFor("viewer"));
}

}  // namespace
}  // namespace mrv::models::test
