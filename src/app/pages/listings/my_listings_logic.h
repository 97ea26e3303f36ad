#pragma once

#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <functional>
#include <optional>

#include "app/components/invitation_card/invitation_cards_owner.h"
#include "app/models/listing_kind.h"
#include "app/models/person.h"
#include "engine/subscription.h"

class QAbstractItemModel;

namespace mrv {

class InvitationListModel;
class InvitationService;

// The Mine tab of a listing kind: the member's own listings of that kind as a live list of editor
// cards (one expanded at most), and the create dialog's form, which lives as long as the tab so
// that a cancelled dialog keeps what was typed. The tab hands itself to its cards as their owner.
class MyListingsLogic : public QObject, public QQmlParserStatus, public InvitationCardsOwner {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // "stay" or "flea"; set once, before the tab starts.
  Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY statusChanged)
  Q_PROPERTY(int status READ status NOTIFY statusChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
  Q_PROPERTY(QAbstractItemModel* listings READ listings CONSTANT)
  Q_PROPERTY(QString expandedId READ expandedId NOTIFY expandedIdChanged)
  Q_PROPERTY(bool isStay READ isStay NOTIFY kindChanged)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY kindChanged)
  Q_PROPERTY(QString nameLabel READ nameLabel NOTIFY kindChanged)
  // Longest name and description, in characters as a reader counts them.
  Q_PROPERTY(int nameMaxLength READ nameMaxLength CONSTANT)
  Q_PROPERTY(int descriptionMaxLength READ descriptionMaxLength CONSTANT)
  // The create dialog's form.
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY formChanged)
  Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY formChanged)
  // Value names of StaySpace and StayHostStatus.
  Q_PROPERTY(QString space READ space WRITE setSpace NOTIFY formChanged)
  Q_PROPERTY(QString hostStatus READ hostStatus WRITE setHostStatus NOTIFY formChanged)
  Q_PROPERTY(int guests READ guests WRITE setGuests NOTIFY formChanged)

 public:
  enum Status { Loading, Ready, Failed };
  Q_ENUM(Status)

  static constexpr int kMaxNameLength = 20;
  static constexpr int kMaxDescriptionLength = 500;

  struct Dependencies {
    // The signed-in account's uid; none when signed out. Default: the invitation service's.
    std::function<std::optional<QString>()> signedInUid;
    // The member record; none while it is not loaded. Default: the member service's.
    std::function<std::optional<models::Person>()> member;
    // Null: the registered one.
    InvitationService* invitations = nullptr;
  };

  explicit MyListingsLogic(QObject* parent = nullptr);
  explicit MyListingsLogic(Dependencies dependencies, QObject* parent = nullptr);
  ~MyListingsLogic() override;

  QString kind() const;
  void setKind(const QString& kind);
  models::ListingKind listingKind() const { return m_kind; }
  bool signedIn() const { return m_uid.has_value(); }
  int status() const { return m_status; }
  QString errorText() const { return m_errorText; }
  QAbstractItemModel* listings() const;
  QString expandedId() const override { return m_expandedId; }
  bool isStay() const { return m_kind == models::ListingKind::stay; }
  QString emptyText() const { return models::emptyMine(m_kind); }
  QString nameLabel() const { return models::nameLabel(m_kind); }
  static int nameMaxLength() { return kMaxNameLength; }
  static int descriptionMaxLength() { return kMaxDescriptionLength; }

  QString name() const { return m_name; }
  void setName(const QString& name);
  QString description() const { return m_description; }
  void setDescription(const QString& description);
  QString space() const;
  void setSpace(const QString& space);
  QString hostStatus() const;
  void setHostStatus(const QString& status);
  int guests() const { return m_guests; }
  // Also the guest stepper's callback.
  Q_INVOKABLE void setGuests(int guests);

  // Starts the live list (the view does it once the tab is made).
  void start();
  Q_INVOKABLE void openCreateDialog();
  Q_INVOKABLE void requestCreate();
  // A new listing of the tab's kind from the form. True when it was added; a refusal or failure
  // is told in a toast and the form keeps its values.
  QCoro::Task<bool> create();

  // ---- InvitationCardsOwner ----
  const QList<models::Activity>& listedActivities() const override;
  Q_INVOKABLE void toggleExpanded(const QString& activityId) override;
  void setLastWrittenStartedAt(const std::optional<QString>& activityId,
                               const std::optional<platform::store::DateTime>& start) override;
  const QHash<QString, platform::store::DateTime>& lastWrittenStarts() const override {
    return m_lastWrittenStarts;
  }
  // The member's saved venues are the invitations tab's; none while it is closed.
  SavedVenues* savedVenues() const override;

  void classBegin() override {}
  void componentComplete() override { start(); }

 signals:
  void kindChanged();
  void statusChanged();
  void expandedIdChanged();
  void formChanged();
  // A listing was created: the open create dialog closes.
  void created(const QString& activityId);

 private:
  std::optional<QString> signedInUid() const;
  std::optional<models::Person> member() const;
  InvitationService& service() const;
  void onSnapshot(const QList<models::Activity>& listed);
  void setExpandedId(const QString& id);
  void resetForm();

  Dependencies m_dependencies;
  models::ListingKind m_kind = models::ListingKind::stay;
  InvitationListModel* m_model;
  Subscription m_live;
  bool m_started = false;
  std::optional<QString> m_uid;
  int m_status = Loading;
  QString m_errorText;
  QString m_expandedId;
  QHash<QString, platform::store::DateTime> m_lastWrittenStarts;
  QString m_name;
  QString m_description;
  models::StayDetails m_details;
  int m_guests = models::StayDetails::kMinGuests;
};

}  // namespace mrv
