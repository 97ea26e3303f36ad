/*
 * Forwards a named step and its payload to the registered callable functions and returns the
 * reply.
 */
#include "place_steps.h"

#include "engine/async.h"
#include "engine/plugin_registry.h"
#include "platform/functions/callable_functions.h"

namespace mrv {

QCoro::Task<QVariant> callPlaceStep(QString name, QVariantMap payload) {
  auto functions = PluginRegistry::instance().tryGet<platform::functions::CallableFunctions>();
  // Thrown inside the coroutine, so it reaches whoever awaits the task.
  if (!functions) throw Error(errc::kUnavailable, QStringLiteral("no places service"));
  auto calling = functions->call(name, payload);
  co_return co_await std::move(calling);
}

}  // namespace mrv
