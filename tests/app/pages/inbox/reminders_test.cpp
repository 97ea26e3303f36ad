/*
 * Checks the two things the chat tab does when it starts: setting reminders for Bob's coming
 * activities and comparing the running version with the published one. For reminders, a test
 * writes activities, runs the tab's `getMyActivities`, and moves the fake clock to see what is
 * shown; the pending ones live in a preferences file, so removing and registering the service
 * again plays an app restart. For versions, a configurable backend supplies the published value,
 * and the forced case is timed on the same clock.
 */
#include <QDir>

#include "app/i18n/translator.h"
#include "app/pages/root/children/chats/chat_logic.h"
#include "app/services/notifications/scheduled_notifications.h"
#include "notifications_fixture.h"
#include "platform/config/remote_config.h"

namespace mrv::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Bob's chat tab starting, with the app's notifications to come kept in his preferences file.
class RemindersTest : public NotificationsTest {
 protected:
  // Empties the registry while the fixture's members and base still exist, since the registered
  // service holds on to the notifications and the preferences file.
  ~RemindersTest() override { ServiceRegistry::instance().reset(); }

  // The app as it starts: the reminders set in an earlier run come back from the file.
  ScheduledNotifications& startApp() {
    // The earlier service is removed first, and the new one opens its own preferences object on
    // the same file, so what it knows of earlier reminders can come from the file alone.
    ServiceRegistry::instance().remove<ScheduledNotifications>();
    return ServiceRegistry::instance().put(
        std::make_shared<ScheduledNotifications>(ScheduledNotificationsDependencies{
            .notifications = notifications,
            .preferences = std::make_shared<platform::FilePreferences>(preferencesFile)}));
  }
  ChatLogic::Dependencies chatTab() {
    ChatLogic::Dependencies deps;
    deps.store = connectionOf(bob);
    deps.uid = bob.uid;
    // Looks the service up when called, so a tab made before a restart finds the service of the
    // current run.
    deps.reminders = [] { return ServiceRegistry::instance().tryFind<ScheduledNotifications>(); };
    return deps;
  }
  // An activity of Ann's that Bob takes part in, starting `lead` from now.
  void activity(const QString& id, const QString& name, std::chrono::seconds lead,
                const QString& state = QStringLiteral("scheduled"), bool deleted = false) {
    // The lead is turned from seconds into microseconds: 61 minutes is 3'660 seconds, or
    // 3'660'000'000.
    MapValue data{{"uid", ann.uid},
                  {"name", name},
                  {"created_at", Timestamp::fromMicros(fakeClock.nowMicros())},
                  {"age", 30},
                  {"gender", "female"},
                  {"languages", Value::array({"English"})},
                  {"participants", Value::array({ann.uid, bob.uid})},
                  {"state", state},
                  {"started_at", Timestamp::fromMicros(fakeClock.nowMicros() +
                                                       qint64(lead.count()) * 1'000'000)}};
    if (deleted) data.insert("deleted_at", Timestamp::fromMicros(fakeClock.nowMicros()));
    put("activities/" + id, data);
  }
  QStringList shownTitles() const { return notifications->titles(); }

  const QString preferencesFile =
      workspace.profileDir(QStringLiteral("bob")) + QStringLiteral("/preferences.json");
};

