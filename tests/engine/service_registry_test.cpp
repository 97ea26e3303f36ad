/*
 * Checks the life cycle of the objects held by a registry: creation, lookup by type and tag,
 * removal and reset. Services append each hook call to a log shared by the fixture, so one list
 * comparison proves both which hooks ran and in what order. Init runs inside put or at the first
 * lookup of a lazy entry, while ready waits for a frame callback. The fixture replaces real frames
 * with a queue, so a test decides when ready may run by calling drawFrame.
 */
#include "engine/service_registry.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <functional>

namespace mrv {
namespace {

// Records every hook into a shared log, so tests can check the order across services.
class LoggingService : public Service {
 public:
  // The log is held by reference, so it must outlive every service that writes to it.
  LoggingService(QString name, QStringList& log) : m_name(std::move(name)), m_log(log) {}
  const QString& name() const { return m_name; }

 protected:
  void onInit() override { m_log.append(m_name + QStringLiteral(".init")); }
  void onReady() override { m_log.append(m_name + QStringLiteral(".ready")); }
  void onClose() override { m_log.append(m_name + QStringLiteral(".close")); }

 private:
  QString m_name;
  QStringList& m_log;
};
// A second type with the same behaviour, so that two logging services can be registered without
// tags.
class OtherService : public LoggingService {
  using LoggingService::LoggingService;
};
struct PlainValue {
  int n = 0;
};

class ServiceRegistryTest : public ::testing::Test {
 protected:
  ServiceRegistryTest() {
    // Callbacks are only stored here. Without a drawFrame call, no ready hook appears in the log.
    registry.setFrameScheduler(
        [this](std::function<void()> callback) { pendingFrame.push_back(std::move(callback)); });
  }
  void drawFrame() {
    // The queue is emptied before any callback runs, so a callback that schedules another neither
    // disturbs this loop nor runs in the same frame.
    auto callbacks = std::exchange(pendingFrame, {});
    for (auto& callback : callbacks) callback();
  }

  // Members are destroyed in reverse order, so the registry goes first, while the log and the
  // queue its services and scheduler refer to still exist.
  QStringList log;
  std::vector<std::function<void()>> pendingFrame;
  ServiceRegistry registry;
};

TEST_F(ServiceRegistryTest, InitRunsAtPutAndReadyAfterTheNextFrame) {
  registry.put(std::make_unique<LoggingService>(QStringLiteral("a"), log));
  registry.put(std::make_unique<OtherService>(QStringLiteral("b"), log));
  EXPECT_EQ(log, (QStringList{QStringLiteral("a.init"), QStringLiteral("b.init")}));

  drawFrame();
  EXPECT_EQ(log, (QStringList{QStringLiteral("a.init"), QStringLiteral("b.init"),
                              QStringLiteral("a.ready"), QStringLiteral("b.ready")}));
}

TEST_F(ServiceRegistryTest, LazyEntryIsMadeAtFirstLookupOnly) {
  int made = 0;
  // The factory captures locals by reference, so it must not run after this test body ends.
  registry.lazyPut<LoggingService>([&] {
    ++made;
    return std::make_unique<LoggingService>(QStringLiteral("lazy"), log);
  });
  EXPECT_TRUE(registry.isRegistered<LoggingService>());
  EXPECT_EQ(made, 0);
  EXPECT_TRUE(log.isEmpty());

  LoggingService& first = registry.find<LoggingService>();
  LoggingService& second = registry.find<LoggingService>();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(log, QStringList{QStringLiteral("lazy.init")});
  drawFrame();
  EXPECT_EQ(log.last(), QStringLiteral("lazy.ready"));
}

TEST_F(ServiceRegistryTest, TagsKeepSeparateEntriesOfOneType) {
  registry.put(std::make_unique<LoggingService>(QStringLiteral("untagged"), log));
  registry.put(std::make_unique<LoggingService>(QStringLiteral("tagged"), log),
               {.tag = QStringLiteral("room-1")});
  EXPECT_EQ(registry.find<LoggingService>().name(), QStringLiteral("untagged"));
  EXPECT_EQ(registry.find<LoggingService>(QStringLiteral("room-1")).name(),
            QStringLiteral("tagged"));
  EXPECT_FALSE(registry.isRegistered<LoggingService>(QStringLiteral("room-2")));
}

TEST_F(ServiceRegistryTest, PuttingARegisteredTypeKeepsTheFirstInstance) {
  registry.put(std::make_unique<LoggingService>(QStringLiteral("first"), log));
  // The call returns the instance already held, not the one passed in. The log below shows that
  // the second service never had its init hook run.
  LoggingService& kept =
      registry.put(std::make_unique<LoggingService>(QStringLiteral("second"), log));
  EXPECT_EQ(kept.name(), QStringLiteral("first"));
  EXPECT_EQ(log, QStringList{QStringLiteral("first.init")});
}

TEST_F(ServiceRegistryTest, RemovalClosesAndPermanentEntriesNeedForce) {
  registry.put(std::make_unique<LoggingService>(QStringLiteral("page"), log));
  registry.put(std::make_unique<OtherService>(QStringLiteral("router"), log), {.permanent = true});

  EXPECT_TRUE(registry.remove<LoggingService>());
  EXPECT_FALSE(registry.isRegistered<LoggingService>());
  EXPECT_FALSE(registry.remove<OtherService>());
  EXPECT_TRUE(registry.isRegistered<OtherService>());
  // The empty first argument selects the untagged entry, and force overrides the permanent mark
  // that made the previous attempt return false.
  EXPECT_TRUE(registry.remove<OtherService>({}, /*force=*/true));

  // Removed before the frame: their ready hooks never run.
  drawFrame();
  EXPECT_EQ(log, (QStringList{QStringLiteral("page.init"), QStringLiteral("router.init"),
                              QStringLiteral("page.close"), QStringLiteral("router.close")}));
}

TEST_F(ServiceRegistryTest, MissingTypeFailsWithItsName) {
  try {
    registry.find<OtherService>();
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), QStringLiteral("not-found"));
    EXPECT_TRUE(e.message().contains(QStringLiteral("OtherService"))) << e.message().toStdString();
  }
  EXPECT_EQ(registry.tryFind<OtherService>(), nullptr);
}

TEST_F(ServiceRegistryTest, PlainValuesNeedNoHooks) {
  auto shared = std::make_shared<PlainValue>(PlainValue{7});
  registry.put(shared, {.permanent = true});
  EXPECT_EQ(&registry.find<PlainValue>(), shared.get());
  // A reset also drops permanent entries, without needing force.
  registry.reset();
  EXPECT_FALSE(registry.isRegistered<PlainValue>());
}

TEST_F(ServiceRegistryTest, ResetClosesInReverseOrder) {
  registry.put(std::make_unique<LoggingService>(QStringLiteral("a"), log));
  registry.put(std::make_unique<OtherService>(QStringLiteral("b"), log), {.permanent = true});
  // Clearing drops the two init entries, so only what reset causes is compared.
  log.clear();
  registry.reset();
  EXPECT_EQ(log, (QStringList{QStringLiteral("b.close"), QStringLiteral("a.close")}));
}

}  // namespace
}  // namespace mrv
