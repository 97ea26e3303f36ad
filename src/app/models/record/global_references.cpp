/*
 * Fetches the document store from the plug-in registry and holds the callbacks that clear cached
 * global references.
 */
#include "app/models/record/global_references.h"

#include <QList>

#include "engine/plugin_registry.h"

namespace mrv::models {
namespace {
QList<std::function<void()>>& droppers() {
  static QList<std::function<void()>> list;
  return list;
}
}  // namespace

std::shared_ptr<store::DocumentStore> globalDocumentStore() {
  return PluginRegistry::instance().get<store::DocumentStore>();
}

void resetGlobalReferences() {
  // The callbacks stay in the list after running, because each globalCollection adds its own only
  // once per run.
  for (const auto& drop : droppers()) drop();
}

namespace detail {
void onGlobalReferencesReset(std::function<void()> drop) {
  droppers().append(std::move(drop));
}
}  // namespace detail

}  // namespace mrv::models
