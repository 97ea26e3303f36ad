#include "platform/prefs/file_preferences.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <limits>

#include "support/file_modes.h"
#include "support/temp_workspace.h"

namespace mrv::platform {
namespace {

class FilePreferencesTest : public ::testing::Test {
 protected:
  QString file() const { return workspace.path(QStringLiteral("profile/preferences.json")); }
  void writeRaw(const QByteArray& bytes) {
    QDir().mkpath(workspace.path(QStringLiteral("profile")));
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QStringList asideFiles() const {
    return QDir(workspace.path(QStringLiteral("profile")))
        .entryList({QStringLiteral("preferences.json.corrupt-*")});
  }

  test::TempWorkspace workspace;
};

TEST_F(FilePreferencesTest, EveryKindOfValueSurvivesARestart) {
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
  EXPECT_EQ(test::modeOf(nested), 0600);
  EXPECT_EQ(test::modeOf(workspace.path(QStringLiteral("made"))), 0700);
  EXPECT_EQ(test::modeOf(workspace.path(QStringLiteral("made/profile"))), 0700);
}

TEST_F(FilePreferencesTest, TypedReadsOfAnotherTypeGiveNothing) {
  FilePreferences prefs(file());
  prefs.setString(QStringLiteral("themeMode"), QStringLiteral("1"));
  prefs.setInt(QStringLiteral("count"), 5);
  EXPECT_FALSE(prefs.getInt(QStringLiteral("themeMode")).has_value());
  EXPECT_FALSE(prefs.getBool(QStringLiteral("count")).has_value());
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
  ASSERT_TRUE(FilePreferences(file()).clear());
  EXPECT_TRUE(FilePreferences(file()).keys().isEmpty());
}

TEST_F(FilePreferencesTest, UnreadableFilesAreMovedAsideAndTheStoreStartsEmpty) {
  const std::vector<QByteArray> corrupt = {
      "{\"format\": 1, \"values\": {\"locale\": {\"string\": \"en",  // cut short by a crash
      "\x00\x01garbage",
      "[1, 2, 3]",
      "{\"format\": 99, \"values\": {}}",
  };
  for (const QByteArray& bytes : corrupt) {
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

TEST_F(FilePreferencesTest, FailedWriteKeepsThePreviousContent) {
  // The profile "folder" is a plain file, so nothing can be written below it.
  QFile blocker(workspace.path(QStringLiteral("blocked")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  FilePreferences prefs(workspace.path(QStringLiteral("blocked/preferences.json")));
  EXPECT_FALSE(prefs.setString(QStringLiteral("locale"), QStringLiteral("de-DE")));
  EXPECT_FALSE(prefs.containsKey(QStringLiteral("locale")));
}

TEST_F(FilePreferencesTest, StoringTheValueAlreadyHeldLeavesTheFileAlone) {
  FilePreferences prefs(file());
  ASSERT_TRUE(prefs.setInt(QStringLiteral("tab"), 2));
  QFile written(file());
  writeRaw("marker");  // any rewrite would replace this

  EXPECT_TRUE(prefs.setInt(QStringLiteral("tab"), 2));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), QByteArray("marker"));
  written.close();

  EXPECT_TRUE(prefs.setDouble(QStringLiteral("tab"), 2.0));  // another type is another value
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_NE(written.readAll(), QByteArray("marker"));
}

}  // namespace
}  // namespace mrv::platform
