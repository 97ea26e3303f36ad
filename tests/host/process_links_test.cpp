#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSignalSpy>
#include <QTest>

#include "app/i18n/translator.h"
#include "app/navigation/routes.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/overlay/overlay_service.h"
#include "backend/embedded_auth.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "host/host.h"
#include "host/host_fixture.h"
#include "host/host_options.h"
#include "host/single_instance.h"
#include "platform/auth/auth.h"
#include "platform/links/incoming_links.h"
#include "support/temp_workspace.h"

namespace mrv::host {
namespace {

// Links reach the app as the operating system hands them over: on the command line of the first
// start, and from a later start of the same profile, through the running program.
class ProcessLinksTest : public HostTest {
 protected:
  HostOptions commandLine(const QStringList& links) {
    QStringList arguments{QStringLiteral("Marovine"), QStringLiteral("--backend"),
                          workspace.backendFile()};
    arguments += links;
    const ParsedOptions parsed = parseHostOptions(arguments, workspace.root());
    EXPECT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
    return parsed.options;
  }
};

TEST_F(ProcessLinksTest, LinksOfTheCommandLineAndOfALaterStartReachTheLinkStream) {
  const QString first = QStringLiteral("marovine://u/Alice_01?s=sp&m=qr&g=pq_x");
  const HostOptions options = commandLine({first});
  SingleInstance primary(options.profileDir);
  ASSERT_EQ(primary.claim(options.links), SingleInstance::Role::Primary);
  Host host(options, QStringLiteral(MAROVINE_TEST_QML_DIR));
  host.acceptLinksFrom(primary);
  ASSERT_TRUE(host.start());

  const auto links = PluginRegistry::instance().get<platform::IncomingLinks>();
  EXPECT_EQ(links->initialLinks(), QStringList{first});
  // The root screen's controller listens from the end of start-up; this listener comes first, so
  // it hears every link whenever start-up gets there. (Links that arrive while nobody listens
  // wait for the first listener: tests/engine/event_stream_test.cpp.)
  QStringList arrived;
  Subscription listening = links->listen([&](const QString& link) { arrived << link; });
  const auto startAgain = [&](const QStringList& again) {
    const HostOptions secondStart = commandLine(again);
    // The host heard the primary before this spy did, so the links are out when the spy fires.
    QSignalSpy handedOver(&primary, &SingleInstance::activated);
    SingleInstance second(secondStart.profileDir);
    EXPECT_EQ(second.claim(secondStart.links), SingleInstance::Role::Forwarded);
    ASSERT_TRUE(handedOver.wait(5000));
  };

  // A start while the app itself is still starting: nothing is lost.
  startAgain({QStringLiteral("marovine://a/early")});
  EXPECT_EQ(arrived, QStringList{QStringLiteral("marovine://a/early")});

  const QStringList later{QStringLiteral("marovine://a/picnic"),
                          QStringLiteral("https://marovine.app/p/cafe_1")};
  startAgain(later);
  EXPECT_EQ(arrived, QStringList{QStringLiteral("marovine://a/early")} + later);
}

// Share links come from anyone: ids that name no document open nothing, at start and from a later
// start alike, and the member is told; a well-formed id in any script opens its page.
TEST_F(ProcessLinksTest, ALinkWhoseIdNamesNoDocumentOpensNothingAndSaysSo) {
  const HostOptions options =
      commandLine({QStringLiteral("https://marovine.app/?commercial=%2F..%2Fx")});
  SingleInstance primary(options.profileDir);
  ASSERT_EQ(primary.claim(options.links), SingleInstance::Role::Primary);
  {
    // A member signed in on this profile in an earlier run, so that the pages a link names open.
    backend::Accounts::Options accounts;
    accounts.hashCost = backend::PasswordHashCost::Minimal;
    platform::auth::Auth earlier(
        std::make_shared<backend::EmbeddedAuth>(options.backendFile, accounts),
        QDir(options.profileDir).filePath(QStringLiteral("auth_session")));
    test::await(earlier.ready());
    test::await(earlier.createUserWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                                       QStringLiteral("secret-pass-1")));
  }
  QStringList toasts;
  QAbstractItemModel* shown = OverlayService::instance().toasts();
  QObject::connect(
      shown, &QAbstractItemModel::rowsInserted, shown,
      [&](const QModelIndex&, int first, int last) {
        for (int row = first; row <= last; ++row)
          toasts << shown->index(row, 0).data(shown->roleNames().key("text")).toString();
      });
  Host host(options, QStringLiteral(MAROVINE_TEST_QML_DIR));
  host.acceptLinksFrom(primary);
  ASSERT_TRUE(host.start());
  const QString refusal = mrv::tr(QStringLiteral("shareLinkInvalid"));
  EXPECT_EQ(refusal, QStringLiteral("This link is not valid."));
  ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.contains(refusal); }, 10000))
      << "the link of the command line";
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return ServiceRegistry::instance().isRegistered<MarovineRouter>() &&
               PluginRegistry::instance().get<platform::auth::Auth>()->currentUser().has_value();
      },
      10000));
  MarovineRouter& router = ServiceRegistry::instance().find<MarovineRouter>();

  struct Case {
    QString link;
    QString opens;  // the venue page's id, or none: the link is refused
  };
  const QString site = QStringLiteral("https://marovine.app");
  const Case cases[] = {
      {site + "/p/%2E%2E", {}},
      {site + "/?p=.", {}},
      {site + "/p/a%2Fb", {}},
      {site + "/?commercial=shop%2F..%2F..%2Fusers%2Fx", {}},
      {site + "/?id=..%2Fusers%2Fx", {}},
      {site + "/u/%2E%2E", {}},
      {site + "/a/" + QString(1501, u'x'), {}},
      {site + "/p/caf%C3%A9%E2%98%95", QStringLiteral("café☕")},
      {site + "/p/" + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("مقهى_東京"))),
       QStringLiteral("مقهى_東京")},
  };
  for (const Case& c : cases) {
    toasts.clear();
    QSignalSpy handedOver(&primary, &SingleInstance::activated);
    SingleInstance second(options.profileDir);
    ASSERT_EQ(second.claim({c.link}), SingleInstance::Role::Forwarded) << c.link.toStdString();
    ASSERT_TRUE(handedOver.wait(5000));
    if (c.opens.isEmpty()) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return toasts.contains(refusal); }, 5000))
          << c.link.toStdString();
      EXPECT_NE(router.topRouteName(), QStringLiteral("CommercialPresenceProfileRoute"));
      continue;
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return router.topRouteName() == QLatin1String("CommercialPresenceProfileRoute"); },
        5000))
        << c.link.toStdString();
    const auto* venue =
        router.routeAt(router.depth() - 1).argsAs<CommercialPresenceProfileRouteArgs>();
    ASSERT_TRUE(venue);
    EXPECT_EQ(venue->presenceId, c.opens);
    EXPECT_FALSE(toasts.contains(refusal));
    router.pop();
  }
}

TEST_F(ProcessLinksTest, TheDesktopEntryHandsLinksOfTheAppsSchemeToTheProgram) {
  QFile file(QStringLiteral(MAROVINE_DESKTOP_ENTRY));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
  QHash<QString, QString> keys;
  for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
    const qsizetype equals = line.indexOf(u'=');
    if (equals > 0) keys.insert(line.left(equals), line.mid(equals + 1));
  }
  EXPECT_EQ(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
  // %U: the links arrive as positional arguments, which the host reads as links to open.
  EXPECT_EQ(keys.value(QStringLiteral("Exec")), QStringLiteral("Marovine %U"));
  EXPECT_TRUE(keys.value(QStringLiteral("MimeType"))
                  .split(u';')
                  .contains(QStringLiteral("x-scheme-handler/marovine")));
}

}  // namespace
}  // namespace mrv::host
