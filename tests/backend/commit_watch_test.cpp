#include "backend/commit_watch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <deque>
#include <memory>

#include "backend/sqlite_backend.h"
#include "backend/sqlite_file.h"
#include "platform/store/document_store.h"
#include "support/tasks.h"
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

// The file-system watches this process holds (Linux: inotify instances, 128 per user for all of
// their programs).
int fileSystemWatches() {
  int watches = 0;
  const QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
    if (QFile::symLinkTarget(fds.filePath(fd)).contains(QLatin1String("inotify"))) ++watches;
  }
  return watches;
}

// Every store of the process, on any number of files, shares one file-system watch; each hears of
// its own file's commits from another connection, and of no other file's.
TEST(CommitWatchTest, StoresOfManyFilesShareOneFileSystemWatch) {
  using platform::store::DocumentSnapshot;
  using platform::store::DocumentStore;
  constexpr int kFiles = 12;
  mrv::test::TempWorkspace workspace;
  const int before = fileSystemWatches();
  struct Store {
    std::unique_ptr<DocumentStore> store;
    Subscription live;
    QList<qint64> seen;  // the values its listener delivered
  };
  std::deque<Store> stores;
  for (int i = 0; i < kFiles; ++i) {
    Store& s = stores.emplace_back();
    s.store = std::make_unique<DocumentStore>(
        std::make_shared<SqliteBackend>(workspace.path(QStringLiteral("backend%1.sqlite").arg(i))));
    mrv::test::await(s.store->doc("things/a").set({{"n", 0}}));
    s.live = s.store->doc("things/a").snapshots([&s](const DocumentSnapshot& snap) {
      s.seen.append(snap.data().value("n").toInt());
    });
  }
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return std::all_of(stores.begin(), stores.end(),
                       [](const Store& s) { return !s.seen.isEmpty(); });
  }));
  if (QFileInfo::exists(QStringLiteral("/proc/self/fd"))) {
    EXPECT_LE(fileSystemWatches(), before + 1);
  }

  // Another connection commits to every other file: only those files' stores hear of it.
  for (int i = 0; i < kFiles; i += 2) {
    DocumentStore writer(
        std::make_shared<SqliteBackend>(workspace.path(QStringLiteral("backend%1.sqlite").arg(i))));
    mrv::test::await(writer.doc("things/a").set({{"n", i + 1}}));
  }
  for (int i = 0; i < kFiles; i += 2) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return stores[i].seen.last() == i + 1; })) << i;
  }
  for (int i = 1; i < kFiles; i += 2) EXPECT_EQ(stores[i].seen, QList<qint64>{0}) << i;
}

// What a commit's notice tells the watches of other processes (on PostgreSQL): the documents it
// changed, in order, with their entries in the change log; nothing for a commit of no document;
// and no list at all (the log tells then) where one would pass a notice's size, or where a path
// holds a line break that would read as a line of its own.
TEST(CommitWatchTest, ANoticeNamesWhatItsCommitChangedOrLeavesItToTheLog) {
  using Change = CommitWatch::Change;
  const QStringList paths{"rooms/r 1/messages/m1", QStringLiteral("members/مريم"),
                          QStringLiteral("items/🌿北")};
  EXPECT_EQ(CommitWatch::changesIn(CommitWatch::noticeOf(41, paths)),
            (QList<Change>{{42, paths[0]}, {43, paths[1]}, {44, paths[2]}}));
  EXPECT_EQ(CommitWatch::changesIn(QByteArray()), QList<Change>{});

  QStringList many;
  for (int i = 0; i < 100; ++i)
    many.append(QStringLiteral("items/%1-%2").arg(QString(80, 'x')).arg(i));
  const QByteArray tooLong = CommitWatch::noticeOf(0, many);
  EXPECT_LT(tooLong.size(), 8000) << "PostgreSQL refuses a longer one, and the commit with it";
  EXPECT_EQ(CommitWatch::changesIn(tooLong), std::nullopt);
  EXPECT_EQ(
      CommitWatch::changesIn(CommitWatch::noticeOf(5, {QStringLiteral("items/a\n6 rooms/r1")})),
      std::nullopt);
  EXPECT_NE(CommitWatch::changesIn(CommitWatch::noticeOf(0, many.mid(0, 80))), std::nullopt)
      << "what fits is named";
}

}  // namespace
}  // namespace mrv::backend
