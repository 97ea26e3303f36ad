#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QUrlQuery>

#include "backend/file_store.h"
#include "cloud_fixture.h"
#include "platform/files/file_storage.h"
#include "platform/files/storage_network_access.h"
#include "support/file_modes.h"
#include "support/qml_harness.h"

namespace mrv::backend::test {
namespace {

using namespace platform::files;

class FileStoreTest : public CloudTest {
 protected:
  FileStoreTest() { signIn(); }

  QString memberPath(const QString& name) const {
    return QStringLiteral("users/%1/%2").arg(QLatin1String(kMember), name);
  }

  // What the app's network access answers for a URL: status and body.
  std::pair<int, QByteArray> download(const QString& url) {
    StorageNetworkAccessManager network(store->downloadServer());
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(url))));
    if (!reply->isFinished()) {
      QSignalSpy finished(reply.get(), &QNetworkReply::finished);
      EXPECT_TRUE(finished.wait(5000));
    }
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
  }

  std::shared_ptr<FileStore> store = std::make_shared<FileStore>(workspace.backendFile());
  FileStorage storage{store, identity};
};

QByteArray pngBytes(QColor colour, QSize size = QSize(8, 6)) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TEST_F(FileStoreTest, PutReadUrlAndDelete) {
  const auto ref = storage.ref(memberPath(QStringLiteral("abc")));
  const QByteArray bytes("first version");
  const UploadSnapshot snapshot =
      run(ref.putData(bytes, {QStringLiteral("image/webp"),
                              QStringLiteral("private, max-age=604800"),
                              {{QStringLiteral("owner_id"), QLatin1String(kMember)}}}));
  EXPECT_EQ(snapshot.state, TaskState::Success);
  EXPECT_EQ(snapshot.totalBytes, bytes.size());
  EXPECT_EQ(snapshot.ref->fullPath(), ref.fullPath());

  const ObjectMetadata meta = run(ref.getMetadata());
  EXPECT_EQ(meta.name, QStringLiteral("abc"));
  EXPECT_EQ(meta.size, bytes.size());
  EXPECT_EQ(meta.contentType, QStringLiteral("image/webp"));
  EXPECT_EQ(meta.cacheControl, QStringLiteral("private, max-age=604800"));
  EXPECT_EQ(meta.customMetadata.value(QStringLiteral("owner_id")), QLatin1String(kMember));
  EXPECT_EQ(meta.timeCreatedMicros, FakeClock::kDefaultStartMicros);

  const QString url = run(ref.getDownloadUrl());
  EXPECT_TRUE(url.startsWith(QStringLiteral("https://files.marovine.localhost/")))
      << url.toStdString();
  EXPECT_EQ(storage.refFromUrl(url).fullPath(), ref.fullPath());
  EXPECT_EQ(download(url), std::make_pair(200, bytes));

  // A new upload replaces the bytes but keeps the URL handed out before, and its creation time.
  fakeClock.advance(std::chrono::seconds(5));
  run(ref.putData("second", {}));
  const ObjectMetadata replaced = run(ref.getMetadata());
  EXPECT_EQ(replaced.generation, meta.generation + 1);
  EXPECT_EQ(replaced.timeCreatedMicros, meta.timeCreatedMicros);
  EXPECT_EQ(replaced.contentType, QStringLiteral("application/octet-stream"));
  EXPECT_TRUE(replaced.customMetadata.isEmpty());
  EXPECT_EQ(run(ref.getDownloadUrl()), url);
  EXPECT_EQ(download(url).second, QByteArray("second"));
  // The replaced bytes do not linger on disk.
  EXPECT_EQ(QDir(store->folder()).entryList(QDir::Files).size(), 1);

  run(ref.remove());
  EXPECT_EQ(errorOf(ref.getMetadata()), QStringLiteral("object-not-found"));
  EXPECT_EQ(errorOf(ref.getDownloadUrl()), QStringLiteral("object-not-found"));
  EXPECT_EQ(errorOf(ref.remove()), QStringLiteral("object-not-found"));
  EXPECT_EQ(download(url).first, 404);
  EXPECT_TRUE(QDir(store->folder()).entryList(QDir::Files).isEmpty());
}

