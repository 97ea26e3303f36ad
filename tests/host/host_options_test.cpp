/*
 * Checks how command-line arguments become host options, or an error text when they cannot be
 * used. Each case goes through parse, which supplies the program name and a fixed data root, so
 * default paths can be compared as plain strings. A case that should succeed checks the error
 * first, because the options mean little when it is set.
 */
#include "host/host_options.h"

#include <gtest/gtest.h>

#include <QDir>

namespace mrv::host {
namespace {

const QString kRoot = QStringLiteral("/data/Marovine");

ParsedOptions parse(QStringList args) {
  // The parser expects a full argument list, whose first entry is the program's name.
  args.prepend(QStringLiteral("Marovine"));
  return parseHostOptions(args, kRoot);
}

TEST(HostOptionsTest, DefaultsAndExplicitValues) {
  const auto plain = parse({});
  ASSERT_TRUE(plain.error.isEmpty());
  EXPECT_EQ(plain.options.profileName, QStringLiteral("default"));
  EXPECT_EQ(plain.options.profileDir, QStringLiteral("/data/Marovine/profiles/default"));
  EXPECT_EQ(plain.options.backendFile, QStringLiteral("/data/Marovine/backend.sqlite"));
  EXPECT_TRUE(plain.options.links.isEmpty());

  const auto chosen =
      parse({QStringLiteral("--profile"), QStringLiteral("bob_2"), QStringLiteral("--backend"),
             QStringLiteral("shared.sqlite"), QStringLiteral("https://marovine.app/a/1")});
  ASSERT_TRUE(chosen.error.isEmpty());
  EXPECT_EQ(chosen.options.profileDir, QStringLiteral("/data/Marovine/profiles/bob_2"));
  // A relative backend path is resolved against the current directory, not the data root that the
  // defaults use.
  EXPECT_EQ(chosen.options.backendFile,
            QDir::current().absoluteFilePath(QStringLiteral("shared.sqlite")));
  EXPECT_EQ(chosen.options.links, QStringList{QStringLiteral("https://marovine.app/a/1")});

  EXPECT_TRUE(parse({QStringLiteral("--help")}).showHelp);
}

TEST(HostOptionsTest, UnusableArgumentsAreRefused) {
  // The last name is 65 letters long, one over the limit; the 64 letters accepted further down
  // mark the other side of it.
  const QStringList badProfiles = {QStringLiteral(""),           QStringLiteral(".."),
                                   QStringLiteral("../x"),       QStringLiteral("a/b"),
                                   QStringLiteral(".hidden"),    QStringLiteral("-dash"),
                                   QStringLiteral("with space"), QString(65, QChar(u'a'))};
  for (const QString& name : badProfiles) {
    const auto result = parse({QStringLiteral("--profile"), name});
    EXPECT_FALSE(result.error.isEmpty()) << name.toStdString();
  }
  EXPECT_FALSE(parse({QStringLiteral("--no-such-option")}).error.isEmpty());
  EXPECT_EQ(parse({QStringLiteral("--backend"), QString()}).error,
            QStringLiteral("--backend needs the name of a file."));
  EXPECT_TRUE(isValidProfileName(QString(64, QChar(u'a'))));
  // A server only over TLS, with a host and a port.
  for (const char* server :
       {"ws://127.0.0.1:8443", "https://127.0.0.1:8443", "wss://127.0.0.1", "wss://:8443"}) {
    EXPECT_FALSE(parse({QStringLiteral("--backend"), QLatin1String(server)}).error.isEmpty())
        << server;
  }
}

TEST(HostOptionsTest, ABackendServerReplacesTheFile) {
  const auto joined = parse({QStringLiteral("--backend"), QStringLiteral("wss://10.0.0.2:8443"),
                             QStringLiteral("--backend-ca"), QStringLiteral("server.crt")});
  ASSERT_TRUE(joined.error.isEmpty()) << joined.error.toStdString();
  EXPECT_EQ(joined.options.backendServer, QUrl(QStringLiteral("wss://10.0.0.2:8443")));
  // The certificate path follows the same rule as a backend file and is made absolute from the
  // current directory.
  EXPECT_EQ(joined.options.backendCertificate,
            QDir::current().absoluteFilePath(QStringLiteral("server.crt")));
  EXPECT_EQ(joined.options.backendFile, QString()) << "no file beside the server";
  EXPECT_TRUE(parse({}).options.backendServer.isEmpty());
}

}  // namespace
}  // namespace mrv::host
