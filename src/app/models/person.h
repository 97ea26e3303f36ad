#pragma once

#include "app/models/gender.h"
#include "app/models/record/typed_layer.h"
#include "app/models/store_list.h"
#include "app/models/user_settings.h"

namespace mrv::models {

MRV_ENUM(InternalRole, user, investor, contentCreator, support, moderator, admin, superAdmin,
         tester)

// The role's display label ("Content Creator"), which is also its debug text.
QString enumLabel(InternalRole role);
// The role of a stored value; never fails: "tester" and "测试员" (trimmed) are `tester`, an exact
// value name is that role, anything else (null included) is `user`.
InternalRole internalRoleFromJson(const Value& stored);

// The member record: one document per member in "users", keyed by the member's uid, which the
// document also holds. It has no `id` and no value equality: a member read twice gives two
// records that are not compared.
#define MRV_PERSON_FIELDS(X)                                        \
  X(QString, uid, Required, )                                       \
  X(QString, publicId, Defaulted, )                                 \
  X(QString, username, Defaulted, )                                 \
  X(QString, web3Address, Defaulted, )                              \
  X(Gender, gender, Defaulted, Gender::secret)                      \
  X(QStringList, languages, Defaulted, )                            \
  X(std::optional<DateTime>, birthday, Optional, )                  \
  X(QStringList, photos, Defaulted, )                               \
  X(QStringList, photoOriginals, Defaulted, )                       \
  X(QString, country, Defaulted, )                                  \
  X(QString, countryCode, Defaulted, )                              \
  X(QString, province, Defaulted, )                                 \
  X(QString, city, Defaulted, )                                     \
  X(QList<double>, locationCoordinates, Defaulted, )                \
  X(QString, about, Defaulted, )                                    \
  X(QStringList, tags, Defaulted, )                                 \
  X(QStringList, industry, Defaulted, )                             \
  X(QStringList, occupation, Defaulted, )                           \
  X(QStringList, hometown, Defaulted, )                             \
  X(QStringList, sports, Defaulted, )                               \
  X(QStringList, musics, Defaulted, )                               \
  X(QStringList, movies, Defaulted, )                               \
  X(QStringList, food, Defaulted, )                                 \
  X(QStringList, books, Defaulted, )                                \
  X(QStringList, traveled, Defaulted, )                             \
  X(QStringList, hangout, Defaulted, )                              \
  X(QStringList, refuseToGetNewActivitiesNotification, Defaulted, ) \
  X(QStringList, hiddenFromSearchUids, Defaulted, )                 \
  X(qint64, rewardPoints, Defaulted, 0)                             \
  X(qint64, maxInvitations, Defaulted, 3)                           \
  X(QStringList, myVerifiedFriendsList, Defaulted, )                \
  X(QStringList, verifiedImages, Defaulted, )                       \
  X(bool, isVerified, Defaulted, false)                             \
  X(QString, mbti, Defaulted, )                                     \
  X(InternalRole, internalRole, Defaulted, InternalRole::user)      \
  X(std::optional<DateTime>, roleAssignedAt, Optional, )            \
  X(std::optional<QString>, roleAssignedBy, Optional, )             \
  X(QStringList, roleHistory, Defaulted, )                          \
  X(bool, isManager, Defaulted, false)                              \
  X(bool, isAdmin, Defaulted, false)                                \
  X(QStringList, showcase, Defaulted, )                             \
  X(QStringList, viewedActivities, Defaulted, )                     \
  X(UserSettings, settings, Defaulted, )                            \
  X(std::optional<StoreList>, storeList, Optional, )                \
  X(std::optional<DateTime>, deletedAt, Optional, )                 \
  X(std::optional<DateTime>, onlinedAt, Optional, )                 \
  X(QStringList, loginProviders, Defaulted, )                       \
  X(std::optional<QString>, appleProviderUid, Optional, )           \
  X(std::optional<QString>, telegramId, Optional, )                 \
  X(std::optional<QString>, telegramUsername, Optional, )           \
  X(std::optional<QString>, telegramPhotoUrl, Optional, )           \
  X(QList<QStringList>, photoSchemes, Defaulted, )                  \
  X(QList<QStringList>, photoSchemeOriginals, Defaulted, )          \
  X(qint64, activePhotoSchemeIndex, Defaulted, 0)                   \
  X(std::optional<GeoPoint>, virtualLocation, Optional, )           \
  X(bool, virtualLocationEnabled, Defaulted, false)                 \
  X(std::optional<double>, virtualLatitude, Optional, )             \
  X(std::optional<double>, virtualLongitude, Optional, )            \
  X(std::optional<QString>, virtualAddress, Optional, )             \
  X(std::optional<QString>, virtualCountryCode, Optional, )         \
  X(std::optional<QString>, virtualCountryName, Optional, )         \
  X(std::optional<DateTime>, lastVirtualSwitchAt, Optional, )       \
  X(bool, navExploreInstalled, Defaulted, true)

// The fields a member's typed `update` writes, in field order.
#define MRV_PERSON_UPDATE(V, S) \
  V(publicId)                   \
  V(photos)                     \
  V(isVerified)                 \
  V(viewedActivities)           \
  S(deletedAt)                  \
  S(onlinedAt)                  \
  V(appleProviderUid)           \
  V(photoSchemes)               \
  V(activePhotoSchemeIndex)

struct Person {
  MRV_RECORD(Person, MRV_PERSON_FIELDS)
  MRV_RECORD_COPY(Person, MRV_PERSON_FIELDS)
  MRV_RECORD_UPDATE(Person, MRV_PERSON_UPDATE)

