/*
 * Keeps the saved and active venue lists in memory and carries them between the preferences, the
 * signed-in member's document and the followed-venues service. bootstrap() fills the lists from
 * the preferences, then lets the member document override them, and that load goes on to
 * linkFollowed(). Edits come in through setLists() and leave through persist(), which mirrors,
 * writes and then adjusts what is followed. m_linking and m_linked decide whether persist() may
 * touch follows, and coroutines hold a copy of m_alive to learn after a wait whether the object
 * still exists.
 */
#include "saved_venues.h"

#include <QDebug>

#include "app/models/record/global_references.h"
#include "app/services/followed_venues_service.h"
#include "engine/async.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

using platform::store::MapValue;
using platform::store::SetOptions;
using platform::store::Value;

QStringList nonEmpty(const QStringList& ids) {
  QStringList out;
  for (const QString& id : ids) {
    if (!id.isEmpty()) out.append(id);
  }
  return out;
}

// Gives an empty list for a missing value, a non-array or an array without texts alike, so a
// caller that must tell these apart checks isArray() itself.
QStringList storedTexts(const Value* value) {
  QStringList out;
  if (!value || !value->isArray()) return out;
  for (const Value& v : value->toArray()) {
    const QString text = v.isString() ? v.toString() : QString();
    if (!text.isEmpty()) out.append(text);
  }
  return out;
}

// Keeps the order of `ids`, not that of `saved`; it upholds the rule that active venues are a
// subset of the saved ones.
QStringList keptIn(const QStringList& ids, const QStringList& saved) {
  QStringList out;
  for (const QString& id : ids) {
    if (!id.isEmpty() && saved.contains(id)) out.append(id);
  }
  return out;
}

MapValue listsDocument(const QStringList& saved, const QStringList& active) {
  return {{QLatin1String(SavedVenues::kSavedKey), Value(saved)},
          {QLatin1String(SavedVenues::kActiveKey), Value(active)}};
}

void warn(const char* where, const std::exception& error) {
  qWarning().noquote() << QString::fromLatin1(where) + QStringLiteral(": ") << error.what();
}

}  // namespace