// The leads sit around the limit: 60 minutes 59 seconds leaves less than a minute until the
// reminder and is passed over, while 61 minutes leaves exactly one and is kept. The moved, running
// and deleted activities have time enough and are left out for their state.
TEST_F(RemindersTest, AReminderComesAnHourBeforeTheStartAlsoAfterARestart) {
  activity("soon", "Too soon", minutes(60) + seconds(59));
  activity("next", "Climbing 🧗 登山", minutes(61));
  activity("later", "مساء الجمعة", std::chrono::hours(26));
  activity("moved", "Moved", std::chrono::hours(3), "rescheduled");
  activity("ongoing", "Running", std::chrono::hours(3), "ongoing");
  activity("gone", "Deleted", std::chrono::hours(3), "scheduled", true);
  startApp();
  ChatLogic tab(chatTab());
  run(tab.getMyActivities());
  EXPECT_EQ(notifications->cancelledAll, 1) << "every notification of the app goes first";
  QStringList pending;
  for (const auto& p : ServiceRegistry::instance().find<ScheduledNotifications>().pending()) {
    pending.append(p.notification.title);
    EXPECT_EQ(p.notification.body, tr("pleaseBeOnTime"));
  }
  EXPECT_EQ(pending, QStringList({tr("activityOneHourLater", {"Climbing 🧗 登山"}),
                                  tr("activityOneHourLater", {"مساء الجمعة"})}));

  // A minute on, the first is shown; the app then stops before the second is due.
  fakeClock.advance(minutes(1) - milliseconds(1));
  // The start was 61 minutes off, so the reminder is due after 1 minute; one millisecond earlier
  // nothing may be shown.
  EXPECT_TRUE(shownTitles().isEmpty());
  fakeClock.advance(milliseconds(1));
  EXPECT_TRUE(waitFor([&] { return shownTitles().size() == 1; }));
  // Removing the service stands for the app being closed. After the 24 hours, 24:01 have passed,
  // and the second reminder is due at 25:00, an hour before a start at 26:00.
  ServiceRegistry::instance().remove<ScheduledNotifications>();
  fakeClock.advance(std::chrono::hours(24));

  // The next run shows it at its time, without the chat tab having started again.
  startApp();
  // Reaches 24:59:59, one second short; the next step lands on 25:00:00 exactly.
  fakeClock.advance(minutes(59) - seconds(1));
  EXPECT_EQ(shownTitles().size(), 1);
  fakeClock.advance(seconds(1));
  EXPECT_TRUE(waitFor([&] { return shownTitles().size() == 2; }));
  EXPECT_EQ(shownTitles(), pending);
  EXPECT_TRUE(ServiceRegistry::instance().find<ScheduledNotifications>().pending().isEmpty());
}

// Follows the count of cancel-all calls through the test: one for each signed-in
// `getMyActivities`, which clears the old reminders before it sets new ones.
TEST_F(RemindersTest, AReminderMissedByMoreThanAnHourIsDroppedAndEachStartSchedulesAfresh) {
  activity("a", "Picnic", std::chrono::hours(5));
  startApp();
  ChatLogic tab(chatTab());
  run(tab.getMyActivities());
  // The activity is called off meanwhile: its reminder stays until the tab starts again.
  run(store.doc("activities/a").update({{"state", "cancelled"}}));
  ASSERT_EQ(ServiceRegistry::instance().find<ScheduledNotifications>().pending().size(), 1);
  // A second tab start clears the reminder and finds the activity cancelled, so nothing is set in
  // its place.
  ChatLogic again(chatTab());
  run(again.getMyActivities());
  EXPECT_TRUE(ServiceRegistry::instance().find<ScheduledNotifications>().pending().isEmpty());
  EXPECT_EQ(notifications->cancelledAll, 2);

  // Not running when it was due, and back more than an hour after: nothing is shown.
  activity("b", "Dinner", std::chrono::hours(5));
  run(again.getMyActivities());
  ServiceRegistry::instance().remove<ScheduledNotifications>();
  // The reminder was due 4 hours in, so at 5:01 it is 61 minutes late, just past the hour within
  // which it would still count.
  fakeClock.advance(std::chrono::hours(5) + minutes(1));
  startApp();
  QCoreApplication::processEvents();
  EXPECT_TRUE(shownTitles().isEmpty());
  EXPECT_TRUE(ServiceRegistry::instance().find<ScheduledNotifications>().pending().isEmpty());

  // Signed out: nothing is cancelled.
  ChatLogic::Dependencies signedOut = chatTab();
  signedOut.uid.reset();
  ChatLogic nobody(std::move(signedOut));
  run(nobody.getMyActivities());
  // Still 3, from the three signed-in runs above; a tab without a member must not clear the
  // notifications.
  EXPECT_EQ(notifications->cancelledAll, 3);
}

