/*
 * Checks that a registry hands back the object a plug-in provided for an interface and remembers
 * which plug-in provided it. The tests announce a plug-in with registrar, which records its name
 * even if nothing follows, and may call provide on the result. Each test builds its own registry,
 * so nothing carries over.
 */
#include "engine/plugin_registry.h"

#include <gtest/gtest.h>

namespace mrv {
namespace {

struct Greeter {
  static constexpr const char* kInterfaceId = "test.greeter";
  QString name;
};
struct Counter {
  static constexpr const char* kInterfaceId = "test.counter";
};

TEST(PluginRegistryTest, MissingInterfaceFailsAsNotImplemented) {
  PluginRegistry registry;
  registry.registrar(QStringLiteral("camera"));  // a plug-in kind with nothing behind it
  try {
    // A missing interface throws instead of giving a null pointer, so FAIL is reached only when
    // the lookup wrongly succeeds.
    registry.get<Counter>();
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), QStringLiteral("not implemented"));
    EXPECT_EQ(e.code(), QStringLiteral("unimplemented"));
  }
  EXPECT_FALSE(registry.has<Counter>());
}

TEST(PluginRegistryTest, ProvidedInterfacesAreFoundAndOrderIsKept) {
  PluginRegistry registry;
  auto greeter = std::make_shared<Greeter>(Greeter{QStringLiteral("first")});
  registry.registrar(QStringLiteral("links"));
  registry.registrar(QStringLiteral("greetings")).provide(greeter);
  registry.registrar(QStringLiteral("storage"));

  // Comparing the shared pointers demands the same object, not an equal copy.
  EXPECT_EQ(registry.get<Greeter>(), greeter);
  EXPECT_EQ(registry.providerOf<Greeter>(), QStringLiteral("greetings"));
  EXPECT_EQ(registry.pluginNames(),
            (QStringList{QStringLiteral("links"), QStringLiteral("greetings"),
                         QStringLiteral("storage")}));

  // A later plug-in for the same interface takes over.
  auto other = std::make_shared<Greeter>(Greeter{QStringLiteral("second")});
  registry.registrar(QStringLiteral("better_greetings")).provide(other);
  EXPECT_EQ(registry.get<Greeter>()->name, QStringLiteral("second"));
}

}  // namespace
}  // namespace mrv
