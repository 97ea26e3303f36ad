#pragma once

#include <QString>
#include <memory>

namespace mrv::backend {

class EmbeddedAuth;
class FunctionHost;

// Registers every server-side step of the backend on `host`, for the backend file `file`: the one
// list that the app's embedded functions and the network server both serve.
void registerAllSteps(FunctionHost& host, const QString& file,
                      const std::shared_ptr<EmbeddedAuth>& accounts);

}  // namespace mrv::backend
