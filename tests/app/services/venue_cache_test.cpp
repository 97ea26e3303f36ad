/*
 * Exercises the process-wide venue cache through its static functions: records stored and read by
 * id, the list of hero URLs, and image warming through a callback the test installs. Because
 * nothing empties the cache between tests, the checks depend on ids and URLs that do not overlap.
 */
#include <gtest/gtest.h>

#include "app/services/venue_cache.h"

namespace mrv::test {
namespace {

using models::Venue;

// The cache lives for the process, so every test uses ids and URLs of its own.
TEST(VenueCacheTest, KeepsTheLastRecordUnderTheTrimmedId) {
  // An id of blanks trims to nothing, and such a record is not stored.
  VenueCache::put(Venue{.id = "   "});
  EXPECT_FALSE(VenueCache::get("").has_value());
  VenueCache::putFromMap(" cache-a ", {{"display_name", "First"}});
  VenueCache::putFromMap("cache-a", {{"display_name", "Second"}});
  ASSERT_TRUE(VenueCache::get("  cache-a").has_value());
  EXPECT_EQ(VenueCache::get("cache-a")->displayName, "Second");
}

TEST(VenueCacheTest, HeroUrlsAreTheNormalisedGalleryElseTheLogo) {
  // "//a/1" gains https and then equals the second entry, the blank is dropped, and http becomes
  // https, so four entries give two.
  EXPECT_EQ(VenueCache::heroUrls(Venue{.galleryUrls = {"//a/1", "https://a/1", " ", "http://a/2"}}),
            QStringList({"https://a/1", "https://a/2"}));
  EXPECT_EQ(VenueCache::heroUrls(Venue{.logoUrl = "https://a/logo"}),
            QStringList({"https://a/logo"}));
  EXPECT_TRUE(VenueCache::heroUrls(Venue{}).isEmpty());
}

TEST(VenueCacheTest, WarmsTheLogoAndFirstHeroOncePerRun) {
  QStringList warmed;
  VenueCache::setImageWarmer([&](const QString& url) {
    warmed.append(url);
    if (url.endsWith("fails")) throw std::runtime_error("no image");
  });
  // The logo is also the first hero, so one call warms L once; G is second in the gallery and is
  // left alone.
  const Venue sameLogo{.logoUrl = "https://w/L", .galleryUrls = {"https://w/L", "https://w/G"}};
  VenueCache::warmImages(sameLogo);
  VenueCache::warmImages(sameLogo);
  EXPECT_EQ(warmed, QStringList({"https://w/L"}));

  const Venue failing{.logoUrl = "https://w/fails", .galleryUrls = {"https://w/H"}};
  VenueCache::warmImages(failing);
  VenueCache::warmImages(failing);
  EXPECT_EQ(warmed, QStringList({"https://w/L", "https://w/fails", "https://w/H"}))
      << "a failed URL is not tried again";
  // The installed callback refers to the local list, so it must be gone before the test returns.
  VenueCache::setImageWarmer({});
}

}  // namespace
}  // namespace mrv::test
