/*
 * Checks that voice messages are downloaded once, kept under a predictable name and trimmed by
 * count and size. The cache is static, so the fixture points it at a temporary folder and lets it
 * reach the loopback server for the length of a test. Tests publish a body with serve(), ask the
 * cache for its URL, then look at the folder and at the requests the server recorded.
 */
#include "app/services/voice_message_cache.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "engine/error.h"
#include "support/loopback_web_server.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv {
namespace {

// The cache in a folder of the test's own, downloading from a loopback web.
class VoiceMessageCacheTest : public ::testing::Test, protected test::TaskHelpers {
 protected:
  void SetUp() override {
    VoiceMessageCache::useDirectory(workspace.path("voice"));
    VoiceMessageCache::reachLoopback(true);
  }
  // Both settings belong to the process, so they are put back for tests that run later.
  void TearDown() override {
    VoiceMessageCache::reachLoopback(false);
    VoiceMessageCache::useDirectory({});
  }
  QString serve(const QString& path, const QByteArray& body, int status = 200) {
    web.pages.insert(path.toUtf8(), {.status = status, .contentType = "audio/mp4", .body = body});
    return web.url(path).toString();
  }
  // A file in the cache folder, `minutesOld` old and `size` bytes long (sparse: nothing is
  // written).
  void cached(const QString& name, qint64 size, int minutesOld) {
    QFile file(QDir(VoiceMessageCache::ensureDir()).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
    // The age is subtracted from now, so a larger minutesOld makes an older file; trimming orders
    // files by this time.
    file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * minutesOld),
                     QFileDevice::FileModificationTime);
  }
  int requestsFor(const QByteArray& path) const {
    int n = 0;
    // A request line reads like "GET /v.m4a HTTP/1.1", so the second word is the path; a match
    // adds 1 and a mismatch 0.
    for (const QByteArray& request : web.requests) n += request.split(' ').value(1) == path;
    return n;
  }

  test::TempWorkspace workspace;
  test::LoopbackWebServer web;
};

TEST_F(VoiceMessageCacheTest, NamesComeFromTheIdAndTheUrlsDigest) {
  // A dot, slash or blank becomes one underscore, while letters, digits, "-" and "_" stay. The six
  // characters of "../../" give six underscores, so an id cannot lead out of the folder.
  const struct {
    const char* id;
    const char* prefix;
  } cases[] = {
      {"abc.1", "abc_1_"},
      {"a/b c", "a_b_c_"},
      {"../../etc/passwd", "______etc_passwd_"},
      {"x-y_Z9", "x-y_Z9_"},
  };
  for (const auto& c : cases) {
    const QString name = VoiceMessageCache::fileName(c.id, "https://h/v");
    EXPECT_TRUE(name.startsWith(c.prefix)) << name.toStdString();
    // The name is the prefix, 16 digest characters and the 4 of ".m4a": "abc.1" gives 6 + 16 + 4 =
    // 26.
    EXPECT_EQ(name.size(), QString(c.prefix).size() + 16 + 4) << name.toStdString();
    EXPECT_TRUE(name.endsWith(".m4a"));
  }
  EXPECT_NE(VoiceMessageCache::fileName("m", "https://h/a"),
            VoiceMessageCache::fileName("m", "https://h/b"));
}

TEST_F(VoiceMessageCacheTest, CallersAtOnceShareOneDownloadAndAnEmptyFileIsFetchedAgain) {
  const QString url = serve("/v.m4a", "voice bytes");
  // Both tasks are made before either is awaited, so the second call meets the first one's
  // download still under way.
  auto first = VoiceMessageCache::getOrDownload("m1", url);
  auto second = VoiceMessageCache::getOrDownload("m1", url);
  const QString a = run(std::move(first));
  const QString b = run(std::move(second));
  EXPECT_EQ(a, b);
  EXPECT_EQ(requestsFor("/v.m4a"), 1);
  QFile file(a);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "voice bytes");
  file.close();
  // The download goes through a ".tmp" neighbour, which must be gone once the final file is there.
  EXPECT_FALSE(QFileInfo::exists(a + ".tmp"));
  EXPECT_EQ(VoiceMessageCache::peek("m1", url), a);

  // A file cut to nothing is no cached file.
  ASSERT_TRUE(QFile(a).resize(0));
  EXPECT_FALSE(VoiceMessageCache::peek("m1", url).has_value());
  run(VoiceMessageCache::getOrDownload("m1", url));
  EXPECT_EQ(requestsFor("/v.m4a"), 2);
}