TEST_F(FileStoreTest, PutsAFileAndServesOnlyWithItsToken) {
  const QString local = workspace.path(QStringLiteral("voice.m4a"));
  QFile file(local);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  const QByteArray audio(300 * 1024, 'v');
  file.write(audio);
  file.close();
  const auto ref = storage.ref(QStringLiteral("rooms/r1/voicehash"));
  const UploadSnapshot snapshot = run(ref.putFile(local, {QStringLiteral("audio/mp4"), {}, {}}));
  EXPECT_EQ(snapshot.metadata.size, audio.size());
  const QString url = run(ref.getDownloadUrl());
  EXPECT_EQ(download(url), std::make_pair(200, audio));

  QUrl forged(url);
  QUrlQuery query(forged);
  query.removeAllQueryItems(QStringLiteral("token"));
  forged.setQuery(query);
  EXPECT_EQ(download(forged.toString()).first, 403);
  query.addQueryItem(QStringLiteral("token"), QStringLiteral("0000"));
  forged.setQuery(query);
  EXPECT_EQ(download(forged.toString()).first, 403);

  EXPECT_EQ(errorOf(storage.ref(QStringLiteral("rooms/r1/other"))
                        .putFile(workspace.path(QStringLiteral("missing")))),
            QStringLiteral("unknown"));
  EXPECT_EQ(errorOf(storage.ref(QStringLiteral("rooms/r1/other")).getMetadata()),
            QStringLiteral("object-not-found"));
}

// Stored bytes are the member's alone, from bytes or from a file that others may read.
TEST_F(FileStoreTest, StoredBytesAndTheirFolderAreOwnerOnly) {
  const mrv::test::UmaskScope umask;
  const QString local = workspace.path(QStringLiteral("shared.bin"));
  QFile file(local);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("shared");
  file.close();
  ASSERT_TRUE(QFile::setPermissions(local, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadOther | QFileDevice::ReadGroup));
  run(storage.ref(memberPath(QStringLiteral("from-bytes"))).putData(QByteArray("bytes")));
  run(storage.ref(memberPath(QStringLiteral("from-file"))).putFile(local));

  EXPECT_EQ(mrv::test::modeOf(store->folder()), 0700);
  const QStringList blobs = QDir(store->folder()).entryList(QDir::Files);
  ASSERT_EQ(blobs.size(), 2);
  for (const QString& blob : blobs)
    EXPECT_EQ(mrv::test::modeOf(store->folder() + QLatin1Char('/') + blob), 0600)
        << blob.toStdString();
}

TEST_F(FileStoreTest, RulesRefuseByCaller) {
  const QString other = QStringLiteral("users/someoneelse000000000000000/abc");
  EXPECT_EQ(errorOf(storage.ref(other).putData("x")), QStringLiteral("unauthorized"));
  EXPECT_EQ(errorOf(storage.ref(QStringLiteral("activity_covers/someoneelse/a1/h")).putData("x")),
            QStringLiteral("unauthorized"));
  EXPECT_EQ(errorOf(storage.ref(QStringLiteral("elsewhere/x")).putData("x")),
            QStringLiteral("unauthorized"));
  run(storage.ref(memberPath(QStringLiteral("mine"))).putData("x"));

  signOut();
  EXPECT_EQ(errorOf(storage.ref(memberPath(QStringLiteral("mine"))).getMetadata()),
            QStringLiteral("unauthenticated"));
  EXPECT_EQ(errorOf(storage.ref(memberPath(QStringLiteral("mine"))).remove()),
            QStringLiteral("unauthenticated"));
  // A signed-out guest leaves a photo with a sign-up and reads its URL back.
  const auto guest = storage.ref(QStringLiteral("guest_avatars/abc123.jpg"));
  run(guest.putData("face"));
  EXPECT_FALSE(run(guest.getDownloadUrl()).isEmpty());
}

