/*
 * Builds inbox notifications and defines how they are read from the store. The factories for
 * connection requests, acceptances and notices differ in the type they hand to one shared helper,
 * which fills in the rest. They return plain values and write nothing; storing one is a separate
 * step on the collection that notificationsRef gives.
 */
#include "app/models/notification.h"

#include "app/models/record/global_references.h"

namespace mrv::models {
namespace {

// Leaves `reactedAt` unset, which is what marks a request as pending. The initialisers below must
// follow the declaration order of the fields, so the receiver comes before the sender there,
// unlike in the parameters.
Notification createdNow(NotificationType type, const QString& senderUid, const QString& receiverUid,
                        const QString& message) {
  return Notification{.type = type,
                      .receiverUid = receiverUid,
                      .senderUid = senderUid,
                      .message = message,
                      .createdAt = DateTime::now(true),
                      .accepted = false};
}

}  // namespace

const RecordSchema<Notification>& Notification::schema() {
  static const RecordSchema<Notification> schema = [] {
    RecordSchema<Notification> table("Notification",
                                     MRV_FIELD_TABLE(Notification, MRV_NOTIFICATION_FIELDS));
    // Types written by newer clients or by hand read as a plain notice rather than hiding the item.
    table.customize(&Notification::type, [](FieldCodec<NotificationType>& codec) {
      codec.read = readingUnknownAs(NotificationType::notice);
    });
    return table;
  }();
  return schema;
}
MRV_DEFINE_RECORD(Notification)
MRV_DEFINE_RECORD_UPDATE(Notification, MRV_NOTIFICATION_UPDATE)

Notification Notification::connect(const QString& senderUid, const QString& receiverUid,
                                   const QString& message) {
  return createdNow(NotificationType::connect, senderUid, receiverUid, message);
}

// Here the message is second and the receiver last, unlike in connect and notice. All three are
// strings, so the compiler does not catch swapped arguments.
Notification Notification::connectAccepted(const QString& senderUid, const QString& message,
                                           const QString& receiverUid) {
  return createdNow(NotificationType::connectAccepted, senderUid, receiverUid, message);
}

Notification Notification::notice(const QString& senderUid, const QString& receiverUid,
                                  const QString& message) {
  return createdNow(NotificationType::notice, senderUid, receiverUid, message);
}

NotificationCollectionReference notificationsRef() {
  return globalCollection<Notification>();
}

}  // namespace mrv::models