TEST_F(VoiceMessageCacheTest, AFailedDownloadReachesEveryCallerAndTheNextCallTriesAgain) {
  const QString missing = serve("/gone.m4a", "missing", 404);
  const QString empty = serve("/empty.m4a", "");
  auto first = VoiceMessageCache::getOrDownload("m", missing);
  auto second = VoiceMessageCache::getOrDownload("m", missing);
  for (auto* task : {&first, &second}) {
    try {
      run(std::move(*task));
      ADD_FAILURE() << "a 404 gave a file";
    } catch (const Error& e) {
      EXPECT_TRUE(e.message().startsWith("voice download 404")) << e.message().toStdString();
    }
  }
  // The two callers above shared one request and its failure; this call makes the second, so the
  // failure was not remembered.
  EXPECT_THROW(run(VoiceMessageCache::getOrDownload("m", missing)), Error);
  EXPECT_EQ(requestsFor("/gone.m4a"), 2);
  try {
    run(VoiceMessageCache::getOrDownload("e", empty));
    ADD_FAILURE() << "an empty body gave a file";
  } catch (const Error& e) {
    // A body of no bytes is an error even with status 200, otherwise an empty file would be stored
    // that peek() then refuses.
    EXPECT_EQ(e.message(), "empty voice body");
  }
  // Neither failure leaves a file behind, partial ones included.
  EXPECT_TRUE(QDir(VoiceMessageCache::ensureDir()).isEmpty());
}

// A message that names this machine's own services gets nothing from them.
TEST_F(VoiceMessageCacheTest, AMessagesAddressMayNotReachThisMachine) {
  // Takes back what SetUp allowed; the refusal must come before a request is sent, so the server
  // sees none.
  VoiceMessageCache::reachLoopback(false);
  const QString url = serve("/v.m4a", "voice bytes");
  EXPECT_THROW(run(VoiceMessageCache::getOrDownload("m", url)), Error);
  EXPECT_TRUE(web.requests.isEmpty());
}

TEST_F(VoiceMessageCacheTest, TrimmingDropsTheOldestFilesUntilBothLimitsHold) {
  // 401 files: the oldest one goes.
  for (int i = 0; i < 401; ++i) cached(QStringLiteral("f%1.m4a").arg(i), 10, 1000 - i);
  // Though older than the rest, a partial file is neither counted nor removed, since a download
  // may still be writing it.
  cached("partial.m4a.tmp", 10, 5000);
  VoiceMessageCache::trimIfNeeded();
  QDir folder(VoiceMessageCache::ensureDir());
  EXPECT_FALSE(folder.exists("f0.m4a"));
  EXPECT_TRUE(folder.exists("f1.m4a"));
  EXPECT_TRUE(folder.exists("partial.m4a.tmp"));
  EXPECT_EQ(folder.entryList({"*.m4a"}, QDir::Files).size(), 400);
  // Clears the first round's files so that the size limit alone decides the next one.
  for (const QString& name : folder.entryList({"*.m4a"}, QDir::Files)) folder.remove(name);

  // 210 MB in four files: the oldest go until at most 200 MiB are left.
  for (int i = 0; i < 4; ++i) cached(QStringLiteral("big%1.m4a").arg(i), 52'500'000, 100 - i);
  // Four files make 210,000,000 bytes, above the 209,715,200 of 200 MiB; dropping big0 leaves
  // 157,500,000, so trimming stops there.
  VoiceMessageCache::trimIfNeeded();
  EXPECT_EQ(folder.entryList({"*.m4a"}, QDir::Files),
            (QStringList{"big1.m4a", "big2.m4a", "big3.m4a"}));
}

}  // namespace
}  // namespace mrv
