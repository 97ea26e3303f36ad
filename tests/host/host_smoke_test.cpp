/*
 * Starts a whole host inside the test process and checks the window, the plug-ins and the cloud
 * services that come with it. Start-up fills the process-wide plug-in registry, from which the
 * tests then fetch interfaces, so they derive from the fixture that clears this state between
 * hosts. The profile directory and backend file lie in a temporary workspace. The last two tests
 * skip the host and build only its window, to check how a saved place is read back.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include "backend/file_store.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "host/host.h"
#include "host/host_fixture.h"
#include "host/host_window.h"
#include "host/plugin_registrant.h"
#include "platform/appcheck/app_check.h"
#include "platform/config/remote_config.h"
#include "platform/crash/crash_reporter.h"
#include "platform/files/file_storage.h"
#include "platform/functions/callable_functions.h"
#include "platform/links/incoming_links.h"
#include "platform/messaging/push_messaging.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"
#include "support/qml_harness.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::host {
namespace {

const QString kQmlDir = QStringLiteral(MAROVINE_TEST_QML_DIR);

// An interface whose plug-in this host does not have yet.
struct AnalyticsProbe {
  static constexpr const char* kInterfaceId = "marovine.test.analytics";
};

class HostSmokeTest : public HostTest {
 protected:
  // The order of the values must match the members of HostOptions, since the initialiser names
  // none of them.
  HostOptions options(const QStringList& links = {}) const {
    return HostOptions{QStringLiteral("default"), workspace.profileDir(), workspace.backendFile(),
                       links};
  }
};

TEST_F(HostSmokeTest, StartsAndDrawsTheRootView) {
  Host host(options(), kQmlDir);
  ASSERT_TRUE(host.start());
  QQuickWindow* window = host.window().window();
  QSignalSpy frames(window, &QQuickWindow::frameSwapped);
  // The spy sees only frames swapped after it was made, so a frame already counted passes at once
  // and otherwise the test waits up to five seconds.
  ASSERT_TRUE(frames.count() > 0 || frames.wait(5000)) << "no frame was drawn";

  QQuickItem* root = host.window().rootItem();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->objectName(), QStringLiteral("appRoot"));
  EXPECT_EQ(root->size(), window->contentItem()->size()) << "the root view fills the window";
  // Start-up hands over to the root view, which opens the launch splash.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return test::findItem(root, QStringLiteral("page_VideoSplashRoute")) != nullptr; }));
  EXPECT_EQ(window->title(), QStringLiteral("Marovine"));
  // Waits for one more frame after the splash page was found, so that the grab below does not rest
  // on an earlier one.
  ASSERT_TRUE(frames.wait(5000));

  // Something besides the background was painted.
  const QImage image = window->grabWindow();
  ASSERT_FALSE(image.isNull());
  QSet<QRgb> colours;
  // Every second pixel in both directions is enough to tell a drawn page from a flat one, and
  // reads a quarter of the image.
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 2);
}

TEST_F(HostSmokeTest, RegistersThePlugInsInOrder) {
  const QString link = QStringLiteral("https://marovine.app/a/xyz");
  Host host(options({link}), kQmlDir);
  ASSERT_TRUE(host.start());
  auto& registry = PluginRegistry::instance();

  const QStringList order = registry.pluginNames();
  EXPECT_EQ(order, pluginOrder());
  // The fixed size and positions pin the list itself; comparing with pluginOrder alone would still
  // pass if both changed together. Positions count from zero, so the entry at 2 is the third
  // plug-in.
  ASSERT_EQ(order.size(), 32);
  EXPECT_EQ(order.first(), QStringLiteral("incoming_links"));
  EXPECT_EQ(order.at(2), QStringLiteral("document_store"));
  EXPECT_EQ(order.at(25), QStringLiteral("preferences"));
  EXPECT_EQ(order.last(), QStringLiteral("web_view"));

  EXPECT_EQ(registry.providerOf<platform::Preferences>(), QStringLiteral("preferences"));
  auto prefs = registry.get<platform::Preferences>();
  ASSERT_TRUE(prefs->setString(QStringLiteral("locale"), QStringLiteral("en-US")));
  // The change is written off the interface thread; the app's quit puts it on disk.
  ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
  QFile written(workspace.profileDir() + QStringLiteral("/preferences.json"));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_TRUE(written.readAll().contains("en-US"));

  EXPECT_THROW(registry.get<AnalyticsProbe>(), Error);
  EXPECT_EQ(registry.providerOf<platform::store::DocumentStore>(),
            QStringLiteral("document_store"));
  EXPECT_NE(registry.get<platform::store::DocumentStore>(), nullptr);

  auto links = registry.get<platform::IncomingLinks>();
  EXPECT_EQ(links->initialLinks(), QStringList{link});
  QStringList arrived;
  // The subscription is kept in a variable so that listening lasts to the end of the test. The
  // start-up link is not replayed to this listener: only the link opened afterwards arrives.
  Subscription sub = links->listen([&](const QString& l) { arrived.append(l); });
  host.openLinks({QStringLiteral("https://marovine.app/u/1")});
  EXPECT_EQ(arrived, QStringList{QStringLiteral("https://marovine.app/u/1")});
}

TEST_F(HostSmokeTest, CloudServicesAreRegisteredAndStoredObjectsLoadInTheWindow) {
  Host host(options(), kQmlDir);
  ASSERT_TRUE(host.start());
  auto& registry = PluginRegistry::instance();
  EXPECT_EQ(registry.providerOf<platform::files::FileStorage>(), QStringLiteral("file_storage"));
  EXPECT_EQ(registry.providerOf<platform::functions::CallableFunctions>(),
            QStringLiteral("callable_functions"));
  EXPECT_EQ(registry.providerOf<platform::messaging::PushMessaging>(),
            QStringLiteral("push_messaging"));
  // One object serves both interfaces, so the pointers must be equal although their types differ.
  EXPECT_EQ(registry.get<platform::PushClient>(),
            registry.get<platform::messaging::PushMessaging>());
  EXPECT_EQ(registry.providerOf<platform::config::RemoteConfig>(), QStringLiteral("remote_config"));
  EXPECT_EQ(registry.providerOf<platform::appcheck::AppCheck>(), QStringLiteral("app_check"));
  EXPECT_EQ(registry.providerOf<platform::crash::CrashReporter>(), QStringLiteral("crash_reports"));

  // Signed out, a visitor writes no file, not even a guest's photo (the guest step does), but
  // reads one through the app's network access manager.
  const auto ref =
      registry.get<platform::files::FileStorage>()->ref(QStringLiteral("guest_avatars/g1.jpg"));
  EXPECT_THROW(test::await(ref.putData("photo bytes", {QStringLiteral("image/jpeg"), {}, {}})),
               Error);
  // Writes straight to the backend file with backend rights, going around the refusal just seen,
  // so that there is an object to read.
  test::await(backend::FileStore(workspace.backendFile(), backend::FileStore::Rights::Backend)
                  .put({}, QStringLiteral("guest_avatars/g1.jpg"), QByteArray("photo bytes"), {},
                       {QStringLiteral("image/jpeg"), {}, {}}));
  const QString url = test::await(ref.getDownloadUrl());
  std::unique_ptr<QNetworkReply> reply(
      host.window().engine().networkAccessManager()->get(QNetworkRequest(QUrl(url))));
  QSignalSpy finished(reply.get(), &QNetworkReply::finished);
  // The reply may finish before the spy is connected, and then no signal would come, so its state
  // is asked first.
  ASSERT_TRUE(reply->isFinished() || finished.wait(5000));
  EXPECT_EQ(reply->readAll(), QByteArray("photo bytes"));
  // The participation steps come with the host: signed out, one of them is reached and refuses.
  const auto functions = registry.get<platform::functions::CallableFunctions>();
  // Gives the error code of a step, or an empty string if the call succeeds, so an unexpected
  // success fails the comparisons below.
  const auto codeOf = [&](const QString& step) {
    try {
      test::await(functions->call(step, QVariantMap{{QStringLiteral("activity_id"), "a1"}}));
    } catch (const Error& e) {
      return e.code();
    }
    return QString();
  };
  EXPECT_EQ(codeOf(QStringLiteral("actionLeaveActivity")), QStringLiteral("unauthenticated"));
  // The refusal is about the argument and not about signing in, which shows that the call got past
  // any sign-in check.
  EXPECT_EQ(codeOf(QStringLiteral("submitWebGuestJoin")), QStringLiteral("invalid-argument"))
      << "the guest step comes with the host, open to visitors";
  EXPECT_EQ(codeOf(QStringLiteral("noSuchStep")), QStringLiteral("not-found"));
}

TEST_F(HostSmokeTest, AProfileOtherThanTheDefaultIsNamedInTheTitle) {
  HostOptions alice = options();
  // Only the name changes; the directory is still the workspace's default one, so the title must
  // come from the name.
  alice.profileName = QStringLiteral("alice");
  Host host(alice, kQmlDir);
  ASSERT_TRUE(host.start());
  QCoreApplication::processEvents();
  EXPECT_EQ(host.window().window()->title(), QStringLiteral("Marovine — alice"));
}

TEST_F(HostSmokeTest, WindowPlaceIsRestoredPerProfile) {
  const QRect placed(40, 20, 400, 560);
  {
    HostWindow first(workspace.profileDir(), kQmlDir);
    first.window()->setGeometry(placed);
    first.saveGeometry();
  }
  EXPECT_EQ(HostWindow(workspace.profileDir(), kQmlDir).window()->geometry(), placed);
  // Another profile has its own place.
  EXPECT_NE(HostWindow(workspace.profileDir(QStringLiteral("other")), kQmlDir).window()->geometry(),
            placed);

  // A place that lies on no screen any more is not reused.
  {
    // Overwrites the good place saved above, so the next window finds only one that no screen
    // contains.
    HostWindow far(workspace.profileDir(), kQmlDir);
    far.window()->setGeometry(QRect(90000, 90000, 400, 700));
    far.saveGeometry();
  }
  const QRect fallback = HostWindow(workspace.profileDir(), kQmlDir).window()->geometry();
  // Only the x position is checked, because the place chosen instead depends on the screen.
  EXPECT_LT(fallback.x(), 90000);
}

TEST_F(HostSmokeTest, ASavedPlaceIsClampedToTheScreenAndTheMinimumSize) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const struct {
    const char* saved;
    QSize size;  // what the window gets; {} when only "fits the screen" is known
  } cases[] = {
      {"@Rect(0 0 100000 100000)", screen.size()},
      {"@Rect(10 10 20000 20000)", screen.size()},
      {"@Rect(20 30 10 10)", QSize(360, 560)},
      {"@Rect(-300 -50 400 560)", QSize(400, 560)},
  };
  // A saved size is cut to the screen and raised to the minimum: 20000 by 20000 becomes the
  // screen's size, and 10 by 10 becomes 360 by 560. The place at -300, -50 keeps its size of 400
  // by 560 and only its corner has to move.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved);
    // No window has saved anything yet in the first round, so the directory may not exist.
    QDir().mkpath(workspace.profileDir());
    QFile ini(workspace.profileDir() + QStringLiteral("/window.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(QByteArray("[window]\ngeometry=") + c.saved + "\n");
    // Closing flushes the text to disk before the window reads it.
    ini.close();
    const QRect restored = HostWindow(workspace.profileDir(), kQmlDir).window()->geometry();
    // The minimum wins over the screen: on a screen 800 by 500, the first case would expect 800 by
    // 560.
    EXPECT_EQ(restored.size(), c.size.expandedTo(QSize(360, 560)));
    // Only the top left corner must be on the screen, since a window at the minimum size can reach
    // past a small one.
    EXPECT_TRUE(screen.contains(restored.topLeft())) << restored.x() << "," << restored.y();
  }
}

}  // namespace
}  // namespace mrv::host
