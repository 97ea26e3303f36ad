/*
 * Uploads photos and covers through the storage service and checks what reaches the storage
 * backend, how failures are retried and what the failure report says. The service finds its auth
 * client, file storage and image compressor in the plugin registry, which the fixture fills before
 * a test starts. The file storage there wraps a counting backend that notes each put and passes it
 * on to the real file store. Uploads need a signed-in member, so tests sign in first unless the
 * signed-out failure is the point.
 */
#include "app/services/storage_service.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "app/photo_fixture.h"
#include "backend/file_store.h"
#include "platform/auth/auth_caller_identity.h"
#include "platform/files/file_storage.h"
#include "services_fixture.h"

namespace mrv {
namespace {

using platform::Caller;
using namespace platform::files;

// The embedded file storage, with what reaches it counted and the next puts made to fail.
class CountingStorage : public StorageBackend {
 public:
  explicit CountingStorage(std::shared_ptr<StorageBackend> real) : m_real(std::move(real)) {}

  // The attempt is recorded before a failure is injected, so a failed put followed by a successful
  // retry counts as 2.
  QCoro::Task<ObjectMetadata> put(Caller caller, QString path, std::optional<QByteArray> bytes,
                                  QString sourceFile, SettableMetadata metadata) override {
    ++puts;
    sources << (bytes ? QStringLiteral("memory") : sourceFile);
    // Looked at during the put, because the service removes its temporary file afterwards. Puts
    // from memory leave the flag as it was.
    if (sourceFile.size()) sourceExisted = QFileInfo::exists(sourceFile);
    lastMetadata = metadata;
    // Each put uses up one queued code and throws before the real storage is reached, so a failed
    // attempt stores nothing.
    if (!failures.isEmpty()) throw Error(failures.takeFirst(), QStringLiteral("injected"));
    co_return co_await m_real->put(caller, path, bytes, sourceFile, metadata);
  }
  // This and the calls below go straight to the real storage and are not counted, so the counter
  // stands for uploads alone.
  QCoro::Task<ObjectMetadata> metadata(Caller caller, QString path) override {
    co_return co_await m_real->metadata(caller, path);
  }
  QCoro::Task<QString> downloadUrl(Caller caller, QString path) override {
    co_return co_await m_real->downloadUrl(caller, path);
  }
  QCoro::Task<> remove(Caller caller, QString path) override {
    co_await m_real->remove(caller, path);
  }
  std::optional<QString> pathOfUrl(const QUrl& url) const override {
    return m_real->pathOfUrl(url);
  }
  std::shared_ptr<DownloadServer> downloadServer() const override {
    return m_real->downloadServer();
  }

  int puts = 0;
  QStringList sources;
  bool sourceExisted = false;
  SettableMetadata lastMetadata;
  QStringList failures;

 private:
  std::shared_ptr<StorageBackend> m_real;
};

class StorageServiceTest : public test::ServicesTest {
 protected:
  StorageServiceTest() {
    // Temporary files now land inside the workspace, where a test can see whether they were
    // removed. The directory has to exist before the first one is made.
    qputenv("TMPDIR", tempDir().toUtf8());
    QDir().mkpath(tempDir());
    auth = test::authClient(accounts, workspace);
    auto& registry = PluginRegistry::instance();
    registry.registrar(QStringLiteral("auth")).provide(auth);
    registry.registrar(QStringLiteral("file_storage"))
        .provide(std::make_shared<FileStorage>(
            storage, std::make_shared<platform::auth::AuthCallerIdentity>()));
    // The type is named so that the scripted object is registered as the compressor interface and
    // not under its own class.
    registry.registrar(QStringLiteral("image_compression"))
        .provide<platform::images::ImageCompressor>(compressor);
    setDiagnosticClipboardWriter([this](const QString& text) { clipboard << text; });
  }
  // The clipboard writer captures this fixture and TMPDIR points into its workspace, so both are
  // reset before they go away.
  ~StorageServiceTest() override {
    setDiagnosticClipboardWriter({});
    qunsetenv("TMPDIR");
  }
  // Creating the account also signs it in. The returned uid is part of the storage paths the tests
  // check.
  QString signIn() {
    return run(auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                                    QStringLiteral("secret-pass-1")))
        .user.uid;
  }
  QString tempDir() const { return workspace.path(QStringLiteral("tmp")); }
  // For uploads that should succeed; tests that expect a failure call the service through errorOf
  // instead.
  QString store(const QByteArray& bytes, bool highFidelity = false) {
    return run(StorageService::storePersonalPhoto(bytes, highFidelity));
  }

