/*
 * Warms member records and their photos ahead of display, keeping all state in one static set of
 * tables that every caller shares. A prefetch starts one independent warm-up per uid; each reads
 * the record through the installed reader, stores it, then passes its photo URLs to the loader in
 * turn. The tables have no lock, so calls belong on one thread.
 */
#include "app/services/person_photo_cache.h"

#include <QDebug>
#include <QHash>
#include <QSet>

#include "engine/async.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

using models::Person;

// The two in-flight sets are entered before the first wait and left after the catch, so a failed
// uid or URL can be tried again.
struct Tables {
  QHash<QString, Person> personByUid;
  QSet<QString> fetchingUids;
  QSet<QString> warmingUrls;
  PersonPhotoCache::PersonReader reader;
  PersonPhotoCache::UrlLoader loader;
};

Tables& tables() {
  static Tables instance;
  return instance;
}

void logWarmFailure(std::exception_ptr error) {
  qDebug().noquote() << QStringLiteral("PersonPhotoCache warm fail: ") + describeException(error);
}

}  // namespace

void PersonPhotoCache::prefetchUids(const QStringList& uids) {
  for (const QString& entry : uids) {
    const QString uid = entry.trimmed();
    // Only a shortcut: a uid still being read passes this test and is turned away inside
    // warmPerson.
    if (uid.isEmpty() || tables().personByUid.contains(uid)) continue;
    spawn(warmPerson(uid), QStringLiteral("PersonPhotoCache.prefetchUids"));
  }
}

QCoro::Task<std::optional<Person>> PersonPhotoCache::warmPerson(QString uid) {
  uid = uid.trimmed();
  if (uid.isEmpty()) co_return std::nullopt;
  Tables& t = tables();
  if (const auto found = t.personByUid.constFind(uid); found != t.personByUid.cend())
    co_return *found;
  if (t.fetchingUids.contains(uid)) co_return cached(uid);
  t.fetchingUids.insert(uid);
  std::optional<Person> person;
  try {
    // A copy lives in the coroutine's frame, so setPersonReader can replace the shared one during
    // the wait without destroying the function in use.
    const PersonReader reader = t.reader ? t.reader : PersonReader(&readFromStore);
    auto reading = reader(uid);
    person = co_await std::move(reading);
    if (person) {
      // Stored before the photos, so cached() answers while they still load. The key is the
      // record's own uid, so a reader must fill it in for the record to be found again.
      putPerson(*person);
      // One download at a time per member; a record stays cached whatever its photos do.
      for (const QString& url : exploreBackgroundPhotosFor(*person)) {
        auto warming = warmUrl(url);
        co_await std::move(warming);
      }
    }
  } catch (...) {
    logWarmFailure(std::current_exception());
    person.reset();
  }
  t.fetchingUids.remove(uid);
  co_return person;
}

void PersonPhotoCache::putPerson(const Person& person) {
  const QString uid = person.uid.trimmed();
  if (!uid.isEmpty()) tables().personByUid.insert(uid, person);
}

std::optional<Person> PersonPhotoCache::cached(const QString& uid) {
  const auto found = tables().personByUid.constFind(uid.trimmed());
  if (found == tables().personByUid.cend()) return std::nullopt;
  return *found;
}

QCoro::Task<> PersonPhotoCache::warmUrl(QString url) {
  url = url.trimmed();
  Tables& t = tables();
  if (url.isEmpty() || t.warmingUrls.contains(url)) co_return;
  t.warmingUrls.insert(url);
  try {
    if (t.loader) {
      const UrlLoader loader = t.loader;
      auto loading = loader(url);
      co_await std::move(loading);
    }
  } catch (...) {
    // The failure ends here, which lets the loop in warmPerson go on to the next photo.
    logWarmFailure(std::current_exception());
  }
  t.warmingUrls.remove(url);
}

PersonPhotoCache::PersonReader PersonPhotoCache::setPersonReader(PersonReader reader) {
  return std::exchange(tables().reader, std::move(reader));
}

PersonPhotoCache::UrlLoader PersonPhotoCache::setUrlLoader(UrlLoader loader) {
  return std::exchange(tables().loader, std::move(loader));
}

QCoro::Task<std::optional<Person>> PersonPhotoCache::readFromStore(QString uid) {
  auto reading = models::personsRef().doc(uid).get();
  const auto snapshot = co_await std::move(reading);
  if (!snapshot.exists()) co_return std::nullopt;
  co_return *snapshot.data();
}

QStringList exploreBackgroundPhotosFor(const Person& person) {
  QStringList urls;
  for (const QString& url : person.resolvedProfilePhotoUrls()) {
    const QString trimmed = url.trimmed();
    if (!trimmed.isEmpty()) urls.append(trimmed);
  }
  return urls;
}

// For "AB", h goes from 0 to 65, then 65 * 33 + 66 = 2211, giving the colour #0008A3. The mask at
// each step keeps h within 24 bits, so the next product fits in 32.
QColor personPhotoPlaceholderColor(const QString& text) {
  quint32 h = 0;
  for (const QChar unit : text) h = (h * 33 + unit.unicode()) & 0xFFFFFF;
  return QColor::fromRgb(QRgb(0xFF000000u | h));
}

}  // namespace mrv