SavedVenues::SavedVenues(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {}

std::shared_ptr<platform::store::DocumentStore> SavedVenues::store() const {
  // The app's store is looked up at use: a page may be made before the store is there.
  return m_deps.store ? m_deps.store : models::globalDocumentStore();
}

SavedVenues::~SavedVenues() {
  *m_alive = false;
  close();
}

void SavedVenues::close() {
  m_persistTimer.cancel();
  // Another instance may have installed its own hook since; the owner check keeps this one from
  // clearing it.
  if (m_hookInstalled && m_deps.followed && m_deps.followed->onPresenceLinkOwner == this) {
    m_deps.followed->onPresenceLinkChanged = nullptr;
    m_deps.followed->onPresenceLinkOwner = nullptr;
  }
  m_hookInstalled = false;
}

void SavedVenues::installHook() {
  if (!m_deps.followed) return;
  m_deps.followed->onPresenceLinkChanged = [this](const QString& id, bool on) {
    onPresenceLink(id, on);
  };
  m_deps.followed->onPresenceLinkOwner = this;
  m_hookInstalled = true;
}

// An empty uid counts as signed out, so no document is looked up under an empty id.
std::optional<QString> SavedVenues::uid() const {
  const auto found = m_deps.signedInUid ? m_deps.signedInUid() : std::nullopt;
  if (!found || found->isEmpty()) return std::nullopt;
  return found;
}

void SavedVenues::setLists(QStringList saved, QStringList active) {
  m_saved = std::move(saved);
  m_active = std::move(active);
  emit changed();
}

QCoro::Task<> SavedVenues::bootstrap() {
  loadFromPrefs();
  co_await loadFromMember();
}

void SavedVenues::loadFromPrefs() {
  if (!m_deps.prefs) return;
  const auto saved = m_deps.prefs->value(QLatin1String(kSavedKey));
  const QStringList* savedList = saved ? std::get_if<QStringList>(&*saved) : nullptr;
  // A missing or empty stored list leaves the current lists as they are.
  if (!savedList || savedList->isEmpty()) return;
  m_saved = nonEmpty(*savedList);
  const auto active = m_deps.prefs->value(QLatin1String(kActiveKey));
  if (const QStringList* activeList = active ? std::get_if<QStringList>(&*active) : nullptr) {
    const QStringList kept = keptIn(*activeList, m_saved);
    if (!kept.isEmpty()) m_active = kept;
  }
  emit changed();
}

void SavedVenues::mirrorToPrefs() {
  if (!m_deps.prefs) return;
  if (!m_deps.prefs->setValue(QLatin1String(kSavedKey), m_saved) ||
      !m_deps.prefs->setValue(QLatin1String(kActiveKey), m_active)) {
    qWarning().noquote() << "_mirrorSavedCommercialPresenceIdsToPrefs: the preferences refused";
  }
}

QCoro::Task<> SavedVenues::loadFromMember() {
  const auto member = uid();
  if (!member) co_return;
  const auto alive = m_alive;
  try {
    const auto snapshot = co_await store()->collection(QStringLiteral("users")).doc(*member).get();
    if (!*alive) co_return;
    const Value* saved = snapshot.data().find(QLatin1String(kSavedKey));
    // An array replaces the saved list even when it is empty; a missing field keeps what the
    // preferences gave.
    if (saved && saved->isArray()) m_saved = storedTexts(saved);
    const QStringList storedActive = storedTexts(snapshot.data().find(QLatin1String(kActiveKey)));
    // The stored active ids win if any of them is saved, then the ones already in memory, and
    // otherwise every saved venue becomes active. With saved [a, b], stored active [b, c] gives
    // [b], while [c] alone gives [a, b].
    if (!storedActive.isEmpty()) {
      const QStringList kept = keptIn(storedActive, m_saved);
      m_active = kept.isEmpty() ? m_saved : kept;
    } else if (!m_active.isEmpty()) {
      m_active = keptIn(m_active, m_saved);
      if (m_active.isEmpty()) m_active = m_saved;
    } else {
      m_active = m_saved;
    }
    emit changed();
    mirrorToPrefs();
    co_await linkFollowed();
  } catch (const std::exception& error) {
    warn("loadSavedCommercialPresenceIdsFromFirestore", error);
  }
}

QCoro::Task<> SavedVenues::followMissing(QStringList ids) {
  for (const QString& id : ids) {
    if (!m_deps.followed->isFollowing(id)) co_await m_deps.followed->follow(id);
  }
}

QCoro::Task<> SavedVenues::linkFollowed() {
  if (m_linking || !m_deps.followed) co_return;
  const auto alive = m_alive;
  // While this is set, a second call returns at once and persist() stops after its write, leaving
  // follows and unfollows alone.
  m_linking = true;
  try {
    co_await m_deps.followed->load();
    if (!*alive) co_return;
    bool grew = false;
    for (const QString& raw : m_deps.followed->followedIds()) {
      const QString id = raw.trimmed();
      if (id.isEmpty() || m_saved.contains(id)) continue;
      m_saved.append(id);
      grew = true;
    }
    // From here on the saved list includes the followed venues, so one missing from it was taken
    // off and may be unfollowed. Before this point it might simply not have been merged yet.
    m_linked = true;
    if (grew) {
      emit changed();
      co_await persist();
    }
    if (*alive) co_await followMissing(m_saved);
  } catch (const std::exception& error) {
    warn("_linkFollowedPlacesIntoDescriptionIcons", error);
  }
  // Outside the try block, so a failed load also lets a later call link again.
  if (*alive) m_linking = false;
}

void SavedVenues::schedulePersist() {
  const auto alive = m_alive;
  // Each call replaces the waiting timer: edits at 0 ms and 300 ms lead to one persist at 750 ms.
  m_persistTimer = clock().singleShot(kPersistDelay, [this, alive] {
    if (*alive) spawn(persist(), QStringLiteral("saved venues persist"));
  });
}

QCoro::Task<> SavedVenues::writeToMember(QString member) {
  // The merge option leaves the other fields of the user document in place.
  co_await store()
      ->collection(QStringLiteral("users"))
      .doc(member)
      .set(listsDocument(m_saved, m_active), SetOptions::merged());
}

QCoro::Task<> SavedVenues::unfollowRemoved() {
  if (!m_linked || m_linking) co_return;
  for (const QString& raw : m_deps.followed->followedIds()) {
    const QString id = raw.trimmed();
    if (!id.isEmpty() && !m_saved.contains(id)) co_await m_deps.followed->unfollow(id);
  }
}

QCoro::Task<> SavedVenues::persist() {
  const auto member = uid();
  if (!member) co_return;
  const auto alive = m_alive;
  try {
    // The mirror comes first, so the preferences hold the new lists even when the write to the
    // store fails.
    mirrorToPrefs();
    co_await writeToMember(*member);
    if (!*alive || m_linking || !m_deps.followed) co_return;
    co_await unfollowRemoved();
    if (*alive && m_linked) co_await followMissing(m_saved);
  } catch (const std::exception& error) {
    warn("persistSavedCommercialPresenceIds", error);
  }
}

QCoro::Task<> SavedVenues::mergeIntoAccount(QStringList ids) {
  const auto member = uid();
  if (!member) co_return;
  const auto alive = m_alive;
  try {
    const auto snapshot = co_await store()->collection(QStringLiteral("users")).doc(*member).get();
    if (!*alive) co_return;
    // Starts from the account's own list and appends the given ids that it lacks. Stored [a, b]
    // with given [b, c] becomes [a, b, c], with b and c active too.
    QStringList merged = storedTexts(snapshot.data().find(QLatin1String(kSavedKey)));
    QStringList given;
    for (const QString& raw : ids) {
      const QString id = raw.trimmed();
      if (!id.isEmpty()) given.append(id);
    }
    for (const QString& id : given) {
      if (!merged.contains(id)) merged.append(id);
    }
    m_saved = merged;
    for (const QString& id : given) {
      if (!m_active.contains(id)) m_active.append(id);
    }
    m_active = keptIn(m_active, m_saved);
    emit changed();
    co_await writeToMember(*member);
    mirrorToPrefs();
    if (*alive && m_deps.followed) co_await followMissing(merged);
  } catch (const std::exception& error) {
    warn("mergeCommercialPresenceIdsIntoUserAccount", error);
  }
}

// Changes the lists in memory without persisting them. A newly followed venue becomes saved but
// not active; an unfollowed one leaves both lists.
void SavedVenues::onPresenceLink(const QString& venueId, bool followed) {
  const QString id = venueId.trimmed();
  if (id.isEmpty()) return;
  if (followed) {
    if (!m_saved.contains(id)) m_saved.append(id);
  } else {
    m_saved.removeOne(id);
    m_active.removeOne(id);
  }
  emit changed();
}

}  // namespace mrv