TEST_F(FileStoreTest, PathsThatCouldLeaveTheFolderAreRefused) {
  const QStringList bad = {
      QString(),
      QStringLiteral("/etc/passwd"),
      QStringLiteral("../outside"),
      QStringLiteral("users/../../outside"),
      QStringLiteral("users/./x"),
      QStringLiteral("users//x"),
      QStringLiteral("users/x/"),
      QStringLiteral("users\\..\\x"),
      QStringLiteral("users/x") + QChar(0) + QStringLiteral("y"),
      QStringLiteral("users/x\ny"),
      QString(1100, QLatin1Char('a')),
  };
  for (const QString& path : bad) {
    EXPECT_THROW(storage.ref(path), Error) << path.toStdString();
    // Straight to the backend too, past the client's check.
    EXPECT_EQ(errorOf(store->put({QLatin1String(kMember), {}}, path, QByteArray("x"), {}, {})),
              QStringLiteral("invalid-argument"))
        << path.toStdString();
  }
  EXPECT_THROW(storage.ref(memberPath(QStringLiteral("a"))).child(QStringLiteral("../../b")),
               Error);
  // URLs of other hosts, and crafted URLs of ours, name no object.
  for (const QString& url :
       {QStringLiteral("https://example.com/o/users%2Fx?token=a"),
        QStringLiteral("http://files.marovine.localhost/o/users%2Fx?token=a"),
        QStringLiteral("https://files.marovine.localhost/o/..%2F..%2Fetc?token=a"),
        QStringLiteral("https://files.marovine.localhost/o/users/x?token=a")}) {
    EXPECT_THROW(storage.refFromUrl(url), Error) << url.toStdString();
  }
  EXPECT_EQ(download(QStringLiteral(
                         "https://files.marovine.localhost/o/..%2F..%2Fbackend.sqlite?token=a"))
                .first,
            404);
  // Nothing was written outside the blob folder.
  EXPECT_FALSE(QFileInfo::exists(workspace.path(QStringLiteral("outside"))));
}

TEST_F(FileStoreTest, AQmlImageLoadsFromItsDownloadUrl) {
  const auto ref = storage.ref(memberPath(QStringLiteral("photo")));
  run(ref.putData(pngBytes(Qt::red, QSize(12, 7)), {QStringLiteral("image/png"), {}, {}}));
  const QString url = run(ref.getDownloadUrl());

  StorageNetworkAccessManagerFactory factory(storage.downloadServer());
  mrv::test::QmlHarness harness;
  harness.engine().setNetworkAccessManagerFactory(&factory);
  ASSERT_TRUE(
      harness.loadData(QStringLiteral("import QtQuick\nItem {\n"
                                      "  Image { objectName: \"good\"; source: \"%1\" }\n"
                                      "  Image { objectName: \"forged\"; source: \"%2\" }\n}\n")
                           .arg(url, url.left(url.size() - 4) + QStringLiteral("beef"))
                           .toUtf8()))
      << harness.errors().toStdString();
  QQuickItem* good = harness.find(QStringLiteral("good"));
  QQuickItem* forged = harness.find(QStringLiteral("forged"));
  constexpr int kReady = 1;
  constexpr int kError = 3;
  ASSERT_TRUE(waitFor([&] { return good->property("status").toInt() == kReady; }))
      << good->property("status").toInt();
  EXPECT_EQ(good->property("implicitWidth").toInt(), 12);
  EXPECT_EQ(good->property("implicitHeight").toInt(), 7);
  EXPECT_TRUE(waitFor([&] { return forged->property("status").toInt() == kError; }));
}

}  // namespace
}  // namespace mrv::backend::test
