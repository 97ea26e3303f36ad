/*
 * Calls the register function of each group of steps on one host, handing each group what it needs
 * besides the host. Settings are read from the environment here, once per call, and passed on by
 * value, while the backend file and the accounts go to the groups that take them.
 */
#include "backend/steps/all_steps.h"

#include "backend/function_host.h"
#include "backend/steps/account_steps.h"
#include "backend/steps/assistant_steps.h"
#include "backend/steps/bot_binding_steps.h"
#include "backend/steps/chat_steps.h"
#include "backend/steps/connection_steps.h"
#include "backend/steps/explore_steps.h"
#include "backend/steps/face_steps.h"
#include "backend/steps/guest_steps.h"
#include "backend/steps/locale_pack_steps.h"
#include "backend/steps/participation_steps.h"
#include "backend/steps/people_steps.h"
#include "backend/steps/places_steps.h"
#include "backend/steps/presence_chat_steps.h"
#include "backend/steps/reward_steps.h"
#include "backend/steps/share_link_steps.h"
#include "backend/steps/social_steps.h"
#include "backend/steps/telegram_steps.h"
#include "backend/steps/transcription_steps.h"
#include "backend/steps/venue_steps.h"
#include "backend/steps/verified_friend_points_steps.h"

namespace mrv::backend {

// A new group of steps has to be added to this list to be served through it.
void registerAllSteps(FunctionHost& host, const QString& file,
                      const std::shared_ptr<EmbeddedAuth>& accounts) {
  registerParticipationSteps(host);
  registerPresenceChatSteps(host);
  registerSocialSteps(host);
  registerAccountSteps(host);
  registerShareLinkSteps(host);
  registerChatSteps(host);
  registerExploreSteps(host);
  registerPeopleSteps(host);
  registerConnectionSteps(host);
  registerVenueSteps(host);
  registerVerifiedFriendPointsSteps(host);
  // The settings are taken at registration, so a variable changed afterwards is not seen through
  // this call.
  registerPlacesSteps(host, PlacesSettings::fromEnvironment());
  registerGuestSteps(host, file);
  registerFaceSteps(host, file, FaceCompareSettings::fromEnvironment());
  registerRewardSteps(host);
  registerBotBindingSteps(host);
  registerAssistantSteps(host, AssistantSettings::fromEnvironment());
  registerLocalePackSteps(host, TranslatorSettings::fromEnvironment());
  // The one group that is also given the accounts, as a shared pointer.
  registerTelegramSteps(host, TelegramSettings::fromEnvironment(), accounts);
  registerTranscriptionSteps(host, file, SpeechSettings::fromEnvironment());
}

}  // namespace mrv::backend
