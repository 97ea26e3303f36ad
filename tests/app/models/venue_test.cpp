/*
 * Pins down how a Venue is read from loosely typed maps and what its country, media and JSON
 * helpers return. Numbers, flags and galleries accept several stored forms and fall back when a
 * value is unusable, whereas a text key of the wrong type fails the read. Most tests go through
 * `read` and compare one field. The later ones cover the country lookup, the round trip through
 * JSON and a document that does not exist.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/models/record/record_error.h"
#include "app/models/venue.h"
#include "platform/store/snapshots.h"

namespace mrv::models::test {
namespace {

using platform::store::Value;

// The id is passed beside the data, so every venue made here is "v1" whatever its map holds.
Venue read(MapValue data) {
  return Venue::fromMap(QStringLiteral("v1"), data);
}

TEST(VenueReadTest, NumbersReadWhateverTheirType) {
  // One value is stored under two keys to show both fallbacks: an unusable count becomes 0, an
  // unusable year nullopt. Halves round away from zero, 12.5 to 13 and -2.5 to -3, but the text
  // "12.5" is not taken as a whole number. Booleans, NaN and infinity are unusable too.
  const struct {
    Value stored;
    qint64 count;
    std::optional<qint64> year;
  } cases[] = {
      {Value(qint64(12)), 12, 12},
      {Value("12"), 12, 12},
      {Value(" 1999 "), 1999, 1999},
      {Value("12.5"), 0, std::nullopt},
      {Value(12.5), 13, 13},
      {Value(-2.5), -3, -3},
      {Value(true), 0, std::nullopt},
      {Value(nullptr), 0, std::nullopt},
      {Value(std::numeric_limits<double>::quiet_NaN()), 0, std::nullopt},
      {Value(std::numeric_limits<double>::infinity()), 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const Venue venue = read({{"follower_count", c.stored}, {"founded_year", c.stored}});
    EXPECT_EQ(venue.followerCount, c.count) << c.stored.debugString().toStdString();
    EXPECT_EQ(venue.foundedYear, c.year) << c.stored.debugString().toStdString();
  }
  // A rating keeps its fraction and may be padded text or an integer; text that is no number
  // leaves it unset.
  EXPECT_EQ(read({{"google_rating", " 4.5"}}).googleRating, 4.5);
  EXPECT_EQ(read({{"google_rating", qint64(4)}}).googleRating, 4.0);
  EXPECT_EQ(read({{"google_rating", "good"}}).googleRating, std::nullopt);
}

TEST(VenueReadTest, GalleryTakesTheFirstKeyThatIsNotNull) {
  // The null key is passed over and "photos" is used. Texts are trimmed, a map gives its "src",
  // and the blank url and the number are dropped, which leaves a, b and c.
  MapValue mixed{{"gallery_urls", nullptr},
                 {"photos", Value::array({" a ", MapValue{{"src", "b"}}, MapValue{{"url", "  "}},
                                          qint64(7), "c"})}};
  EXPECT_EQ(read(mixed).galleryUrls, QStringList({"a", "b", "c"}));
  // An empty array is not null, so it ends the search and "photos" is not looked at.
  EXPECT_EQ(read({{"gallery_urls", Value::array({})}, {"photos", Value::array({"x"})}}).galleryUrls,
            QStringList());
  EXPECT_EQ(read({{"photo_urls", " single "}}).galleryUrls, QStringList({"single"}));
  // Eight urls go in and the first six come out: the gallery is capped.
  EXPECT_EQ(
      read({{"gallery_urls", Value::array({"1", "2", "3", "4", "5", "6", "7", "8"})}}).galleryUrls,
      QStringList({"1", "2", "3", "4", "5", "6"}));
}

TEST(VenueReadTest, CountryCodeAndPublished) {
  EXPECT_EQ(read({{"country_code", "jp"}}).isoCountryCode, "JP");
  // The three-letter "JPN" is not accepted, so the next key supplies the code. With no usable key
  // the code is empty.
  EXPECT_EQ(read({{"iso_country_code", "JPN"}, {"region_code", "jp"}}).isoCountryCode, "JP");
  EXPECT_EQ(read({{"iso_country_code", qint64(4)}}).isoCountryCode, "");

  const struct {
    Value stored;
    bool published;
  } cases[] = {{Value(false), false},  {Value(qint64(0)), false}, {Value("no"), false},
               {Value("TRUE "), true}, {Value(1.0), true},        {Value(qint64(1)), true}};
  for (const auto& c : cases) {
    EXPECT_EQ(read({{"published", c.stored}}).published, c.published)
        << c.stored.debugString().toStdString();
  }
  // The two defaults differ: a venue read without the key counts as published, while
  // `isPublishedMap` on an empty map says no.
  EXPECT_TRUE(read({}).published);
  EXPECT_FALSE(Venue::isPublishedMap({}));
}

TEST(VenueReadTest, ATextKeyHoldingAnotherTypeFailsTheRead) {
  // Only absent text falls back to empty; a number in its place is an error, unlike text in a
  // number field.
  for (const char* key : {"display_name", "logo_url", "address"}) {
    EXPECT_THROW(read({{key, qint64(3)}}), RecordReadError) << key;
  }
  EXPECT_EQ(read({{"display_name", "  Café  "}}).displayName, "Café");
}

TEST(VenueReadTest, MediaUrlsAreNormalised) {
  // Trimming comes first, then a url without a scheme gets https.
  EXPECT_EQ(read({{"logo_url", "  //cdn.example/x.png"}}).logoUrl, "https://cdn.example/x.png");
  EXPECT_EQ(Venue::normalizeMediaUrl("http://a/b"), "https://a/b");
  EXPECT_EQ(Venue::normalizeMediaUrl("HTTP://a/b"), "HTTP://a/b");
  EXPECT_EQ(Venue::normalizeMediaUrl("   "), "");
}

TEST(VenueReadTest, CountryHintsMatchWholeNamesAndCodes) {
  // A hint of just two letters comes back in capitals, so "uk" gives "UK", while the longer "The
  // UK" gives "GB". Latin names have to match as whole words; Chinese ones are found inside
  // running text, as in "中国北京".
  const struct {
    const char* hint;
    std::optional<QString> code;
  } cases[] = {
      {"Viet Nam", "VN"},
      {"uk", "UK"},
      {"Fr", "FR"},
      {"Ukraine", std::nullopt},  // holds "uk", but not as a word
      {"Kyiv, Ukraine", std::nullopt},
      {"The UK", "GB"},
      {"Berlin, Deutschland", "DE"},
      {"印度尼西亚", "ID"},  // the longer name wins over "印度"
      {"中国北京", "CN"},
      {"Российская Федерация", "RU"},
      {"", std::nullopt},
      {"Atlantis", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Venue::isoFromCountryHint(c.hint), c.code) << c.hint;
}

TEST(VenueReadTest, AddressesNameTheirCountry) {
  EXPECT_EQ(Venue::isoFromAddressText("1-1 Chiyoda, Tokyo, Japan"), "JP");
  // No country is named here, yet the address resolves to JP. The next one is divided by a
  // full-width comma.
  EXPECT_EQ(Venue::isoFromAddressText("東京都千代田区1-1"), "JP");
  EXPECT_EQ(Venue::isoFromAddressText("France，Paris"), "FR");
  EXPECT_EQ(Venue::isoFromAddressText("12 Main Street"), std::nullopt);
  EXPECT_EQ(Venue::isoFromAddressText("  "), std::nullopt);
}

TEST(VenueReadTest, ResolvedCountryFallsBackThroughNameHeadquartersAndAddress) {
  Venue venue = read({{"headquarters", "Berlin, Deutschland"}});
  EXPECT_EQ(venue.resolvedCountryCode(), "DE");
  // The filter is trimmed and compared without regard to case, and an empty filter lets the venue
  // through.
  EXPECT_TRUE(venue.matchesCountry(" de "));
  EXPECT_TRUE(venue.matchesCountry(""));
  EXPECT_FALSE(venue.matchesCountry("FR"));
  EXPECT_EQ(read({{"address", "5 Rue X, Paris, France"}}).resolvedCountryCode(), "FR");
  // The stored code outranks the country name, even when the two disagree.
  EXPECT_EQ(read({{"country", "Japan"}, {"country_code", "fr"}}).resolvedCountryCode(), "FR");
}

TEST(VenueReadTest, TheJsonFormReadsBackToTheSameRecord) {
  // The logo url turns to https in this first read, so reading the JSON form again has nothing
  // left to change and the records can be equal.
  const Venue full = read({{"display_name", "Bar"},
                           {"logo_url", "http://x/logo.png"},
                           {"gallery_urls", Value::array({"g1", "g2"})},
                           {"founded_year", qint64(1999)},
                           {"google_rating", 4.5},
                           {"follower_count", qint64(3)},
                           {"published", false},
                           {"country", "France"},
                           {"iso_country_code", "FR"}});
  const MapValue json = full.toJson();
  EXPECT_EQ(json.keys().first(), "id");
  EXPECT_EQ(Venue::fromMap(json.value("id").toString(), json), full);
  const Venue sparse = read({});
  // Unset numbers are left out of the JSON, not written as null.
  EXPECT_FALSE(sparse.toJson().contains("founded_year"));
  EXPECT_FALSE(sparse.toJson().contains("google_rating"));
  EXPECT_EQ(Venue::fromMap("v1", sparse.toJson()), sparse);
}

TEST(VenueReadTest, AMissingDocumentReadsAsIdOnly) {
  // A snapshot with a path and no data. The id is the last part of the path and the rest are
  // defaults, `published` included, so the venue alone does not tell that its document is missing.
  const platform::store::DocumentSnapshot missing(
      nullptr, platform::store::DocumentData{.path = "commercial_presences/gone"});
  const Venue venue = Venue::fromDoc(missing);
  EXPECT_EQ(venue.id, "gone");
  EXPECT_TRUE(venue.published);
  EXPECT_EQ(venue.displayName, "");
}

}  // namespace
}  // namespace mrv::models::test
