// How the room openers reach the rest of the app when it runs for real: the router, the overlay,
// and the guest join form that a signed-out visitor of a venue's room is offered.
#include "app/components/guest/guest_join_form.h"
#include "app/navigation/navigator.h"
#include "app/navigation/routes.h"
#include "app/services/direct_chat_service.h"
#include "app/services/overlay/overlay_service.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"

namespace mrv {

RoomOpenerDependencies RoomOpenerDependencies::fromApp() {
  auto& plugins = PluginRegistry::instance();
  auto auth = plugins.tryGet<platform::auth::Auth>();
  return {
      .store = plugins.tryGet<platform::store::DocumentStore>(),
      .uid = [auth]() -> std::optional<QString> {
        if (auth && auth->currentUser()) return auth->currentUser()->uid;
        return std::nullopt;
      },
      .openRoom =
          [](models::Room room) {
            if (Navigator* navigator = registeredNavigator())
              navigator->push(ChatRoomRoute(std::move(room)));
          },
      .showError =
          [](QString text) {
            OverlayService::instance().showToast(text, OverlayService::ToastKind::Error);
          },
      .callStep = [functions = plugins.tryGet<platform::functions::CallableFunctions>()](
                      QString step, QVariantMap payload) -> QCoro::Task<> {
        if (!functions) throw Error(errc::kUnimplemented, QStringLiteral("no server-side steps"));
        auto calling = functions->call(step, payload);
        co_await std::move(calling);
      },
      .offerVenueGuestJoin = [](QString venueId) { showPresenceGuestJoinDialog(venueId); },
  };
}

}  // namespace mrv
