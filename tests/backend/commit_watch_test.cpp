#include "backend/commit_watch.h"

#include <gtest/gtest.h>

#include <QTest>

#include "backend/sqlite_file.h"
#include "support/temp_workspace.h"

namespace mrv::backend {
namespace {

qint64 dataVersion(SqliteFile& connection) {
  auto version = connection.prepare("PRAGMA data_version");
  return version.step() ? version.integer(0) : 0;
}

// The watches of a file are told of another connection's commits, and only of them: a watch
// that is told while nothing was committed wakes its thread for nothing, and a process at rest
// is told nothing at all.
TEST(CommitWatchTest, WatchesAreToldOfEachCommitAndOnlyOfCommits) {
  mrv::test::TempWorkspace workspace;
  const QString file = workspace.backendFile();
  SqliteFile writer(file);
  writer.exec("CREATE TABLE t(n INTEGER)");
  SqliteFile reader(file);

  struct Seen {
    int calls = 0;
    int idle = 0;  // calls that found nothing new
    std::optional<qint64> version;
  };
  Seen first;
  Seen second;
  const auto counter = [&reader](Seen& seen) {
    return [&reader, &seen] {
      const qint64 now = dataVersion(reader);
      if (seen.version == now) ++seen.idle;
      seen.version = now;
      ++seen.calls;
    };
  };
  CommitWatch one(file, counter(first));
  CommitWatch two(file, counter(second));
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.calls > 0 && second.calls > 0; }));

  constexpr int kCommits = 20;
  for (int i = 0; i < kCommits; ++i) {
    const int before = first.calls;
    const int beforeSecond = second.calls;
    writer.transaction(
        [&] { writer.prepare("INSERT INTO t VALUES(?1)").bind(1, qint64(i)).run(); });
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return first.calls > before && second.calls > beforeSecond;
    })) << i;
  }
  // One look at start-up may find nothing new: the look-out's first look and a new watch's own.
  EXPECT_LE(first.idle, 1);
  EXPECT_LE(second.idle, 1);
}

}  // namespace
}  // namespace mrv::backend
