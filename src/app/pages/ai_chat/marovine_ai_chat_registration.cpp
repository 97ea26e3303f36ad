#include "app/pages/ai_chat/marovine_ai_chat_registration.h"

#include <QJSEngine>

#include "app/services/marovine_ai_service.h"
#include "engine/async.h"
#include "engine/service_registry.h"

namespace mrv {

std::pair<QObject*, bool> MarovineAIChatRegistration::registerLogic() {
  ServiceRegistry& registry = ServiceRegistry::instance();
  MarovineAIService* service = registry.tryFind<MarovineAIService>();
  if (!service) service = &registry.put(std::make_shared<MarovineAIService>());
  // Asked at every opening: an assistant set up or taken away meanwhile shows at once.
  spawn(service->checkAvailable(), QStringLiteral("MarovineAIService.checkAvailable"));
  QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
  return {service, false};
}

}  // namespace mrv
