#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace mrv::models {
struct Activity;
}

namespace mrv {

// What every guest submit gives back: the stored photo's URL, the new guest record's id and its
// link secret. The secret is shown once: the backend keeps only its hash, and the client keeps it
// in the secure key store (the guest sign-up prefill) for the carry-over after sign-up.
struct WebGuestShareRsvpResult {
  QString photoUrl;
  QString documentId;
  QString linkSecret;
};

// A signed-out visitor's three answers to a share link. The client writes nothing itself: the
// backend's guest step checks the target (an activity must be open to strangers), re-encodes the
// photo, writes it once with the record and limits how often it may be asked. Refusals fail with
// mrv::Error whose message is the fixed text the forms show; a refusal the client can see
// coming is made before anything is sent.
class GuestJoinService {
 public:
  static QCoro::Task<WebGuestShareRsvpResult> submitWebGuestShareRsvp(models::Activity activity,
                                                                      QString guestName,
                                                                      QByteArray photo);
  static QCoro::Task<WebGuestShareRsvpResult> submitPresenceWebGuestJoin(QString guestName,
                                                                         QByteArray photo,
                                                                         QString presenceId);
  static QCoro::Task<WebGuestShareRsvpResult> submitProfileWebGuestFriendIntent(QString guestName,
                                                                                QByteArray photo,
                                                                                QString targetUid);
};

}  // namespace mrv
