/*
 * Decides when an activity counts as over and keeps a shared activity's card in step with its
 * document. Setting an id drops the old subscription, blanks the state and subscribes to the new
 * document; each snapshot then sets the state and, if the document exists, the shown texts.
 */
#include "chat_activity_card.h"

#include "app/models/activity.h"
#include "app/models/record/global_references.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DateTime;
using platform::store::DocumentSnapshot;

bool activityHasEnded(const models::Activity& a, bool withoutDurationAtStart) {
  if (a.state == models::ActivityState::finished) return true;
  if (!a.startedAt || (!a.duration && !withoutDurationAtStart)) return false;
  // The duration is in seconds and the comparison in microseconds: a start at 5'000'000 with a
  // duration of 60 ends at 65'000'000, and the activity has ended only once now is past that.
  return a.startedAt->microsSinceEpoch() + a.duration.value_or(0) * 1'000'000 <
         DateTime::now(true).microsSinceEpoch();
}

ChatActivityCard::ChatActivityCard(QObject* parent) : QObject(parent) {}

void ChatActivityCard::setActivityId(const QString& id) {
  const QString trimmed = id.trimmed();
  if (trimmed == m_activityId) return;
  m_activityId = trimmed;
  emit activityIdChanged();
  // Cancelled before the new subscription, so the old activity can't write into the new card.
  m_live.cancel();
  m_state = Nothing;
  emit changed();
  if (trimmed.isEmpty()) return;
  m_live = models::globalDocumentStore()
               ->doc(QStringLiteral("activities/") + trimmed)
               .snapshots(
                   [this](const DocumentSnapshot& s) {
                     models::Activity a;
                     try {
                       if (s.exists()) a = models::fromFirestore<models::Activity>(s);
                     } catch (const std::exception&) {
                       // A document that can't be decoded shows the error mark instead of letting
                       // the exception leave the callback.
                       m_state = Failed;
                       emit changed();
                       return;
                     }
                     if (!s.exists()) {
                       m_state = Nothing;
                     } else {
                       m_state = activityHasEnded(a, false) ? Finished : Invite;
                       m_name = a.name;
                       m_subtitle =
                           (a.formatedStartedAtStart().value_or(QString()) + QLatin1Char(' ') +
                            a.formatedStartedAtEnd().value_or(QString()))
                               .trimmed();
                       // An activity without icons gets the Outdoor one, so an invite has an icon
                       // name.
                       m_icon = a.icons.isEmpty() ? QStringLiteral("Outdoor") : a.icons.first();
                       m_hostUid = a.uid;
                     }
                     emit changed();
                   },
                   [this](const Error&) {
                     m_state = Failed;
                     emit changed();
                   });
}

}  // namespace mrv
