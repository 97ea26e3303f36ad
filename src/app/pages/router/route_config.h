#pragma once

#include <QString>
#include <memory>
#include <vector>

namespace mrv {

class RouteGuard;

// One entry of the router's route list: a route name, the guards that run in order on every
// navigation to it, whether it is the initial route (or initial child), and its child routes.
struct RouteConfig {
  QString name;
  std::vector<std::shared_ptr<const RouteGuard>> guards;
  bool initial = false;
  std::vector<RouteConfig> children;
};

}  // namespace mrv
