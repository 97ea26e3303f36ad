#pragma once

#include <QString>
#include <functional>

#include "engine/subscription.h"

namespace mrv::platform {

// The link to a backend the app reaches over a network: whether it is up, so the member can see
// why changes are not arriving. The embedded backend file has no link and registers none.
class BackendLink {
 public:
  static constexpr const char* kInterfaceId = "marovine.backend_link";

  enum class State { Online, Connecting, Offline };

  virtual ~BackendLink() = default;
  virtual State linkState() const = 0;
  // Why the link cannot be made however long it waits (the server's certificate is refused);
  // empty while it only waits for a server that is down.
  virtual QString refusal() const { return {}; }
  // Called on the link's thread at every change of its state.
  [[nodiscard]] virtual Subscription watchLinkState(std::function<void(State)> onChange) = 0;
};

}  // namespace mrv::platform
