/*
 * Checks which role claim() gives a start of the program: Primary, Forwarded to the copy already
 * running on that profile folder, or Failed with a reason in failure(). Several SingleInstance
 * objects in one process play the separate starts, so the tests run the event loop before judging
 * what activated delivered. Two tests prepare instance.lock in the profile folder themselves, to
 * present a stale lock and a live one.
 */
#include "host/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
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

  // QSignalSpy::wait() succeeds only on a signal that arrives while it waits, so this relies on
  // activated coming after claim() has returned.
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

TEST(SingleInstanceTest, ALockThatNoProcessHereCanHoldIsStale) {
  const struct {
    const char* name;
    QByteArray content;
  } cases[] = {
      {"empty, as a power loss leaves it", QByteArray()},
      {"unreadable", QByteArray("\x01\x02garbage")},
      {"of another machine", QByteArray("4242\nMarovine\nsomewhere-else.example\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempWorkspace workspace;
    // QFile creates the file but not its missing folders.
    QDir().mkpath(workspace.profileDir());
    QFile lock(workspace.profileDir() + QStringLiteral("/instance.lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(c.content);
    // Closing flushes the buffered content, so claim() meets the whole lock file.
    lock.close();
    SingleInstance instance(workspace.profileDir());
    EXPECT_EQ(instance.claim({}), SingleInstance::Role::Primary);
  }
}

TEST(SingleInstanceTest, AStartThatCannotHandOverSaysWhy) {
  test::TempWorkspace workspace;
  SingleInstance first(workspace.profileDir());
  ASSERT_EQ(first.claim({}), SingleInstance::Role::Primary);
  QSignalSpy activated(&first, &SingleInstance::activated);

  // Links too long to hand over are refused here, not dropped by the running copy.
  SingleInstance tooLong(workspace.profileDir());
  // The 70 * 1024 x's alone take 71680 bytes in UTF-8, past the 65536 limit.
  const QString link = QStringLiteral("https://marovine.app/a/") + QString(70 * 1024, u'x');
  EXPECT_EQ(tooLong.claim({link}), SingleInstance::Role::Failed);
  EXPECT_TRUE(tooLong.failure().contains(QStringLiteral("at most 65536 bytes")))
      << tooLong.failure().toStdString();

  // A live copy that holds the lock and does not answer: the message names its lock file.
  test::TempWorkspace other;
  QDir().mkpath(other.profileDir());
  // This lock names the running test process, so it cannot pass for stale, yet no SingleInstance
  // stands behind it to answer.
  QLockFile held(other.profileDir() + QStringLiteral("/instance.lock"));
  ASSERT_TRUE(held.tryLock(0));
  SingleInstance silent(other.profileDir(), nullptr, 0);
  EXPECT_EQ(silent.claim({}), SingleInstance::Role::Failed);
  EXPECT_TRUE(silent.failure().contains(silent.lockFile())) << silent.failure().toStdString();

  // Delivers what is still queued; without it, an empty spy could merely mean that a handed-over
  // link had not arrived yet.
  QCoreApplication::processEvents();
  EXPECT_TRUE(activated.isEmpty());
}

}  // namespace
}  // namespace mrv::host