  static constexpr const char* kCollectionPath = "users";
  static constexpr TypedOps kTypedOps{.update = true};

  // A copy whose settings have the given switches replaced.
  Person copyWithSettings(const UserSettings::Changes& changes) const;
  // The stored keys in which `after` differs from this record, a key that `after` drops included
  // (a masked merge of them removes it).
  QList<store::FieldPath> changedKeys(const Person& after) const;

  // The album as read: "photos", with a top-level profile photo ("avatar_url", "photo_url",
  // "avatarUrl", "photoUrl") made the cover, or the legacy "album" when "photos" has no entry.
  static QStringList readPhotos(const MapValue& document);

  // ---- Album rules ----
  static bool isUsablePhotoUrl(const QString& text);
  static QStringList photosAsSixSlots(const QStringList& photos);
  static bool schemeHasUsablePhoto(const QStringList& album);
  // The current photos laid over an album's slots: slot by slot, a usable photo wins over a usable
  // album slot; six trimmed usable URLs or "".
  static QStringList mergePhotosOverSchemeSlots(const QStringList& photos,
                                                const QStringList& schemeSlots);
  // The stored slots of the album in use (or of `photos` when there are no albums).
  QStringList rawActiveSchemeSlots() const;
  QStringList activePhotoScheme() const;
  QString resolvedPhotoUrlForSlot(int slot) const;
  QStringList resolvedProfilePhotoUrls() const;
  QString photoUrl() const;
  bool hasUsableProfilePhotos() const;
  bool hasCompletedPhotoOnboarding() const;
  QList<QStringList> resolvedPhotoSchemes() const;
  QStringList activePhotoSchemeOriginals() const;
  QStringList profileHeroBackgroundPhotoUrls() const;

  // ---- Derived values ----
  // Whole years by year and month (the day does not count), on the clock's date; 99 without a
  // birthday.
  int age() const;
  // The English zodiac sign of the birthday, or "".
  QString constellation() const;
  bool isFulfill() const;
  bool hasCompletedRootProfile() const;
  // "country, province" when both are set, else "".
  QString location() const;
  bool hidesProfileFromSearchFor(const QString& uid) const;
};

template <class Self>
struct DocumentMethods<Person, Self> {
  // The member's reward-history entries.
  StoreListCollectionReference store_list() const {
    return StoreListCollectionReference(
        static_cast<const Self&>(*this).reference().collection(QStringLiteral("store_list")));
  }
};

#define MRV_PERSON_QUERY(W, O, D)                        \
  W(whereUid, uid, kWhereIn)                             \
  W(wherePublicId, publicId, kIsEqualTo)                 \
  W(whereAppleProviderUid, appleProviderUid, kIsEqualTo) \
  W(whereDeletedAt, deletedAt, kIsNull)

MRV_QUERY_METHODS(Person, MRV_PERSON_QUERY)
MRV_TYPED_LAYER_NAMES(Person)

// The members' collection "users", on the registered document store.
PersonCollectionReference personsRef();

}  // namespace mrv::models
