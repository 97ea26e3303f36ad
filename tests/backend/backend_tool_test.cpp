#include <QProcess>

#include "store_fixture.h"

namespace mrv::backend::test {
namespace {

using BackendToolTest = StoreTest;

QString runTool(const QStringList& arguments, int* exitCode) {
  QProcess tool;
  tool.start(QStringLiteral(MAROVINE_BACKEND_TOOL), arguments);
  tool.waitForFinished(20000);
  *exitCode = tool.exitCode();
  return QString::fromUtf8(tool.readAllStandardOutput());
}

TEST_F(BackendToolTest, PrintsCollectionsAndDocuments) {
  run(store.doc("users/u1").set({{"name", "Ann"}, {"seen", Timestamp{0, 0}}}));
  run(store.doc("rooms/r1/messages/m1").set({{"content", "hi"}}));
  int code = -1;
  const QString all = runTool(
      {QStringLiteral("--backend"), workspace.backendFile(), QStringLiteral("docs")}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(all.contains(QStringLiteral("users (1 document)"))) << all.toStdString();
  EXPECT_TRUE(all.contains(
      QStringLiteral("u1 {\"name\": \"Ann\", \"seen\": Timestamp(1970-01-01T00:00:00.000000Z)}")))
      << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral("rooms/r1/messages (1 document)")));

  const QString room = runTool({QStringLiteral("--backend"), workspace.backendFile(),
                                QStringLiteral("docs"), QStringLiteral("rooms/r1")},
                               &code);
  EXPECT_TRUE(room.contains(QStringLiteral("rooms/r1 (no such document)")));
  EXPECT_TRUE(room.contains(QStringLiteral("m1 {\"content\": \"hi\"}")));

  runTool({QStringLiteral("--backend"), workspace.path(QStringLiteral("missing.sqlite")),
           QStringLiteral("docs")},
          &code);
  EXPECT_EQ(code, 1);
}

}  // namespace
}  // namespace mrv::backend::test
