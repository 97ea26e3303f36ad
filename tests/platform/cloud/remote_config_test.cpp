/*
 * Runs RemoteConfig against the workspace's backend file while a separate process changes that
 * file, so a value has to travel from publish through fetchAndActivate before getString shows it.
 * The profile directory, shared by the instances a test makes, carries activated values from one
 * to the next. A second test checks when the local app check repeats a token and when it makes a
 * new one.
 */
#include <QProcess>

#include "backend/config_table.h"
#include "cloud_fixture.h"
#include "platform/appcheck/app_check.h"
#include "platform/config/remote_config.h"

namespace mrv::backend::test {
namespace {

using platform::config::RemoteConfig;

class RemoteConfigTest : public CloudTest {
 protected:
  // Publishes through the developer tool, as a developer would.
  void publish(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral(MAROVINE_BACKEND_TOOL),
               QStringList{QStringLiteral("--backend"), workspace.backendFile(),
                           QStringLiteral("config")} +
                   arguments);
    // The exit code means something only once the process has ended, so the wait of up to 20
    // seconds comes first.
    ASSERT_TRUE(tool.waitForFinished(20000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  }
  // Each call builds a new instance over the same two paths, which is how a test imitates a
  // restart.
  std::unique_ptr<RemoteConfig> config() {
    return std::make_unique<RemoteConfig>(std::make_shared<ConfigTable>(workspace.backendFile()),
                                          workspace.profileDir());
  }
};

TEST_F(RemoteConfigTest, PublishedValuesCountOnceActivatedAndAtTheNextStart) {
  const QString key = QStringLiteral("mrvn_latest_version_android");
  auto first = config();
  EXPECT_EQ(first->getString(key), QString());
  // Nothing is published yet, so the fetch changes no active value and reports false.
  EXPECT_FALSE(run(first->fetchAndActivate()));

  publish({QStringLiteral("set"), key, QStringLiteral("1.2.4_force")});
  EXPECT_EQ(first->getString(key), QString());  // not active before a fetch
  EXPECT_TRUE(run(first->fetchAndActivate()));
  EXPECT_EQ(first->getString(key), QStringLiteral("1.2.4_force"));

  // The next start reads the active values before any fetch.
  EXPECT_EQ(config()->getString(key), QStringLiteral("1.2.4_force"));

  publish({QStringLiteral("unset"), key});
  auto later = config();
  // Removing a key counts as a change too.
  EXPECT_TRUE(run(later->fetchAndActivate()));
  EXPECT_EQ(later->getString(key), QString());
}

TEST_F(RemoteConfigTest, AttestationTokensAreFreshOnlyWhenAskedFor) {
  platform::appcheck::LocalAppCheck check;
  run(check.activate());
  const QString token = run(check.getToken());
  EXPECT_FALSE(token.isEmpty());
  EXPECT_EQ(run(check.getToken()), token);
  EXPECT_NE(run(check.getToken(true)), token);
  EXPECT_NE(run(check.getLimitedUseToken()), run(check.getLimitedUseToken()));
}

}  // namespace
}  // namespace mrv::backend::test
