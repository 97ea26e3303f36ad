#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "platform/store/value.h"

namespace mrv::platform::store {
class DocumentSnapshot;
}

namespace mrv::models {

using platform::store::MapValue;

// A venue (a commercial presence) read from "commercial_presences", which the app never writes.
// Venue documents come from many writers and older forms, so the reader is lenient: numbers,
// the gallery, the country code and `published` read whatever their type; only a text key that
// holds something else than text fails the read (RecordError). The JSON form is what the Explore
// filter store keeps; reading it back with `fromMap` gives the same record.
struct Venue {
  static constexpr const char* kCollectionPath = "commercial_presences";
  static constexpr int kMaxGalleryUrls = 6;

  QString id;
  QString displayName;
  QString logoUrl;
  QString isoCountryCode;  // two upper-case letters or ""
  QString country;
  qint64 followerCount = 0;
  qint64 chattingCount = 0;
  std::optional<double> googleRating;
  qint64 googleUserRatingCount = 0;
  QString createdByUid;
  bool published = true;
  QStringList galleryUrls;
  QString legalEntityName;
  std::optional<qint64> foundedYear;
  QString headquarters;
  QString publicBio;
  QString websiteUrl;
  QString address;

  friend bool operator==(const Venue&, const Venue&) = default;

  static Venue fromMap(const QString& id, const MapValue& data);
  // A missing document reads as a venue with only its id (and published): callers that must
  // tell a missing venue apart test the snapshot.
  static Venue fromDoc(const platform::store::DocumentSnapshot& snapshot);
  MapValue toJson() const;

  // The logo, else the first gallery picture, else "".
  QString displayLogoUrl() const;
  // `isoCountryCode`, else what the country, the headquarters or the address name; or "".
  QString resolvedCountryCode() const;
  // An empty code matches every venue.
  bool matchesCountry(const QString& code) const;

  // True only for true, 1 or the text "true" under `published`; an absent key is false here
  // (the catalogue lists only venues published explicitly).
  static bool isPublishedMap(const MapValue& data);
  // Protocol-relative and plain-http links become https; anything else is only trimmed.
  static QString normalizeMediaUrl(const QString& url);
  // The ISO code that a country name, alias or two-letter code stands for. Whole words only:
  // "Ukraine" is not "uk".
  static std::optional<QString> isoFromCountryHint(const QString& hint);
  // The country of a postal address: its last comma part, else its first, else Japanese
  // address marks.
  static std::optional<QString> isoFromAddressText(const QString& text);
};

}  // namespace mrv::models