  std::shared_ptr<platform::auth::Auth> auth;
  // The registry's file storage holds this same object, so a test can read counts and queue
  // failures while the service uses it.
  std::shared_ptr<CountingStorage> storage = std::make_shared<CountingStorage>(
      std::make_shared<backend::FileStore>(workspace.backendFile()));
  std::shared_ptr<test::ScriptedCompressor> compressor =
      std::make_shared<test::ScriptedCompressor>();
  QStringList clipboard;
};

TEST_F(StorageServiceTest, TheSameBytesAreStoredOnceUnderTheirHash) {
  const QString uid = signIn();
  const QByteArray png = test::pngBytes();
  const QString url = store(png);
  // The second upload finds the object already stored under its hash and returns the same URL
  // without another put.
  EXPECT_EQ(store(png), url);
  EXPECT_EQ(storage->puts, 1);
  const QString digest = StorageService::sha1Hex(png);
  EXPECT_EQ(digest.size(), 40);
  // Reading the object back by a path built here proves that it is named by the uid and the
  // digest.
  const ObjectMetadata meta = run(PluginRegistry::instance()
                                      .get<FileStorage>()
                                      ->ref(QStringLiteral("users/%1/%2").arg(uid, digest))
                                      .getMetadata());
  EXPECT_EQ(meta.contentType, QStringLiteral("image/png"));
  // 604800 seconds are 7 days of 86400.
  EXPECT_EQ(meta.cacheControl, QStringLiteral("private, max-age=604800"));
  EXPECT_EQ(meta.customMetadata.value(QStringLiteral("owner_id")), uid);
}

TEST_F(StorageServiceTest, PayloadsAboveTheSizeClassGoThroughATemporaryFileThatIsRemoved) {
  signIn();
  // Exactly 204,800 bytes (200 × 1024) still go from memory. The next payload has 8 + 204,793 =
  // 204,801, one byte over, and its PNG signature gives the temporary file its suffix.
  store(QByteArray(204'800, 'a'));
  store(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(204'793, 'b'));
  ASSERT_EQ(storage->sources.size(), 2);
  EXPECT_EQ(storage->sources[0], QStringLiteral("memory"));
  EXPECT_TRUE(storage->sources[1].startsWith(tempDir() + QStringLiteral("/mrvn_")));
  EXPECT_TRUE(storage->sources[1].endsWith(QStringLiteral(".png")));
  EXPECT_TRUE(storage->sourceExisted);
  EXPECT_TRUE(QDir(tempDir()).isEmpty());
}

TEST_F(StorageServiceTest, OnlyPayloadsAboveTheProfileThresholdAreOfferedForReencoding) {
  signIn();
  // The personal limit is 360 × 1024 = 368,640 bytes, and the limit itself is not over it. With
  // high fidelity, 2 × 1024 × 1024 = 2,097,152 bytes are still not offered, so the flag selects a
  // higher limit.
  const struct {
    const char* name;
    qsizetype size;
    bool highFidelity;
    int compressorCalls;
  } cases[] = {
      {"personal at the threshold", 368'640, false, 0},
      {"personal one byte over", 368'641, false, 1},
      {"high fidelity at 2 MB", 2'097'152, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    compressor->calls = 0;
    // The fill bytes are 'c', 'd' and 'd'; the last two cases differ in size, so no case finds the
    // bytes of another already stored.
    const QByteArray bytes(c.size, static_cast<char>('c' + c.compressorCalls + c.highFidelity));
    store(bytes, c.highFidelity);
    EXPECT_EQ(compressor->calls, c.compressorCalls);
    // Not an image: the compressor fails and the bytes are stored as they came.
    EXPECT_EQ(run(StorageService::bytesForImageUpload(bytes, StorageService::kPersonal)), bytes);
  }
}

TEST_F(StorageServiceTest, AFailedUploadIsRetriedOnceOnlyForRetryableCodes) {
  signIn();
  const struct {
    const char* code;
    bool retried;
  } cases[] = {{"retry-limit-exceeded", true},
               {"unknown", true},
               {"cancelled", true},
               {"unauthorized", false}};
  int variant = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    storage->puts = 0;
    // One queued failure hits the first put. A retry then finds the queue empty and succeeds,
    // which makes 2 puts; a code that is not retried stops at 1.
    storage->failures = {QLatin1String(c.code)};
    // The height grows from 9 to 12 over the cases, giving new bytes each time. Bytes already
    // stored would be found by their hash and never reach put.
    const QByteArray bytes = test::jpegBytes(QSize(8, 8 + ++variant));
    if (c.retried) {
      EXPECT_FALSE(store(bytes).isEmpty());
      EXPECT_EQ(storage->puts, 2);
    } else {
      EXPECT_EQ(errorOf(StorageService::storePersonalPhoto(bytes)), QLatin1String(c.code));
      EXPECT_EQ(storage->puts, 1);
    }
  }
  // A service failure's report names its code.
  EXPECT_TRUE(clipboard.last().contains(QStringLiteral(
      "错误: mrv::Error: injected\n后端文件存储: code=unauthorized message=injected\n")))
      << clipboard.last().toStdString();
  // Two failures in a row: the retry's failure is final.
  storage->puts = 0;
  // Both puts fail, and the count of 2 below shows that there is no third attempt.
  storage->failures = {QStringLiteral("unknown"), QStringLiteral("unknown")};
  EXPECT_EQ(errorOf(StorageService::storePersonalPhoto(test::pngBytes(QSize(3, 3)))),
            QStringLiteral("unknown"));
  EXPECT_EQ(storage->puts, 2);
}

TEST_F(StorageServiceTest, ASignedOutUploadFailsAndItsReportSaysWhy) {
  // Nobody has signed in here. The extra map is context from the caller, which the report must
  // carry along.
  EXPECT_EQ(errorOf(StorageService::storePersonalPhoto(
                test::pngBytes(), false, {{QStringLiteral("slot"), QStringLiteral("2")}})),
            QLatin1String(errc::kFailedPrecondition));
  ASSERT_EQ(clipboard.size(), 1);
  const QString& report = clipboard.first();
  EXPECT_TRUE(report.startsWith(QStringLiteral("[MRVN 上传失败] ")));
  // Without a member the uid is empty and stands as "?" in the path. The caller's own "slot" line
  // comes after the built-in ones and before the stack.
  EXPECT_TRUE(report.contains(
      QStringLiteral("操作: storePersonalPhoto\n错误: mrv::StateError: storePersonalPhoto: not "
                     "signed in\ndir: users\nbytes_in: %1\nauth_uid: \nstorage_path: "
                     "users/?/<digest>\nslot: 2\n堆栈(前12行):\n")
          .arg(test::pngBytes().size())))
      << report.toStdString();
}

TEST_F(StorageServiceTest, ACoverIsStoredUnderItsActivityOnce) {
  const QString uid = signIn();
  const QByteArray jpeg = test::jpegBytes();
  // The path holds the activity id between the uid and the digest, so the same picture for another
  // activity would be a separate object.
  const QString url = run(StorageService::storeActivityCover(QStringLiteral("act1"), jpeg));
  EXPECT_EQ(run(StorageService::storeActivityCover(QStringLiteral("act1"), jpeg)), url);
  EXPECT_EQ(storage->puts, 1);
  EXPECT_EQ(storage->lastMetadata.customMetadata.value(QStringLiteral("activity_id")),
            QStringLiteral("act1"));
  // The URL is turned back into its path, which checks the place of storage without relying on how
  // the URL is written.
  EXPECT_EQ(PluginRegistry::instance().get<FileStorage>()->refFromUrl(url).fullPath(),
            QStringLiteral("activity_covers/%1/act1/%2").arg(uid, StorageService::sha1Hex(jpeg)));
}

TEST(StorageContentTypeTest, TheFirstBytesNameTheType) {
  // Lengths are given because a plain literal would end at the first zero byte after "RIFF". WebP
  // needs all 12 bytes, so 11 fall back to JPEG, as do a PNG signature cut to 4 bytes and a GIF.
  const struct {
    QByteArray bytes;
    const char* type;
  } cases[] = {
      {QByteArray("\xFF\xD8\xFF", 3), "image/jpeg"},
      {QByteArray("RIFF\0\0\0\0WEBP", 12), "image/webp"},
      {QByteArray("RIFF\0\0\0\0WEB", 11), "image/jpeg"},
      {QByteArray("\x89PNG\r\n\x1a\n", 8), "image/png"},
      {QByteArray("\x89PNG", 4), "image/jpeg"},
      {QByteArray("GIF89a"), "image/jpeg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StorageService::guessImageContentType(c.bytes), QLatin1String(c.type))
        << c.bytes.toHex().toStdString();
  }
}

}  // namespace
}  // namespace mrv
