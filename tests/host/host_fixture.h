#pragma once

#include <gtest/gtest.h>

#include "app/services/launch_hints_service.h"
#include "app/shell/app_shell.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::host {

// Each host a test starts is a new start of the app in the same process: what the app's start-up
// left behind is cleared after it.
class HostTest : public ::testing::Test {
 protected:
  HostTest() { PluginRegistry::instance().clear(); }
  // A cleanup that throws should stop the run.
  ~HostTest() override {  // NOLINT(bugprone-exception-escape)
    if (auto* hints = ServiceRegistry::instance().tryFind<LaunchHintsService>())
      mrv::test::await(hints->awaitPendingStartupLoginIfAny());
    ServiceRegistry::instance().reset();
    AppShell::resetProcessStateForTests();
    PluginRegistry::instance().clear();
  }

  mrv::test::TempWorkspace workspace;
};

}  // namespace mrv::host
