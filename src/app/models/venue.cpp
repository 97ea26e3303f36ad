/*
 * Turns a loosely typed venue document into a typed record and back into a map, and works out
 * which country a venue belongs to. Reading goes through small helpers that accept several value
 * types or several keys; of these, only the one for plain text throws on a wrong type. The country
 * is not settled while reading: only an explicit code is kept then, and the fallbacks through
 * country name, headquarters and address run each time the country is asked for.
 */
#include "app/models/venue.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

#include "app/models/record/codec.h"
#include "app/models/record/record_error.h"
#include "platform/country_hint.h"
#include "platform/store/snapshots.h"

namespace mrv::models {
namespace {

using platform::store::Value;

// Tests the shape only, so "zz" passes as well as "jp"; callers trim first and change the case
// afterwards.
bool isIso2(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z]{2}$"));
  return pattern.match(text).hasMatch();
}

// A null value reads as "", so the record cannot tell a missing text from an empty one.
QString readText(const MapValue& data, const QString& key) {
  const Value value = data.value(key);
  if (value.isNull()) return {};
  if (!value.isString()) {
    throw read_error::typeMismatch(storedTypeName(value), QStringLiteral("String?")).under(key);
  }
  return value.toString().trimmed();
}

// A non-finite real has no nearest integer; it reads as no value, as unreadable text does.
std::optional<qint64> readOptionalInt(const Value& value) {
  if (value.isInteger()) return value.toInt();
  if (value.isDouble()) {
    const double real = value.toDouble();
    // The bound keeps the cast below inside qint64, which ends near 9.22e18; converting a larger
    // real would be undefined behaviour.
    if (!std::isfinite(real) || std::abs(real) >= 9.2e18) return std::nullopt;
    return static_cast<qint64>(std::round(real));  // halves away from zero
  }
  if (value.isString()) {
    bool ok = false;
    // The whole text must be an integer: " 12 " gives 12 but "12.5" gives no value, while a stored
    // real 12.5 rounds to 13.
    const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
    if (ok) return parsed;
  }
  return std::nullopt;
}

std::optional<double> readOptionalReal(const Value& value) {
  if (value.isDouble() || value.isInteger()) return value.toDouble();
  if (value.isString()) {
    bool ok = false;
    const double parsed = value.toString().trimmed().toDouble(&ok);
    if (ok) return parsed;
  }
  return std::nullopt;
}

// The first key with a non-null value decides, even when it yields no pictures: an empty array
// under "gallery_urls" hides whatever "photos" holds. Blank links are dropped and do not count
// towards the limit.
QStringList readGallery(const MapValue& data) {
  for (const char* key : {"gallery_urls", "gallery_image_urls", "photo_urls", "photos"}) {
    const Value value = data.value(QString::fromLatin1(key));
    if (value.isNull()) continue;
    QStringList urls;
    if (value.isString()) {
      const QString url = value.toString().trimmed();
      if (!url.isEmpty()) urls.append(url);
    } else if (value.isArray()) {
      for (const Value& element : value.toArray()) {
        if (element.isString()) {
          const QString url = element.toString().trimmed();
          if (!url.isEmpty()) urls.append(url);
        } else if (element.isMap()) {
          // A map adds at most one picture, from the first of these keys that holds non-blank
          // text.
          for (const char* urlKey : {"url", "download_url", "src"}) {
            const Value candidate = element.toMap().value(QString::fromLatin1(urlKey));
            const QString url = candidate.isString() ? candidate.toString().trimmed() : QString();
            if (!url.isEmpty()) {
              urls.append(url);
              break;
            }
          }
        }
        // Checked after every element, so the list stops exactly at the limit.
        if (urls.size() == Venue::kMaxGalleryUrls) break;
      }
    }
    return urls;
  }
  return {};
}

// Unlike the gallery, an unusable value does not end the search: "Japan" under the first key and
// "jp" under the second give "JP".
QString readCountryCode(const MapValue& data) {
  for (const char* key : {"iso_country_code", "country_code", "region_code"}) {
    const Value value = data.value(QString::fromLatin1(key));
    if (value.isString() && isIso2(value.toString().trimmed())) {
      return value.toString().trimmed().toUpper();
    }
  }
  return {};
}

}  // namespace

// The id comes from the argument; an "id" key inside the data is not looked at.
Venue Venue::fromMap(const QString& id, const MapValue& data) {
  Venue venue;
  venue.id = id;
  venue.displayName = readText(data, QStringLiteral("display_name"));
  venue.logoUrl = normalizeMediaUrl(readText(data, QStringLiteral("logo_url")));
  venue.isoCountryCode = readCountryCode(data);
  venue.country = readText(data, QStringLiteral("country"));
  venue.followerCount = readOptionalInt(data.value(QStringLiteral("follower_count"))).value_or(0);
  venue.chattingCount = readOptionalInt(data.value(QStringLiteral("chatting_count"))).value_or(0);
  // Stays unset when unreadable, so an unknown rating differs from a rating of 0; the counts fall
  // back to 0 instead.
  venue.googleRating = readOptionalReal(data.value(QStringLiteral("google_rating")));
  venue.googleUserRatingCount =
      readOptionalInt(data.value(QStringLiteral("google_user_rating_count"))).value_or(0);
  venue.createdByUid = readText(data, QStringLiteral("created_by_uid"));
  // The null test comes first because `isPublishedMap` alone would read a missing key as
  // unpublished.
  venue.published = data.value(QStringLiteral("published")).isNull() || isPublishedMap(data);
  venue.galleryUrls = readGallery(data);
  venue.legalEntityName = readText(data, QStringLiteral("legal_entity_name"));
  venue.foundedYear = readOptionalInt(data.value(QStringLiteral("founded_year")));
  venue.headquarters = readText(data, QStringLiteral("headquarters"));
  venue.publicBio = readText(data, QStringLiteral("public_bio"));
  venue.websiteUrl = readText(data, QStringLiteral("website_url"));
  venue.address = readText(data, QStringLiteral("address"));
  return venue;
}

