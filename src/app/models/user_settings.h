#pragma once

#include "app/models/record/schema.h"

namespace mrv::models {

// The member's notification and chat switches, kept as the map under "settings" in the member's
// document. Keys are the field names themselves, one spelled "receiveSMSNotifications". A
// default-built value is the settings of a member who never changed any.
#define MRV_USER_SETTINGS_FIELDS(X)                                       \
  X(bool, showMessageNotifications, Required, true)                       \
  X(bool, receiveSmsNotifications, Required, false)                       \
  X(bool, receiveMarovinePromotions, Required, true)                      \
  X(bool, receiveImportantCommunication, Required, true)                  \
  X(bool, pressEnterToSendMessage, Required, false)                       \
  X(bool, enableSounds, Required, true)                                   \
  X(bool, enableVibrations, Required, true)                               \
  X(bool, showInvitationNotification, Required, true)                     \
  X(bool, requestToJoinReceived, Required, true)                          \
  X(bool, requestToJoinAccepted, Required, true)                          \
  X(bool, newActivitiesPostedByOthers, Required, true)                    \
  X(bool, changesInJoinedActivities, Required, true)                      \
  X(bool, activitiesCancelledOrBeingOusted, Required, true)               \
  X(QString, upcomingActivitiesReminders, Required, QStringLiteral("10")) \
  X(bool, requestToConnectAcceptedOrRejected, Required, true)             \
  X(bool, allMessages, Required, true)                                    \
  X(bool, hideLastActive, Defaulted, false)

struct UserSettings {
  MRV_RECORD(UserSettings, MRV_USER_SETTINGS_FIELDS)
  MRV_RECORD_COPY(UserSettings, MRV_USER_SETTINGS_FIELDS)
  MRV_RECORD_VALUE_EQUALITY(UserSettings)
};

}  // namespace mrv::models
