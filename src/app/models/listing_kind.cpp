/*
 * Decides which activities are listings, supplies their texts, and converts a stay's details
 * between a stored map and typed values. An activity belongs to a kind through the stored name
 * alone, which `matches` compares and `isListing` tries for each kind. `named` and `nameOf` are
 * opposites, so details written by `toMap` come back equal from `fromMap`.
 */
#include "app/models/listing_kind.h"

#include <algorithm>

#include "app/i18n/translator.h"
#include "app/models/activity.h"

namespace mrv::models {

const QList<ListingKind>& allListingKinds() {
  // `isListing` walks this list, so a kind left out here would not be recognised as a listing.
  static const QList<ListingKind> kinds{ListingKind::stay, ListingKind::flea};
  return kinds;
}

QString storedValue(ListingKind kind) {
  // The enumerator's number is its position in the names, which holds as long as the values count
  // up from zero in declared order.
  return enumDescriptor(kind).names().at(static_cast<int>(kind));
}

bool matches(ListingKind kind, const Activity& activity) {
  return activity.listingKind == storedValue(kind);
}

bool isListing(const Activity& activity) {
  for (const ListingKind kind : allListingKinds()) {
    if (matches(kind, activity)) return true;
  }
  return false;
}

QString iconTag(ListingKind kind) {
  // Here and in the three texts below, whatever is not a stay is treated as flea, so a further
  // kind would need its own branch.
  return kind == ListingKind::stay ? QStringLiteral("Indoor") : QStringLiteral("Shopping");
}

QString nameLabel(ListingKind kind) {
  return tr(kind == ListingKind::stay ? QStringLiteral("staysNameLabel")
                                      : QStringLiteral("fleaNameLabel"));
}

QString emptyMine(ListingKind kind) {
  return tr(kind == ListingKind::stay ? QStringLiteral("staysEmptyMine")
                                      : QStringLiteral("fleaEmptyMine"));
}

QString emptyDiscover(ListingKind kind) {
  return tr(kind == ListingKind::stay ? QStringLiteral("staysEmptyDiscover")
                                      : QStringLiteral("fleaEmptyDiscover"));
}

QString label(StaySpace space) {
  // Indexed by the enumerator's number, so the keys must keep the order of `StaySpace`:
  // privateRoom is 1 and finds the second key.
  static const char* const keys[] = {"staysSpaceCouch", "staysSpacePrivateRoom",
                                     "staysSpaceSharedRoom", "staysSpaceFloor"};
  return tr(QString::fromLatin1(keys[static_cast<int>(space)]));
}

QString label(StayHostStatus status) {
  static const char* const keys[] = {"staysStatusAccepting", "staysStatusMaybe", "staysStatusNot"};
  return tr(QString::fromLatin1(keys[static_cast<int>(status)]));
}

namespace {

// The value of the enumeration whose name the map holds under `key`, else `fallback`.
template <class E>
E named(const platform::store::MapValue& map, const char* key, E fallback) {
  const platform::store::Value value = map.value(QLatin1String(key));
  // A value that is not a string and a name the enumeration lacks both end in the fallback, so
  // reading never fails on unexpected data.
  if (!value.isString()) return fallback;
  const int index = enumDescriptor(fallback).indexOf(value.toString());
  return index < 0 ? fallback : static_cast<E>(index);
}

template <class E>
QString nameOf(E value) {
  return enumDescriptor(value).names().at(static_cast<int>(value));
}

}  // namespace

StayDetails StayDetails::of(const Activity& activity) {
  // An activity without details is read as an empty map, which gives both defaults.
  return fromMap(activity.listingDetails.value_or(platform::store::MapValue()));
}

StayDetails StayDetails::fromMap(const platform::store::MapValue& details) {
  return {named(details, "space_type", StaySpace::couch),
          named(details, "host_status", StayHostStatus::accepting)};
}

bool StayDetails::isStay(const Activity& activity) {
  return matches(ListingKind::stay, activity);
}

int StayDetails::guestsOf(const Activity& activity) {
  return guestsFor(activity.maxParticipants);
}

int StayDetails::guestsFor(std::optional<qint64> maxParticipants) {
  // An absent maximum gives 2 - 1 = 1 guest, 5 gives 4, and 50 gives 49, cut to 19. The clamp
  // comes before the cast, so the narrowing only sees 1..19.
  const qint64 guests = maxParticipants.value_or(2) - 1;
  return static_cast<int>(std::clamp<qint64>(guests, kMinGuests, kMaxGuests));
}

platform::store::MapValue StayDetails::toMap() const {
  return {{QStringLiteral("space_type"), nameOf(space)},
          {QStringLiteral("host_status"), nameOf(status)}};
}

StayDetails StayDetails::copyWith(std::optional<StaySpace> newSpace,
                                  std::optional<StayHostStatus> newStatus) const {
  return {newSpace.value_or(space), newStatus.value_or(status)};
}

}  // namespace mrv::models
