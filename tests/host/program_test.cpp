#include <gtest/gtest.h>

#include <QProcess>

#include "support/temp_workspace.h"

namespace mrv::host {
namespace {

// The program itself, started as a desktop or a terminal starts it.
TEST(ProgramTest, QtsOwnOptionsAreTakenAndTheProgramsAreChecked) {
  const struct {
    QStringList arguments;
    int exitCode;
    const char* output;
  } cases[] = {
      {{"-platform", "offscreen", "--help"}, 0, "--profile <NAME>"},
      {{"-platform", "offscreen", "--backend", ""}, 2, "--backend needs the name of a file."},
      {{"-platform", "offscreen", "--profile", "../x"}, 2, "The profile name \"../x\""},
  };
  test::TempWorkspace workspace;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), workspace.root());
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(MAROVINE_PROGRAM), c.arguments);
    ASSERT_TRUE(program.waitForFinished(30000));
    const QString output = QString::fromUtf8(program.readAll());
    EXPECT_EQ(program.exitCode(), c.exitCode) << output.toStdString();
    EXPECT_TRUE(output.contains(QString::fromUtf8(c.output))) << output.toStdString();
  }
}

}  // namespace
}  // namespace mrv::host