Venue Venue::fromDoc(const platform::store::DocumentSnapshot& snapshot) {
  return fromMap(snapshot.id(), snapshot.data());
}

// Uses the first key that `fromMap` tries for each value. Unset optionals are left out rather than
// written as null, and so read back as unset. The id is written too, but a reader has to hand it
// to `fromMap` separately.
MapValue Venue::toJson() const {
  MapValue out;
  out.appendNew(QStringLiteral("id"), id);
  out.appendNew(QStringLiteral("display_name"), displayName);
  out.appendNew(QStringLiteral("logo_url"), logoUrl);
  out.appendNew(QStringLiteral("gallery_urls"), galleryUrls);
  out.appendNew(QStringLiteral("legal_entity_name"), legalEntityName);
  if (foundedYear) out.appendNew(QStringLiteral("founded_year"), *foundedYear);
  out.appendNew(QStringLiteral("headquarters"), headquarters);
  out.appendNew(QStringLiteral("public_bio"), publicBio);
  out.appendNew(QStringLiteral("website_url"), websiteUrl);
  out.appendNew(QStringLiteral("address"), address);
  out.appendNew(QStringLiteral("iso_country_code"), isoCountryCode);
  out.appendNew(QStringLiteral("country"), country);
  out.appendNew(QStringLiteral("follower_count"), followerCount);
  out.appendNew(QStringLiteral("chatting_count"), chattingCount);
  if (googleRating) out.appendNew(QStringLiteral("google_rating"), *googleRating);
  out.appendNew(QStringLiteral("google_user_rating_count"), googleUserRatingCount);
  out.appendNew(QStringLiteral("created_by_uid"), createdByUid);
  out.appendNew(QStringLiteral("published"), published);
  return out;
}

QString Venue::displayLogoUrl() const {
  if (!logoUrl.trimmed().isEmpty()) return logoUrl;
  return galleryUrls.isEmpty() ? QString() : galleryUrls.first();
}

QString Venue::resolvedCountryCode() const {
  // Upper-cased again because the field is public and can be set without going through `fromMap`.
  if (!isoCountryCode.isEmpty()) return isoCountryCode.toUpper();
  if (auto code = isoFromCountryHint(country)) return *code;
  if (auto code = isoFromCountryHint(headquarters)) return *code;
  if (auto code = isoFromAddressText(address)) return *code;
  return {};
}

// The wanted code is normalised, so " jp " finds "JP". A venue whose country cannot be resolved
// matches only the empty code.
bool Venue::matchesCountry(const QString& code) const {
  const QString wanted = code.trimmed().toUpper();
  return wanted.isEmpty() || resolvedCountryCode() == wanted;
}

bool Venue::isPublishedMap(const MapValue& data) {
  const Value value = data.value(QStringLiteral("published"));
  if (value.isBool()) return value.toBool();
  if (value.isNumber()) return value.toDouble() == 1.0;
  // Trimmed and lower-cased, so " True " passes, while the text "1" does not, although the number
  // 1 does.
  if (value.isString()) return value.toString().trimmed().toLower() == QLatin1String("true");
  return false;
}

QString Venue::normalizeMediaUrl(const QString& url) {
  const QString trimmed = url.trimmed();
  if (trimmed.startsWith(QLatin1String("//"))) return QStringLiteral("https:") + trimmed;
  if (trimmed.startsWith(QLatin1String("http://"))) {
    return QStringLiteral("https://") + trimmed.mid(7);
  }
  return trimmed;
}

std::optional<QString> Venue::isoFromCountryHint(const QString& hint) {
  return platform::isoFromCountryHint(hint);
}

std::optional<QString> Venue::isoFromAddressText(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  // ASCII, full-width and ideographic commas all separate parts.
  static const QRegularExpression commas(QStringLiteral("[,，、]"));
  QStringList parts;
  for (const QString& part : trimmed.split(commas)) {
    // Blank parts are skipped, so a trailing comma does not hide the real last part.
    if (!part.trimmed().isEmpty()) parts.append(part.trimmed());
  }
  // Text made only of commas leaves no parts, and `last()` needs a non-empty list. Middle parts
  // are not tried as country names.
  if (!parts.isEmpty()) {
    if (auto code = isoFromCountryHint(parts.last())) return code;
    if (auto code = isoFromCountryHint(parts.first())) return code;
  }
  static const QRegularExpression japaneseMarks(
      QStringLiteral("〒|日本|東京都|大阪府|北海道|京都府|神奈川県"));
  // Searched in the whole text, and only after the parts failed, so a country named at either end
  // wins over these marks.
  if (japaneseMarks.match(trimmed).hasMatch()) return QStringLiteral("JP");
  return std::nullopt;
}

}  // namespace mrv::models
