#pragma once

#include <QStringList>
#include <memory>

#include "host/host_options.h"
#include "platform/config/sign_in_settings.h"

namespace mrv {
class PluginRegistry;
namespace platform {
class CallerIdentity;
class IncomingLinks;
namespace remote {
class RemoteConnection;
}
}  // namespace platform
}  // namespace mrv

namespace mrv::host {

// What the host hands its plug-ins when it registers them.
struct PluginContext {
  HostOptions options;
  std::shared_ptr<platform::IncomingLinks> links;
  // Whom file storage and callable functions act for: the authentication layer's current member.
  std::shared_ptr<platform::CallerIdentity> identity;
  // The outside providers this installation signs in with; a provider not set is not registered
  // (its interface answers "not implemented") and the backend does not accept its tokens.
  platform::SignInSettings signIn;
  // The network server the cloud services reach, when the host joins one (--backend wss://...);
  // none: the embedded backend file.
  std::shared_ptr<platform::remote::RemoteConnection> server;
};

// The plug-in names in registration order. A kind this host has no implementation for yet is
// still registered, with nothing behind it, so its interfaces answer "not implemented".
QStringList pluginOrder();

void registerPlugins(PluginRegistry& registry, const PluginContext& context);

}  // namespace mrv::host
