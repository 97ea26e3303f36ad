#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QSignalSpy>

#include "engine/plugin_registry.h"
#include "host/host.h"
#include "host/host_fixture.h"
#include "host/host_options.h"
#include "host/single_instance.h"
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
