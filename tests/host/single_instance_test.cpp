#include "host/single_instance.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support/temp_workspace.h"

namespace mrv::host {
namespace {

TEST(SingleInstanceTest, SecondStartOfAProfileHandsItsLinksToTheFirst) {
  test::TempWorkspace workspace;
  SingleInstance first(workspace.profileDir());
  ASSERT_EQ(first.claim({}), SingleInstance::Role::Primary);
  QSignalSpy activated(&first, &SingleInstance::activated);

  SingleInstance second(workspace.profileDir());
  const QStringList links{QStringLiteral("https://marovine.app/u/abc"),
                          QStringLiteral("marovine://room/r1")};
  EXPECT_EQ(second.claim(links), SingleInstance::Role::Forwarded);

  ASSERT_TRUE(activated.wait(5000));
  EXPECT_EQ(activated.first().first().toStringList(), links);
}

TEST(SingleInstanceTest, OtherProfilesRunSideBySide) {
  test::TempWorkspace workspace;
  SingleInstance alice(workspace.profileDir(QStringLiteral("alice")));
  SingleInstance bob(workspace.profileDir(QStringLiteral("bob")));
  EXPECT_EQ(alice.claim({}), SingleInstance::Role::Primary);
  EXPECT_EQ(bob.claim({}), SingleInstance::Role::Primary);
}

}  // namespace
}  // namespace mrv::host
