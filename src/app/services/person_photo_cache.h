#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/models/person.h"

namespace mrv {

// The process-wide memory of member records by uid, kept so that a list about to show many
// members finds their photos downloaded and decoded: each member is read once, and each of the
// member's photos is pulled through the image cache, one after the other. Nothing is ever
// dropped. At most one read per uid and one warm-up per URL run at a time; a caller that finds
// one running gets no result rather than waiting for it.
class PersonPhotoCache {
 public:
  // Reads one member's document: the record, or nothing when it does not exist.
  using PersonReader = std::function<QCoro::Task<std::optional<models::Person>>(QString uid)>;
  // Loads one photo into the image cache and decodes it once; fails when it cannot.
  using UrlLoader = std::function<QCoro::Task<>(QString url)>;

  // Starts warming every trimmed, non-empty uid that is not cached yet, without waiting.
  static void prefetchUids(const QStringList& uids);
  // The member's record, read (and its photos warmed) when it is not cached; nothing for a blank
  // uid, a member without a document, a failed read, or while another call reads the same uid.
  static QCoro::Task<std::optional<models::Person>> warmPerson(QString uid);
  // Keeps the record under its trimmed uid, replacing an earlier one; a blank uid is ignored.
  static void putPerson(const models::Person& person);
  static std::optional<models::Person> cached(const QString& uid);
  // Ends when the warm-up of the trimmed URL has ended, well or not; a URL already warming ends
  // at once.
  static QCoro::Task<> warmUrl(QString url);

  // The member reads go to the member collection unless another reader is set (returns the
  // previous one); warm-ups only end until a loader is set.
  static PersonReader setPersonReader(PersonReader reader);
  static UrlLoader setUrlLoader(UrlLoader loader);
  static QCoro::Task<std::optional<models::Person>> readFromStore(QString uid);
};

// The photos warmed for a member: the member's profile photos, trimmed, without empty ones.
QStringList exploreBackgroundPhotosFor(const models::Person& person);

// The opaque colour shown while a member photo loads, hashed from the text (the photo URL): each
// UTF-16 unit folds in as h = (h * 33 + unit) & 0xFFFFFF, and h is the colour's RGB.
QColor personPhotoPlaceholderColor(const QString& text);

}  // namespace mrv
