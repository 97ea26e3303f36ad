/*
 * Exercises FilePreferences on real files in a temporary workspace. A change is held in memory at
 * once and written later by a task on the shared pool; flush and the end of the store are the
 * points at which pending changes are written out. Tests therefore read the raw bytes, or open
 * another store on the same path, to see what a restart would find. Other tests place damaged
 * files before the store opens and check what it keeps, what it drops and what copy it leaves
 * beside the original.
 */
#include "platform/prefs/file_preferences.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "engine/off_thread.h"
#include "support/file_modes.h"
#include "support/temp_workspace.h"

namespace mrv::platform {
namespace {

class FilePreferencesTest : public ::testing::Test {
 protected:
  QString file() const { return workspace.path(QStringLiteral("profile/preferences.json")); }
  // Must run before the store under test is made when the bytes are meant to be loaded. QFile does
  // not create folders, hence the mkpath, and its destructor closes the file, so the bytes are
  // written out by the time this returns.
  void writeRaw(const QByteArray& bytes) {
    QDir().mkpath(workspace.path(QStringLiteral("profile")));
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // Gives bare file names, so callers put the profile folder in front again. A folder that does
  // not exist gives an empty list.
  QStringList asideFiles() const {
    return QDir(workspace.path(QStringLiteral("profile")))
        .entryList({QStringLiteral("preferences.json.corrupt-*")});
  }

  test::TempWorkspace workspace;
};

TEST_F(FilePreferencesTest, EveryKindOfValueSurvivesARestart) {
  // These are values that a loose format would blur. The qint64 limits lie far beyond 2^53, above
  // which a double cannot hold every whole number; 3.0 has to stay a double and not become the
  // integer 3; an empty text or list has to count as present, not as missing.
  const std::vector<std::pair<QString, PrefValue>> cases = {
      {QStringLiteral("locale"), QStringLiteral("zh-TW")},
      {QStringLiteral("emptyText"), QString()},
      {QStringLiteral("themeMode"), qint64{2}},
      {QStringLiteral("bigNumber"), std::numeric_limits<qint64>::max()},
      {QStringLiteral("smallNumber"), std::numeric_limits<qint64>::min()},
      {QStringLiteral("ratio"), 0.125},
      {QStringLiteral("wholeFraction"), 3.0},
      {QStringLiteral("flag"), false},
      {QStringLiteral("packs"), QStringList{QStringLiteral("af"), QStringLiteral("sq")}},
      {QStringLiteral("emptyList"), QStringList{}},
  };
  {
    // The inner scope ends this store, and so writes what is pending, before the second one loads
    // the file.
    FilePreferences prefs(file());
    for (const auto& [key, value] : cases)
      ASSERT_TRUE(prefs.setValue(key, value)) << key.toStdString();
  }
  FilePreferences reopened(file());
  for (const auto& [key, value] : cases) {
    const auto read = reopened.value(key);
    ASSERT_TRUE(read.has_value()) << key.toStdString();
    EXPECT_EQ(*read, value) << key.toStdString();
  }
  EXPECT_EQ(reopened.keys().size(), static_cast<qsizetype>(cases.size()));
  EXPECT_TRUE(asideFiles().isEmpty()) << "a readable file keeps no copy";
}

TEST_F(FilePreferencesTest, TheFileAndTheFolderItMakesAreOwnerOnly) {
  const test::UmaskScope umask;
  const QString nested = workspace.path(QStringLiteral("made/profile/preferences.json"));
  FilePreferences prefs(nested);
  ASSERT_TRUE(prefs.setValue(QStringLiteral("locale"), QStringLiteral("de")));
  ASSERT_TRUE(prefs.setValue(QStringLiteral("locale"), QStringLiteral("fr")));  // a rewrite
  prefs.flush();
  EXPECT_EQ(test::modeOf(nested), 0600);
  // Both levels are checked because the store has to create both, and the outer one must be as
  // closed as the inner.
  EXPECT_EQ(test::modeOf(workspace.path(QStringLiteral("made"))), 0700);
  EXPECT_EQ(test::modeOf(workspace.path(QStringLiteral("made/profile"))), 0700);
}

TEST_F(FilePreferencesTest, TypedReadsOfAnotherTypeGiveNothing) {
  FilePreferences prefs(file());
  prefs.setString(QStringLiteral("themeMode"), QStringLiteral("1"));
  prefs.setInt(QStringLiteral("count"), 5);
  EXPECT_FALSE(prefs.getInt(QStringLiteral("themeMode")).has_value());
  EXPECT_FALSE(prefs.getBool(QStringLiteral("count")).has_value());
  // An integer can be read as a double, so 5 gives 5.0, but the text "1" is not parsed as a number
  // and 5 is not taken for true.
  EXPECT_EQ(prefs.getDouble(QStringLiteral("count")), 5.0);
  EXPECT_FALSE(prefs.getString(QStringLiteral("missing")).has_value());
}

TEST_F(FilePreferencesTest, RemoveAndClearAreDurable) {
  {
    FilePreferences prefs(file());
    prefs.setString(QStringLiteral("a"), QStringLiteral("1"));
    prefs.setString(QStringLiteral("b"), QStringLiteral("2"));
    ASSERT_TRUE(prefs.remove(QStringLiteral("a")));
  }
  EXPECT_EQ(FilePreferences(file()).keys(), QStringList{QStringLiteral("b")});
  // The temporary store lives until the end of this statement, and its end writes the cleared
  // state before the next line opens the file.
  ASSERT_TRUE(FilePreferences(file()).clear());
  EXPECT_TRUE(FilePreferences(file()).keys().isEmpty());
}

TEST_F(FilePreferencesTest, UnreadableFilesAreMovedAsideAndTheStoreStartsEmpty) {
  // The files fail at different depths: JSON that breaks off, an array where an object is needed,
  // and a well-formed object whose format number, 99, is not accepted.
  const std::vector<QByteArray> corrupt = {
      "{\"format\": 1, \"values\": {\"locale\": {\"string\": \"en",  // cut short by a crash
      "\x00\x01garbage",
      "[1, 2, 3]",
      "{\"format\": 99, \"values\": {}}",
  };
  for (const QByteArray& bytes : corrupt) {
    // Copies from the round before are removed, so the single copy counted below belongs to this
    // file.
    for (const QString& aside : asideFiles())
      QFile::remove(workspace.path(QStringLiteral("profile/") + aside));
    writeRaw(bytes);
    FilePreferences prefs(file());
    EXPECT_TRUE(prefs.keys().isEmpty()) << bytes.toStdString();
    EXPECT_EQ(asideFiles().size(), 1) << "the unreadable file is kept for inspection";
    EXPECT_TRUE(prefs.setBool(QStringLiteral("fresh"), true));
    EXPECT_EQ(FilePreferences(file()).getBool(QStringLiteral("fresh")), true);
  }
}

TEST_F(FilePreferencesTest, UnreadableEntriesAreDroppedOthersKeptAndTheOriginalKeptAside) {
  // Each value is wrapped in an object that names its type. Here "bad" has a known type with text
  // that is no number, and "odd" has an unknown type. "ok" starts as true so that storing false
  // later is a real change; storing an equal value would write nothing.
  const QByteArray original =
      R"({"format": 1, "values": {"ok": {"bool": true}, "bad": {"int": "twelve"}, "odd": {"colour": 1}}})";
  writeRaw(original);
  FilePreferences prefs(file());
  EXPECT_EQ(prefs.keys(), QStringList{QStringLiteral("ok")});

  // The next write drops the unreadable entries from the file; the copy still has them.
  ASSERT_TRUE(prefs.setBool(QStringLiteral("ok"), false));
  const QStringList aside = asideFiles();
  ASSERT_EQ(aside.size(), 1);
  QFile copy(workspace.path(QStringLiteral("profile/") + aside.first()));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), original);
}

TEST_F(FilePreferencesTest, AFailedWriteIsReportedByTheNextChangeAndRetriedWithIt) {
  // The profile "folder" is a plain file, so nothing can be written below it.
  const QString blocked = workspace.path(QStringLiteral("blocked"));
  QFile blocker(blocked);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString path = workspace.path(QStringLiteral("blocked/preferences.json"));
  {
    FilePreferences prefs(path);
    // The write happens later: the first change cannot know it will fail.
    EXPECT_TRUE(prefs.setString(QStringLiteral("locale"), QStringLiteral("de-DE")));
    // Forces the write to be tried now, so its failure is already known when the next change is
    // made.
    prefs.flush();
    // The result tells how the last write went, not whether this change was taken: the theme is
    // held in memory and reaches the file later.
    EXPECT_FALSE(prefs.setString(QStringLiteral("theme"), QStringLiteral("dark")));
    // Held for this run all the same.
    EXPECT_EQ(prefs.getString(QStringLiteral("locale")), QStringLiteral("de-DE"));
    prefs.flush();

    ASSERT_TRUE(QFile::remove(blocked));
    EXPECT_FALSE(prefs.setInt(QStringLiteral("tab"), 1));  // still reports the last failure
    // With the blocker gone the folder can be made. This write carries the whole state, so the
    // locale and theme left over from the failed writes go to disk together with the tab, and the
    // next change reports success.
    prefs.flush();
    EXPECT_TRUE(prefs.setInt(QStringLiteral("tab"), 2));
  }
  FilePreferences reopened(path);
  EXPECT_EQ(reopened.getString(QStringLiteral("locale")), QStringLiteral("de-DE"));
  EXPECT_EQ(reopened.getString(QStringLiteral("theme")), QStringLiteral("dark"));
  EXPECT_EQ(reopened.getInt(QStringLiteral("tab")), 2);
}

TEST_F(FilePreferencesTest, ABurstOfChangesMakesFewWritesAndKeepsTheLastOfEach) {
  FilePreferences prefs(file());
  constexpr int kChanges = 200;
  for (int i = 0; i < kChanges; ++i) {
    ASSERT_TRUE(prefs.setInt(QStringLiteral("step"), i));
    ASSERT_TRUE(prefs.setString(QStringLiteral("名前 🌿"), QStringLiteral("مرحبا %1").arg(i)));
  }
  prefs.remove(QStringLiteral("gone"));
  prefs.flush();
  // Each write takes the latest state; it is not one write per change.
  EXPECT_LT(prefs.writesMade(), kChanges / 4);
  const FilePreferences reopened(file());
  EXPECT_EQ(reopened.getInt(QStringLiteral("step")), kChanges - 1);
  EXPECT_EQ(reopened.getString(QStringLiteral("名前 🌿")),
            QStringLiteral("مرحبا %1").arg(kChanges - 1));
}

TEST_F(FilePreferencesTest, ChangesMadeJustBeforeTheEndAreOnDisk) {
  // Reads the bytes without a second store, so nothing but the file itself is judged. A file that
  // cannot be opened reads as empty and fails the checks for expected text.
  auto readBack = [this] {
    QFile f(file());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  {
    FilePreferences prefs(file());
    prefs.setString(QStringLiteral("a"), QStringLiteral("first"));
    prefs.setString(QStringLiteral("a"), QStringLiteral("flushed"));
    // The app's quit path flushes while the store is still held.
    prefs.flush();
    EXPECT_TRUE(readBack().contains("flushed"));
    // Both changes went to the same key, so only the later value may be in the file.
    EXPECT_FALSE(readBack().contains("first"));
    prefs.setString(QStringLiteral("b"), QStringLiteral("last words"));
  }
  // The store's end waits for its writer.
  EXPECT_TRUE(readBack().contains("last words"));
}

// The file is written on the shared pool, which decoding or hashing may keep busy at quit time:
// the quit's flush and the store's end write what is pending themselves instead of waiting for a
// free thread, and a write task still queued after the store ended touches nothing of it.
TEST_F(FilePreferencesTest, FlushAndTheEndDoNotWaitForABusyPool) {
  QThreadPool& pool = offThreadPool();
  std::mutex gateMutex;
  std::condition_variable gate;
  bool open = false;
  // One blocked task for each thread the pool may use, so a write task started later can only
  // queue.
  for (int i = 0; i < pool.maxThreadCount(); ++i) {
    pool.start([&] {
      std::unique_lock lock(gateMutex);
      // The condition is tested before waiting and after each wake-up, so a task that starts after
      // the gate has opened does not wait at all.
      gate.wait(lock, [&] { return open; });
    });
  }
  auto readBack = [this] {
    QFile f(file());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  {
    FilePreferences prefs(file());
    ASSERT_TRUE(prefs.setString(QStringLiteral("名前 🌿"), QStringLiteral("مرحبا")));
    // The gate opens only further down, so a flush that waited for a pool thread would hang here.
    prefs.flush();
    EXPECT_TRUE(readBack().contains("مرحبا"));
    ASSERT_TRUE(prefs.setString(QStringLiteral("b"), QStringLiteral("last words")));
  }
  EXPECT_TRUE(readBack().contains("last words"));
  {
    // The flag is changed under the mutex so that no task can miss the change between testing it
    // and going to sleep.
    std::lock_guard lock(gateMutex);
    open = true;
  }
  gate.notify_all();
  // Lets write tasks still queued run after their store has ended. It also keeps the mutex,
  // condition and flag alive until the tasks that refer to them are done.
  pool.waitForDone();
  EXPECT_EQ(FilePreferences(file()).getString(QStringLiteral("b")), QStringLiteral("last words"));
}

TEST_F(FilePreferencesTest, StoringTheValueAlreadyHeldLeavesTheFileAlone) {
  FilePreferences prefs(file());
  ASSERT_TRUE(prefs.setInt(QStringLiteral("tab"), 2));
  prefs.flush();
  QFile written(file());
  // The store is not told of this and still holds 2 for the tab, so the next call is compared with
  // memory, not with the file.
  writeRaw("marker");  // any rewrite would replace this

  EXPECT_TRUE(prefs.setInt(QStringLiteral("tab"), 2));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), QByteArray("marker"));
  written.close();

  EXPECT_TRUE(prefs.setDouble(QStringLiteral("tab"), 2.0));  // another type is another value
  prefs.flush();
  // Opening by name again reads whatever file now stands at the path, even if the write put a new
  // one there.
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_NE(written.readAll(), QByteArray("marker"));
}

}  // namespace
}  // namespace mrv::platform
