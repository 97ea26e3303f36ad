#pragma once

#include <QHash>
#include <QList>
#include <QString>

class QObject;
#include <optional>

#include "platform/store/date_time.h"

namespace mrv::models {
struct Activity;
}

namespace mrv {

class SavedVenues;

// The screen that lists the member's own invitation cards, as the cards and their editors see it:
// the list it shows, which card is expanded, the starts the editors wrote before the live
// documents caught up, and the member's saved venues. The invitations tab is it, found through
// registeredInvitationCardsOwner(); a listings tab hands itself to its cards as their `owner`. A
// card never depends on the page.
class InvitationCardsOwner {
 public:
  virtual ~InvitationCardsOwner() = default;

  // The list as the screen shows it, for a card to start from before its own document answers.
  virtual const QList<models::Activity>& listedActivities() const = 0;
  virtual QString expandedId() const = 0;
  // Collapses the expanded card or expands this one.
  virtual void toggleExpanded(const QString& activityId) = 0;
  virtual void setLastWrittenStartedAt(const std::optional<QString>& activityId,
                                       const std::optional<platform::store::DateTime>& start) = 0;
  virtual const QHash<QString, platform::store::DateTime>& lastWrittenStarts() const = 0;
  virtual SavedVenues* savedVenues() const = 0;
};

// The screen of the service registry; none while the invitations tab is closed.
InvitationCardsOwner* registeredInvitationCardsOwner();

// The screen of the card that `context` (an editor, a sheet) belongs to: its parent card's owner,
// else the registered one.
InvitationCardsOwner* invitationCardsOwnerOf(const QObject* context);

}  // namespace mrv