// No value means no prompt, false an offer and true a demand. The mark does not override the
// comparison: "1.2.2_force" over "1.2.3" gives nothing. Characters decide: "1.10.0" is below
// "1.9.0" because '1' comes before '9', and "2.0" is above "10.0" because '2' comes after '1'.
TEST(UpdatePromptTest, APublishedVersionIsComparedAsTextAndForceMakesItAMust) {
  const struct {
    const char* published;
    const char* running;
    std::optional<bool> needed;
  } cases[] = {
      {"1.2.4", "1.2.3", false},
      {"1.2.4_force", "1.2.3", true},
      {"1.2.3", "1.2.3", std::nullopt},
      {"1.2.2_force", "1.2.3", std::nullopt},
      {"force", "9.9.9", true},
      {"", "1.2.3", std::nullopt},
      // Text order, not number order.
      {"1.10.0", "1.9.0", std::nullopt},
      {"2.0", "10.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        ChatLogic::updateNeeded(QString::fromLatin1(c.published), QString::fromLatin1(c.running)),
        c.needed)
        << c.published << " over " << c.running;
  }
}

// The published configuration, as the backend would give it.
class PublishedConfig : public platform::config::ConfigBackend {
 public:
  // Open to the test, which changes it between fetches to publish another version.
  QMap<QString, QString> values;
  QCoro::Task<QMap<QString, QString>> fetchPublished() override {
    const QMap<QString, QString> copy = values;  // never moved from the member
    co_return copy;
  }
};

TEST_F(RemindersTest, TheTabOffersANewerVersionOrAfterTwoSecondsDemandsIt) {
  auto published = std::make_shared<PublishedConfig>();
  // The configurations share one backend, so a later call changes what an earlier one would fetch.
  // The test therefore finishes with one tab's check before it publishes the next value.
  const auto configOf = [&](const char* value) {
    published->values = {{"latest_version", QString::fromUtf8(value)}};
    auto config = std::make_shared<platform::config::RemoteConfig>(
        published, workspace.profileDir(QStringLiteral("config")));
    run(config->fetchAndActivate());
    return config;
  };
  int opened = 0;
  // Gives neither a store nor a uid, as the version check works without a member.
  const auto tabWith = [&](std::shared_ptr<platform::config::RemoteConfig> config,
                           const char* key = "latest_version") {
    ChatLogic::Dependencies deps;
    deps.remoteConfig = std::move(config);
    deps.latestVersionKey = QString::fromLatin1(key);
    deps.runningVersion = QStringLiteral("1.2.3");
    deps.openStoreListing = [&]() -> QCoro::Task<> {
      ++opened;
      co_return;
    };
    return std::make_unique<ChatLogic>(std::move(deps));
  };

  auto offeredConfig = configOf("1.2.4");
  auto offered = tabWith(offeredConfig);
  run(offered->fetchLatestVersion());
  EXPECT_EQ(offeredConfig->getString("latest_version"), "1.2.4") << "the fetch keeps it";
  EXPECT_TRUE(offered->hasNewVersion());
  EXPECT_FALSE(offered->forcedUpdate());
  offered->downloadApp();
  EXPECT_EQ(opened, 1);

  auto demanded = tabWith(configOf("1.2.4_force"));
  // The task is kept and not awaited yet: it starts at once and then waits on the fake clock,
  // which the test has to move while the check is under way.
  auto checking = demanded->fetchLatestVersion();
  // One millisecond short of the pause there is no demand yet; the last millisecond brings it.
  fakeClock.advance(ChatLogic::kForcedUpdatePause - milliseconds(1));
  EXPECT_FALSE(demanded->forcedUpdate());
  fakeClock.advance(milliseconds(1));
  run(std::move(checking));
  EXPECT_TRUE(demanded->forcedUpdate());
  EXPECT_FALSE(demanded->hasNewVersion());

  // A build whose configuration has nothing under its key never prompts.
  auto unset = tabWith(configOf("9.9.9"), "another_key");
  // The published 9.9.9 is above 1.2.3 and would prompt if read, so it is the missing key that
  // keeps both flags off.
  run(unset->fetchLatestVersion());
  EXPECT_FALSE(unset->hasNewVersion() || unset->forcedUpdate());
}

}  // namespace
}  // namespace mrv::test
