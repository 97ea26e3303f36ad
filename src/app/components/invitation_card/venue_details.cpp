/*
 * Keeps a cache of venue records fed by live queries, one for each chunk of the followed ids.
 * follow() replaces the set of queries, their results update m_details and emit changed(), and
 * find() and nameOf() read the cache without waiting.
 */
#include "venue_details.h"

#include "app/models/record/global_references.h"
#include "platform/store/document_store.h"
#include "platform/store/query_shape.h"

namespace mrv {

void VenueDetails::follow(const QStringList& ids) {
  QStringList wanted;
  for (const QString& id : ids)
    if (!id.trimmed().isEmpty() && !wanted.contains(id)) wanted.append(id);
  // The comparison includes order, so the same ids in another order start new queries.
  if (wanted == m_followed) return;
  m_followed = wanted;
  m_queries.clear();
  // Details of venues still wanted are kept, so their names stay visible until the new queries
  // answer.
  for (auto it = m_details.begin(); it != m_details.end();) {
    it = wanted.contains(it.key()) ? std::next(it) : m_details.erase(it);
  }
  const auto venues = models::globalDocumentStore()->collection(
      QString::fromLatin1(models::Venue::kCollectionPath));
  const int chunk = platform::store::kMaxDisjunctionValues;
  for (qsizetype from = 0; from < wanted.size(); from += chunk) {
    const QStringList part = wanted.mid(from, chunk);
    m_queries.push_back(venues.whereDocumentIdIn(part).snapshots(
        [this, part](const platform::store::QuerySnapshot& snapshot) {
          // Clearing this chunk's ids first drops venues whose documents are gone; other chunks
          // stay untouched.
          for (const QString& id : part) m_details.remove(id);
          for (const auto& doc : snapshot.docs()) {
            try {
              m_details.insert(doc.id(), models::Venue::fromMap(doc.id(), doc.data()));
            } catch (const std::exception&) {
              // A venue that cannot be read shows its id, as one without a document does.
            }
          }
          emit changed();
        },
        // Venues without details show their id until a result comes.
        [](const Error&) {}));
  }
  emit changed();
}

const models::Venue* VenueDetails::find(const QString& id) const {
  const auto found = m_details.constFind(id);
  return found != m_details.cend() ? &*found : nullptr;
}

QString VenueDetails::nameOf(const QString& id) const {
  const models::Venue* venue = find(id);
  const QString name = venue ? venue->displayName.trimmed() : QString();
  return name.isEmpty() ? id : name;
}

}  // namespace mrv
