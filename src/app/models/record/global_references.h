#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/models/record/typed_layer.h"

namespace mrv::models {

// The document store that the global references (`personsRef()`, ...) use: the one the host
// registered with the plug-in registry. Throws "not implemented" when there is none.
std::shared_ptr<store::DocumentStore> globalDocumentStore();

// Drops every global reference, so that the next use makes it anew from the store registered
// then. Tests call it after registering a store on a temporary backend file, and before that
// file goes away.
void resetGlobalReferences();

namespace detail {
// Called by resetGlobalReferences(); each global reference adds its own at its first use.
void onGlobalReferencesReset(std::function<void()> drop);
}  // namespace detail

// The global collection reference of a record: made at its first use (and after a reset) and
// kept for the run.
template <class R>
TypedCollectionReference<R> globalCollection() {
  static std::optional<TypedCollectionReference<R>> cached;
  static const bool registered = [] {
    detail::onGlobalReferencesReset([] { cached.reset(); });
    return true;
  }();
  Q_UNUSED(registered);
  if (!cached) cached.emplace(*globalDocumentStore());
  return *cached;
}

}  // namespace mrv::models
