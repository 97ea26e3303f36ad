/*
 * Tests both directions of share links: reading ids, landing state, canonical URL and attribution
 * out of a link, and building links that read back to the same ids. Path and parameters may sit in
 * the ordinary URL or in its fragment, and mergeWebShareQueryParams joins the two sets of
 * parameters before readShareAttribution looks at them. The builders add a source, a medium and a
 * key made from a token of the shared id. The fixture installs a known host configuration, which
 * these functions read as shared state, and puts the former one back afterwards.
 */
#include <gtest/gtest.h>

#include "app/utils/share_link_attribution.h"
#include "app/utils/share_link_config.h"
#include "app/utils/web_share_url.h"

namespace mrv {
namespace {

// The web host is a setting; the tests fix it so that the expected texts read plainly.
class WebShareUrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The setter returns the configuration it replaces, which TearDown needs to restore it.
    m_previous = setShareLinkConfig(
        {.webHost = QStringLiteral("marovine.app"),
         .ownHosts = {QStringLiteral("marovine.app"), QStringLiteral("www.marovine.app")},
         .appScheme = QStringLiteral("marovine")});
  }
  void TearDown() override { setShareLinkConfig(m_previous); }

 private:
  ShareLinkConfig m_previous;
};

// Turns a null table entry into "no id", which keeps it distinct from an id that is present but
// empty.
std::optional<QString> opt(const char* text) {
  return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

TEST_F(WebShareUrlTest, RealLinksParseToTheirIdsLandingAndCanonicalUrl) {
  struct Case {
    const char* link;
    const char* uid;
    const char* activity;
    // A /pl/ link carries the bare place id, and the parsed value has google_place_ put in front;
    // a /p/ link gives its segment unchanged.
    const char* presence;
    // Set only when a /p/ link goes on with an "a" segment and an id; any other word there, such
    // as "b", leaves it unset and drops the tail from the canonical URL.
    const char* presenceActivity;
    // True when the path yields an id, or when an id or pl parameter has a value that is not
    // blank. Attribution parameters alone do not make a landing.
    bool landing;
    // Parameters come out sorted by key, so links that differ only in parameter order become
    // equal. The question mark stays even when there are none. For "?s=sp&g=pq_q&m=qr#s=pc&g=cq_1"
    // the fragment replaces s and g while m survives from the query, giving "?g=cq_1&m=qr&s=pc".
    const char* canonical;
  };
  const Case cases[] = {
      // Each shape as the builders make it.
      {"https://marovine.app/u/Alice_01?s=sp&m=qr&g=pq_x", "Alice_01", nullptr, nullptr, nullptr,
       true, "https://marovine.app/u/Alice_01?g=pq_x&m=qr&s=sp"},
      {"https://marovine.app/a/coffee-walk?s=a&m=qr&g=aq_1", nullptr, "coffee-walk", nullptr,
       nullptr, true, "https://marovine.app/a/coffee-walk?g=aq_1&m=qr&s=a"},
      {"https://marovine.app/pl/ChIJ123?s=pc&m=qr&g=cq_1", nullptr, nullptr, "google_place_ChIJ123",
       nullptr, true, "https://marovine.app/pl/ChIJ123?g=cq_1&m=qr&s=pc"},
      {"https://marovine.app/p/shop1/A/act9", nullptr, nullptr, "shop1", "act9", true,
       "https://marovine.app/p/shop1/a/act9?"},
      {"https://marovine.app/p/shop1/b/act9", nullptr, nullptr, "shop1", nullptr, true,
       "https://marovine.app/p/shop1?"},
      // Heads are case-insensitive, ids keep their case, extra segments are ignored.
      {"https://marovine.app/U/Alice_01/extra", "Alice_01", nullptr, nullptr, nullptr, true,
       "https://marovine.app/u/Alice_01?"},
      // Hash-routed: the fragment's path and parameters count; the fragment beats the query.
      {"https://marovine.app/#/u/Alice_01?s=sp&m=qr&g=pq_x", "Alice_01", nullptr, nullptr, nullptr,
       true, "https://marovine.app/u/Alice_01?g=pq_x&m=qr&s=sp"},
      {"https://marovine.app/#/a/coffee-walk?s=a", nullptr, "coffee-walk", nullptr, nullptr, true,
       "https://marovine.app/a/coffee-walk?s=a"},
      {"https://marovine.app/?s=sp&g=pq_q&m=qr#s=pc&g=cq_1", nullptr, nullptr, nullptr, nullptr,
       false, "https://marovine.app/?g=cq_1&m=qr&s=pc"},
      // Encoded segments: decoded once; a malformed escape keeps the raw text.
      {"https://marovine.app/u/%E5%92%96", "\u5496", nullptr, nullptr, nullptr, true,
       "https://marovine.app/u/%E5%92%96?"},
      {"https://marovine.app/u/%ZZ", "%ZZ", nullptr, nullptr, nullptr, true,
       "https://marovine.app/u/%25ZZ?"},
      {"https://marovine.app/u/%20%20", nullptr, nullptr, nullptr, nullptr, false,
       "https://marovine.app/?"},
      // No share path: only the landing keys make it a landing URL.
      {"https://marovine.app/u/", nullptr, nullptr, nullptr, nullptr, false,
       "https://marovine.app/?"},
      {"https://marovine.app/x/abc", nullptr, nullptr, nullptr, nullptr, false,
       "https://marovine.app/?"},
      {"https://marovine.app/?id=abc", nullptr, nullptr, nullptr, nullptr, true,
       "https://marovine.app/?id=abc"},
      {"https://marovine.app/?id=%20", nullptr, nullptr, nullptr, nullptr, false,
       "https://marovine.app/?id=+"},
      {"https://marovine.app/#pl=ChIJ9", nullptr, nullptr, nullptr, nullptr, true,
       "https://marovine.app/?pl=ChIJ9"},
      // Hosts: aliases and strangers become the web host; loopback keeps scheme, host and port,
      // but only for the exact loopback names.
      {"https://www.marovine.app/u/bob", "bob", nullptr, nullptr, nullptr, true,
       "https://marovine.app/u/bob?"},
      {"https://marovine.app.evil.example/u/bob?s=sp", "bob", nullptr, nullptr, nullptr, true,
       "https://marovine.app/u/bob?s=sp"},
      {"http://localhost:8080/u/bob", "bob", nullptr, nullptr, nullptr, true,
       "http://localhost:8080/u/bob?"},
      {"http://127.0.0.1:5000/a/act1", nullptr, "act1", nullptr, nullptr, true,
       "http://127.0.0.1:5000/a/act1?"},
      {"http://[::1]:9000/a/act1", nullptr, "act1", nullptr, nullptr, true,
       "http://[::1]:9000/a/act1?"},
      {"http://127.0.0.1.evil.example:8080/u/bob", "bob", nullptr, nullptr, nullptr, true,
       "https://marovine.app/u/bob?"},
      // Hostile ids are read as text; the document-id rule stops them before the store.
      {"https://marovine.app/a/..%2F..%2Fusers", nullptr, "../../users", nullptr, nullptr, true,
       "https://marovine.app/a/../../users?"},
      // Spaces and reserved characters in parameters are form-encoded in the canonical URL.
      {"https://marovine.app/u/bob?c=spring+sale&x=a%26b", "bob", nullptr, nullptr, nullptr, true,
       "https://marovine.app/u/bob?c=spring+sale&x=a%26b"},
  };
  for (const Case& c : cases) {
    const QUrl uri(QString::fromUtf8(c.link));
    const WebSharePathIds ids = parseWebSharePathIds(uri);
    EXPECT_EQ(ids.uid, opt(c.uid)) << c.link;
    EXPECT_EQ(ids.activity, opt(c.activity)) << c.link;
    EXPECT_EQ(ids.presence, opt(c.presence)) << c.link;
    EXPECT_EQ(ids.presenceActivity, opt(c.presenceActivity)) << c.link;
    EXPECT_EQ(isWebShareLandingUri(uri), c.landing) << c.link;
    EXPECT_EQ(canonicalShareUrl(uri), QString::fromUtf8(c.canonical)) << c.link;
  }
}

// A long key such as utm_source wins over its short form s, unless its value is blank:
// "utm_source=%20&s=pc" falls through to pc. Codes are expanded whichever key they came from, so
// utm_source=a reads as share_activity, while a value that is no code, such as newsletter, passes
// unchanged. What is absent reads as an empty string.
TEST_F(WebShareUrlTest, AttributionTakesTheLongKeyThenTheShortOneAndExpandsCodes) {
  struct Case {
    const char* link;
    const char* source;
    const char* medium;
    const char* campaign;
    // Taken from mv_src, or from g if that is missing.
    const char* key;
  };
  const Case cases[] = {
      {"https://marovine.app/u/x?s=sp&m=qr&g=pq_x", "share_profile", "qr", "", "pq_x"},
      {"https://marovine.app/?utm_source=a&s=sp", "share_activity", "", "", ""},
      {"https://marovine.app/?utm_source=%20&s=pc", "share_commercial", "", "", ""},
      {"https://marovine.app/?utm_source=newsletter&utm_medium=mail", "newsletter", "mail", "", ""},
      {"https://marovine.app/?m=gm&g=cq_1", "", "google_maps_review", "", "cq_1"},
      {"https://marovine.app/?mv_src=k1&g=k2&utm_campaign=spring&c=x", "", "", "spring", "k1"},
      {"https://marovine.app/?s=sp#/u/x?s=pc", "share_commercial", "", "", ""},
  };
  for (const Case& c : cases) {
    // Merging first is what lets the fragment's s=pc replace the query's s=sp in the last row.
    const ShareAttribution attribution =
        readShareAttribution(mergeWebShareQueryParams(QUrl(QString::fromUtf8(c.link))));
    EXPECT_EQ(attribution.source, QString::fromUtf8(c.source)) << c.link;
    EXPECT_EQ(attribution.medium, QString::fromUtf8(c.medium)) << c.link;
    EXPECT_EQ(attribution.campaign, QString::fromUtf8(c.campaign)) << c.link;
    EXPECT_EQ(attribution.key, QString::fromUtf8(c.key)) << c.link;
  }
}

TEST_F(WebShareUrlTest, BuildersMakeOneShapeThatParsesBack) {
  using A = ShareLinkAttribution;
  EXPECT_EQ(A::shortShareToken(QStringLiteral("abc")), QStringLiteral("7aigaz"));
  // White space around the id is trimmed before the token is made, so a padded id gives the same
  // token. An empty id still gives a token.
  EXPECT_EQ(A::shortShareToken(QStringLiteral(" abc\n")), QStringLiteral("7aigaz"));
  EXPECT_EQ(A::shortShareToken(QString()), QStringLiteral("ztntfp"));

  const QString profileToken = A::shortShareToken(QStringLiteral("Alice_01"));
  // The id is trimmed for the path and for the token alike. Builders write the parameters as s, m,
  // g, whereas the canonical form sorts them.
  EXPECT_EQ(A::profileShare(QStringLiteral(" Alice_01 ")).toString(),
            QStringLiteral("https://marovine.app/u/Alice_01?s=sp&m=qr&g=pq_") + profileToken);

  const QString activityToken = A::shortShareToken(QStringLiteral("act1"));
  // A blank second argument falls back to the activity id in the path. When it is filled in, as
  // below, it replaces the id in the path, but the token still comes from the id, so both forms of
  // the link carry the same key.
  EXPECT_EQ(A::activityShareHref(QStringLiteral(" act1 "), QStringLiteral("  ")),
            QStringLiteral("https://marovine.app/a/act1?s=a&m=qr&g=aq_") + activityToken);
  EXPECT_EQ(A::activityShareHref(QStringLiteral("act1"), QStringLiteral("coffee-walk")),
            QStringLiteral("https://marovine.app/a/coffee-walk?s=a&m=qr&g=aq_") + activityToken);

  // The bare prefix has no place id behind it, so the link stays in the /p/ form instead of
  // becoming a /pl/ path with nothing after it.
  EXPECT_EQ(A::commercialSharePath(QStringLiteral("google_place_")),
            QStringLiteral("/p/google_place_"));
  EXPECT_EQ(A::commercialSharePath(QStringLiteral(" google_place_ab ")), QStringLiteral("/pl/ab"));
  const QUrl venue = A::commercialShare(QStringLiteral("google_place_ChIJ9"));
  // The path drops the google_place_ prefix, but the token is made from the full id. Parsing adds
  // the prefix again, which closes the round trip.
  EXPECT_EQ(venue.toString(), QStringLiteral("https://marovine.app/pl/ChIJ9?s=pc&m=qr&g=cq_") +
                                  A::shortShareToken(QStringLiteral("google_place_ChIJ9")));
  EXPECT_EQ(parseWebSharePathIds(venue).presence, QStringLiteral("google_place_ChIJ9"));
  // A path given without a leading slash gets one.
  EXPECT_EQ(A::buildAttributedPathUri(QStringLiteral("x"), QStringLiteral("t"), QStringLiteral("s"))
                .path(),
            QStringLiteral("/x"));
}

TEST_F(WebShareUrlTest, OwnHostsAreTheWebDomainWithItsSubdomainsAndTheIndexIdIsAComponent) {
  // An own link needs http or https and a host that is the web domain or ends in a dot followed by
  // it. That is why evilmarovine.app fails although it ends in the same letters, and why a domain
  // in the query or at the front of a longer host counts for nothing. Loopback hosts are not own
  // here, though canonicalShareUrl keeps them.
  struct Case {
    const char* link;
    bool own;
  };
  const Case cases[] = {
      {"https://marovine.app/u/x", true},
      {"http://WWW.MAROVINE.APP/a/y", true},
      {"https://app.marovine.app/a/y", true},
      {"https://a.b.marovine.app/p/v", true},
      {"https://marovine-evil.hosting.example/a/y", false},
      {"https://marovine.app.evil.example/u/x", false},
      {"https://evilmarovine.app/u/x", false},
      {"https://evil.example/?next=marovine.app", false},
      {"marovine://marovine.app/u/x", false},
      {"ftp://marovine.app/u/x", false},
      {"http://localhost/u/x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isOwnShareHost(QUrl(QString::fromUtf8(c.link))), c.own) << c.link;

  // The whole link is escaped as one URI component: slashes become %2F, so the id is a single path
  // segment, a space becomes %20 and a lone percent sign %25, while parentheses stay.
  EXPECT_EQ(shareLinkDocumentId(QStringLiteral("https://marovine.app/u/A(1)?g=p q&m=%")),
            QStringLiteral("https%3A%2F%2Fmarovine.app%2Fu%2FA(1)%3Fg%3Dp%20q%26m%3D%25"));
}

}  // namespace
}  // namespace mrv
