#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/models/record/opt.h"
#include "engine/service_registry.h"
#include "engine/subscription.h"
#include "platform/store/date_time.h"

namespace mrv::platform::functions {
class CallableFunctions;
}
namespace mrv::models {
struct Activity;
struct Notification;
enum class ActivityState;
}  // namespace mrv::models

namespace mrv {

class Error;

// The one place that changes the life of an invitation: creating, publishing, cancelling and
// republishing activities, and asking to join them. What only the server may decide (who takes
// part, accepting a request) goes through the backend's steps; everything else is written as the
// signed-in member, whose rights the backend checks again.
//
// Refusals the member must read fail with mrv::Error "failed-precondition" whose message is the
// translated text; database and step failures pass through unchanged.
class InvitationService : public Service {
 public:
  struct Dependencies {
    // The signed-in member's uid; none when signed out.
    std::function<std::optional<QString>()> signedInUid;
    // Null: the registered callable-functions client, looked up at the call.
    std::shared_ptr<platform::functions::CallableFunctions> functions;
  };

  // Open invitations every member may have; bought slots add to it.
  static constexpr qint64 kBaseOpenInvitations = 10;
  // What a published activity without a maximum gets.
  static constexpr qint64 kDefaultMaxParticipants = 50;

  explicit InvitationService(Dependencies dependencies);

  static InvitationService& to();

  // The member's own activities that are not deleted, in every state a host still sees, newest
  // first, live; `keep` picks which of them a screen lists (the invitations or one kind of
  // listing).
  [[nodiscard]] static Subscription watchHosted(
      const QString& uid, std::function<bool(const models::Activity&)> keep,
      std::function<void(const QList<models::Activity>&)> onNext,
      std::function<void(const Error&)> onError);

  // The member the service acts for; none when signed out.
  std::optional<QString> signedInUid() const;

  // ---- Creating, publishing, cancelling ----

  // Adds the record as a new document; gives its id.
  QCoro::Task<QString> create(models::Activity activity);
  // Checks, in order, the open-invitation limit, the start, the duration, the address and the
  // audience of the record as passed, then marks it published.
  QCoro::Task<> releaseActivity(models::Activity activity);
  // Back to unpublished (or incomplete), its rooms and their messages gone; the rooms' members
  // hear of it once the cancel has been committed, as their settings allow.
  QCoro::Task<> cancelActivity(models::Activity activity);
  // Cancels it as above, then marks it deleted and removes its public web copy.
  QCoro::Task<> deleteActivity(models::Activity activity);
  QCoro::Task<> toggleVisible(models::Activity activity);
  // Never fails: a missing copy is as good as a removed one.
  QCoro::Task<> removeActivityWebShareSnapshot(QString activityId);
  // How many activities the member may have open at once: the base plus the slots of its
  // unexpired purchases. Creating and publishing both stop there; so does the backend.
  QCoro::Task<qint64> maxOpenInvitations(QString uid);

  // ---- Joining ----

  QCoro::Task<> sendJoinRequest(models::Activity activity, QString message);
  QCoro::Task<bool> hasPendingJoinRequests(models::Activity activity);
  QCoro::Task<> acceptJoinRequest(models::Notification request);
  QCoro::Task<> joinActivityPreApproved(models::Activity activity);
  QCoro::Task<> leaveActivity(models::Activity activity);
  QCoro::Task<> removeParticipant(models::Activity activity, QString participantUid);
  QCoro::Task<> removeWebGuestRsvp(QString rsvpId);

  // ---- Weekly republishing and time conflicts ----

  // What a republishing run left in place; everything else due was moved.
  struct RepublishOutcome {
    // Names of those whose move would overlap another published activity.
    QStringList conflicting;
    // {id, name} of those that could not be published again: the member's open invitations are
    // at their limit (or the backend refused the move).
    QList<std::pair<QString, QString>> refused;
  };
  // Moves each of the member's weekly activities whose occurrence has ended to its next future
  // occurrence. One that cannot move is left as it is and the others still move.
  QCoro::Task<RepublishOutcome> checkAndRepublishWeeklyExpired();
  QCoro::Task<QList<models::Activity>> getConflictingActivities(QString hostUid,
                                                                platform::store::DateTime start,
                                                                qint64 durationSeconds,
                                                                std::optional<QString> excludeId);
  QCoro::Task<bool> hasTimeConflict(QString hostUid, platform::store::DateTime start,
                                    qint64 durationSeconds, std::optional<QString> excludeId);
  QCoro::Task<> skipWeeklyToNextAfter(models::Activity activity, platform::store::DateTime moment);

  // A record keeps its weekdays as UTC weekdays of its start's UTC time of day, so every member
  // and the backend read the rule alike; the host picks local weekdays. These convert between the
  // two through `start`'s time of day (1 = Monday .. 7 = Sunday), sorted and without repeats.
  static QList<qint64> storedWeekdays(const QList<qint64>& localWeekdays,
                                      const platform::store::DateTime& start);
  static QList<qint64> localWeekdays(const QList<qint64>& storedWeekdays,
                                     const platform::store::DateTime& start);
  // The weekdays to store once `activity` starts at `newStart`: the host's local weekdays, as its
  // present start reads them, turned into the rule of the new start. A new time of day can move
  // the UTC day (09:00 to 07:00 in UTC+8 crosses UTC midnight), so every write of a start writes
  // these with it. Absent when the activity has no weekdays: nothing to write then.
  static models::Opt<QList<qint64>> weekdaysForNewStart(const models::Activity& activity,
                                                        const platform::store::DateTime& newStart);

 private:
  QString requireUid() const;
  QCoro::Task<> call(QString step, QVariantMap payload) const;
  // How many of the member's activities are published, and how many may be.
  QCoro::Task<std::pair<qint64, qint64>> openAndLimit(QString uid);
  QCoro::Task<> notifyCancelled(QStringList receivers, models::Activity activity);
  QCoro::Task<> markWebCopy(QString activityId, models::ActivityState state);

  Dependencies m_dependencies;
};

}  // namespace mrv
