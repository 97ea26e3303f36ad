/*
 * Feeds the profile editor from one live record: start() subscribes to the signed-in member's
 * document, each snapshot that carries data replaces the held copy and emits changed, and the
 * getters work out their values from that copy when they are read. Until a first record arrives
 * they answer with empty texts, empty lists or zero, so bindings may read them at any time. The
 * subscription's callback captures this, and the subscription is held in the object itself.
 */
#include "app/pages/edit_profile/edit_profile_member.h"

#include <algorithm>

#include "app/pages/edit_profile/interest_lists.h"
#include "app/services/user_service.h"
#include "engine/service_registry.h"

namespace mrv {

using models::Person;

EditProfileMember::EditProfileMember(QObject* parent) : QObject(parent) {}
EditProfileMember::~EditProfileMember() = default;

void EditProfileMember::start() {
  // A missing user service and a service without a reference take the same path and end as signed
  // out.
  auto* users = ServiceRegistry::instance().tryFind<UserService>();
  const auto reference = users ? users->reference() : std::nullopt;
  if (!reference) {
    m_status = QStringLiteral("signedOut");
    emit changed();
    return;
  }
  // A failed query keeps the progress indicator: the record shown stays the last one delivered.
  m_live = reference->snapshots([this](const models::PersonDocumentSnapshot& snapshot) {
    // A snapshot without data changes neither the record nor the status, so "loading" stays
    // "loading" and a shown record stays shown.
    if (!snapshot.data()) return;
    m_person = snapshot.data();
    m_status = QStringLiteral("ready");
    emit changed();
  });
}

QString EditProfileMember::username() const {
  return m_person ? m_person->username : QString();
}

QString EditProfileMember::gender() const {
  return m_person ? enumDescriptor(models::Gender{}).names().value(int(m_person->gender))
                  : QString();
}

int EditProfileMember::age() const {
  return m_person ? m_person->age() : 0;
}

QString EditProfileMember::constellation() const {
  return m_person ? m_person->constellation() : QString();
}

QString EditProfileMember::mbti() const {
  return m_person ? m_person->mbti : QString();
}

QString EditProfileMember::location() const {
  return m_person ? m_person->location() : QString();
}

int EditProfileMember::activeScheme() const {
  // Clamped while still 64 bits wide, so that a huge stored index cannot wrap in the cast: 7
  // becomes 4 and -1 becomes 0.
  return m_person ? int(std::clamp<qint64>(m_person->activePhotoSchemeIndex, 0, 4)) : 0;
}

QVariantList EditProfileMember::schemes() const {
  QVariantList out;
  if (!m_person) return out;
  for (const QStringList& album : m_person->resolvedPhotoSchemes()) {
    // The QVariant around each album keeps it one nested element of the outer list.
    out.append(QVariant(Person::photosAsSixSlots(album)));
  }
  return out;
}

QStringList EditProfileMember::verifiedImages() const {
  return m_person ? m_person->verifiedImages : QStringList();
}

QVariantList EditProfileMember::sections() const {
  QVariantList out;
  if (!m_person) return out;
  // The fixed layout decides which rows exist, so a list without entries still gets its row, with
  // an empty "entries".
  for (const InterestSection& section : interestSections()) {
    QVariantList rows;
    for (const InterestList& list : section.lists) {
      rows.append(
          QVariantMap{{QStringLiteral("key"), list.key},
                      {QStringLiteral("hintKey"), list.hintKey},
                      {QStringLiteral("icon"), list.icon},
                      {QStringLiteral("mirrored"), list.mirrored},
                      {QStringLiteral("entries"), interestEntriesShown(*m_person, list.key)}});
    }
    out.append(QVariantMap{{QStringLiteral("titleKey"), section.titleKey},
                           {QStringLiteral("rows"), rows}});
  }
  return out;
}

}  // namespace mrv
