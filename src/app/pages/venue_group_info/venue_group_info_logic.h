#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "app/models/venue.h"
#include "engine/subscription.h"

namespace mrv {
namespace platform::store {
class DocumentStore;
}

// The venue group chat info page's controller: the venue, the room's members (each read once),
// the web guests not yet linked to an account, the photos shared in the room, and leaving. Only the
// room's members and the venue's owner may read the messages and the guests: for anyone else the
// backend refuses them, and the page says so instead of showing them.
class VenueGroupInfoLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by VenueGroupInfoPage")
  Q_PROPERTY(QString status READ status NOTIFY changed)
  // Why the venue could not be read, while the status is "error".
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(QString venueName READ venueName NOTIFY changed)
  Q_PROPERTY(QString logoUrl READ logoUrl NOTIFY changed)
  Q_PROPERTY(QString roomId READ roomId CONSTANT)
  Q_PROPERTY(int memberCount READ memberCount NOTIFY membersChanged)
  Q_PROPERTY(QVariantList members READ members NOTIFY membersChanged)
  Q_PROPERTY(QVariantList pendingGuests READ pendingGuests NOTIFY guestsChanged)
  Q_PROPERTY(QStringList mediaUrls READ mediaUrls NOTIFY mediaChanged)
  Q_PROPERTY(bool refused READ refused NOTIFY mediaChanged)
  Q_PROPERTY(bool leaving READ leaving NOTIFY leavingChanged)

 public:
  static constexpr int kMediaMessages = 120;

  struct Dependencies {
    std::shared_ptr<platform::store::DocumentStore> store;
    std::function<std::optional<QString>()> signedInUid;
    // Takes the signed-in member out of the venue's room: the server decides who the members are,
    // so the page never writes the room itself. Fails as the server step does.
    std::function<QCoro::Task<>(QString venueId)> leaveRoom;
  };

  VenueGroupInfoLogic(QString presenceId, QString roomId, Dependencies dependencies,
                      QObject* parent = nullptr);
  ~VenueGroupInfoLogic() override;

  // "loading", "ready", "notFound", "invalid" or "error".
  QString status() const { return m_status; }
  QString errorText() const { return m_errorText; }
  QString venueName() const { return m_venue.displayName; }
  QString logoUrl() const { return m_venue.displayLogoUrl(); }
  QString roomId() const { return m_roomId; }
  int memberCount() const { return static_cast<int>(m_memberUids.size()); }
  QVariantList members() const;
  QVariantList pendingGuests() const { return m_guests; }
  QStringList mediaUrls() const { return m_media; }
  bool refused() const { return m_refused; }
  bool leaving() const { return m_leaving; }

  // Takes the signed-in member out of the room under the loading overlay. On success this page
  // closes, and the room beneath it too (the member is no longer in it); a failure is said in a
  // toast and the page stays.
  QCoro::Task<> leave();
  // Asks first (cancel, or a dismissed dialog, leaves nothing), then leaves.
  QCoro::Task<> confirmAndLeave();
  Q_INVOKABLE void requestLeave();
  // A member's profile, once the member has been read; an unknown member opens nothing.
  Q_INVOKABLE void openMember(const QString& uid);
  // The photo viewer over the room's photos, from the one at `index`.
  Q_INVOKABLE void openMedia(int index);

 signals:
  void changed();
  void membersChanged();
  void guestsChanged();
  void mediaChanged();
  void leavingChanged();
  // Only when no router is there to close the pages (the view closes itself then).
  void closeRequested();

 private:
  void watchMembers(const QStringList& uids);
  QCoro::Task<> readMember(QString uid);

  QString m_presenceId;
  QString m_roomId;
  Dependencies m_deps;
  QString m_status = QStringLiteral("loading");
  QString m_errorText;
  models::Venue m_venue;
  QStringList m_memberUids;
  QHash<QString, QVariantMap> m_memberRows;
  QVariantList m_guests;
  QStringList m_media;
  bool m_refused = false;
  bool m_leaving = false;
  Subscription m_venueWatch;
  Subscription m_roomWatch;
  Subscription m_guestWatch;
  Subscription m_mediaWatch;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
