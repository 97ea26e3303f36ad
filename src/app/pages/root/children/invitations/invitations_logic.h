#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/components/invitation_card/invitation_cards_owner.h"
#include "app/models/person.h"
#include "app/services/background_tasks.h"
#include "engine/clock.h"
#include "engine/service_registry.h"
#include "engine/subscription.h"
#include "invitations_list_scroll.h"

class QAbstractItemModel;

namespace mrv::models {
struct Activity;
}

namespace mrv {
namespace platform {
class Preferences;
}

class FollowedStoresService;
class InvitationListModel;
class InvitationService;
class SavedVenues;

// The invitations tab's controller: the member's own invitations (listings left out) as a live
// list, the open-invitation limit, creating an invitation, the weekly republishing loop while the
// tab lives, and which card is expanded or plays the new-invitation highlight. The tab's page
// makes it and registers it (InvitationsRegistration); other screens find it in the registry, and
// the cards it lists reach it as their InvitationCardsOwner.
class InvitationsLogic : public QObject, public Service, public InvitationCardsOwner {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by InvitationsRegistration")
  Q_PROPERTY(QAbstractItemModel* invitations READ invitations CONSTANT)
  Q_PROPERTY(int status READ status NOTIFY statusChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
  Q_PROPERTY(int maxOpenInvitations READ maxOpenInvitations NOTIFY maxOpenInvitationsChanged)
  Q_PROPERTY(int openInvitationCount READ openInvitationCount NOTIFY openInvitationCountChanged)
  Q_PROPERTY(QString expandedId READ expandedId NOTIFY expandedIdChanged)
  Q_PROPERTY(QString breathTargetId READ breathTargetId NOTIFY breathTargetIdChanged)
  Q_PROPERTY(bool createButtonShown READ createButtonShown NOTIFY createButtonShownChanged)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(QStringList selectedIcons READ selectedIcons WRITE setSelectedIcons NOTIFY
                 selectedIconsChanged)
  // The member's saved venues and the active ones a new invitation takes.
  Q_PROPERTY(mrv::SavedVenues* savedVenues READ savedVenues CONSTANT)
  // The list's own scrolling: the view hands it the list and its cards.
  Q_PROPERTY(mrv::InvitationsListScroll* listScroll READ listScroll CONSTANT)
  Q_MOC_INCLUDE("app/components/invitation_card/saved_venues.h")

 public:
  enum Status { Loading, Ready, Failed };
  Q_ENUM(Status)

  // Until the purchases have been read, the limit every member has.
  static constexpr int kStartingMaxOpenInvitations = 10;
  static constexpr Millis kRepublishInterval{60'000};
  static constexpr Millis kCreateButtonReturn{2'000};

  struct Dependencies {
    // The signed-in member; none when signed out or not loaded yet. Default: the member service.
    std::function<std::optional<models::Person>()> member;
    // Null: the registered one.
    InvitationService* invitations = nullptr;
    // Null: the app's preferences.
    std::shared_ptr<platform::Preferences> prefs;
    // Null: the registered one (registered when none is).
    FollowedStoresService* followed = nullptr;
  };

  explicit InvitationsLogic(QObject* parent = nullptr);
  explicit InvitationsLogic(Dependencies dependencies, QObject* parent = nullptr);
  ~InvitationsLogic() override;

  QAbstractItemModel* invitations() const;
  int status() const { return m_status; }
  QString errorText() const { return m_errorText; }
  int maxOpenInvitations() const { return m_maxOpenInvitations; }
  int openInvitationCount() const { return m_openInvitationCount; }
  QString expandedId() const override { return m_expandedId; }
  QString breathTargetId() const { return m_breathTargetId; }
  bool createButtonShown() const { return m_createButtonShown; }
  QString name() const { return m_name; }
  void setName(const QString& name);
  QStringList selectedIcons() const { return m_selectedIcons; }
  void setSelectedIcons(const QStringList& icons);

  // A republishing run now and then every minute; the timer is restarted, never doubled.
  Q_INVOKABLE void onPageEnter();
  QCoro::Task<> getMaxInvitationNumbers();
  // From the create sheet: a new incomplete invitation of the sheet's name, icons and venues; the
  // sheet closes, then the new card opens expanded and highlighted. True when it was created; a
  // failure is told in a toast.
  QCoro::Task<bool> createInvitation();
  SavedVenues* savedVenues() const override { return m_savedVenues; }
  // The venues the create sheet chose for the next invitation: they become the active ones.
  void setActiveVenueIds(const QStringList& ids);
  const QList<models::Activity>& listedActivities() const override;
  Q_INVOKABLE void requestCreateInvitation();
  // The create button: opens the create sheet below the limit, else says why not. True when the
  // sheet may open.
  Q_INVOKABLE bool openCreateInvitationFlow();
  // A card's tap: collapses the expanded card or expands this one.
  Q_INVOKABLE void toggleExpanded(const QString& activityId) override;
  Q_INVOKABLE void consumeJustCreatedInvitationBreath(const QString& activityId);
  // The list scrolled: the member scrolling towards its start shows the create button at once,
  // towards its end hides it until two seconds later; the app's own scrolling hides it until the
  // member scrolls towards the start.
  void onListScrolled(InvitationsListScroll::Direction direction);
  InvitationsListScroll* listScroll() const { return m_listScroll; }
  Q_INVOKABLE void clearDescribeIconSelected();
  void setLastWrittenStartedAt(const std::optional<QString>& activityId,
                               const std::optional<platform::store::DateTime>& start) override;
  const QHash<QString, platform::store::DateTime>& lastWrittenStarts() const override {
    return m_lastWrittenStarts;
  }

  // Completes when the republishing runs and the limit's reading this controller started are done.
  QCoro::Task<> settled() { return m_background.settled(); }

  // What a new result of the member's activities changes besides the list: the pending new
  // invitation finds its card, and a weekly activity that came back gets its notice.
  void onActivitiesSnapshotUpdated(const QList<models::Activity>& activities);
  // The names of weekly activities a republishing run left in place; each told once.
  void handleRepublishResult(const QStringList& conflicting);
  // The weekly activities ({id, name}) a run could not publish again for the open-invitation
  // limit; each told once, with the member's limit.
  void handleRepublishRefusals(const QList<std::pair<QString, QString>>& refused);

 signals:
  void statusChanged();
  void maxOpenInvitationsChanged();
  void openInvitationCountChanged();
  void expandedIdChanged();
  void breathTargetIdChanged();
  void createButtonShownChanged();
  void nameChanged();
  void selectedIconsChanged();
  // The view opens the create sheet.
  void createSheetRequested();

 protected:
  void onInit() override;
  void onReady() override;
  void onClose() override;

 private:
  InvitationService& service() const;
  std::optional<models::Person> member() const;
  QCoro::Task<> startupSignIn() const;
  void listen();
  void onSnapshot(const QList<models::Activity>& listed);
  void republish();
  void setExpandedId(const QString& id);
  void setBreathTargetId(const QString& id);
  void setCreateButtonShown(bool shown);

  Dependencies m_dependencies;
  BackgroundTasks m_background;
  InvitationListModel* m_model;
  InvitationsListScroll* m_listScroll;
  SavedVenues* m_savedVenues;
  Subscription m_live;
  Timer m_republishTimer;
  Timer m_createButtonTimer;
  int m_status = Loading;
  QString m_errorText;
  int m_maxOpenInvitations = kStartingMaxOpenInvitations;
  int m_openInvitationCount = 0;
  QString m_expandedId;
  QString m_breathTargetId;
  std::optional<QString> m_pendingJustCreatedId;
  int m_createSheetLayer = -1;
  bool m_createButtonShown = true;
  QString m_name;
  QStringList m_selectedIcons;
  QHash<QString, platform::store::DateTime> m_lastWrittenStarts;
  QSet<QString> m_previousExpiredWeeklyIds;
  QSet<QString> m_toastedConflictNames;
  QSet<QString> m_toastedRefusedIds;
};

}  // namespace mrv
