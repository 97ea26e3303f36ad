/*
 * Wraps the room's file storage in a recorder and registers it together with an image compressor,
 * so that picture tests can count uploads, read the path and metadata of the latest one and make a
 * chosen one throw. The recorder passes the calls on to a FileStore over the workspace's backend
 * file, so the bytes of an upload can be fetched back by its download URL. The fixture keeps the
 * recorder in a member that the registered FileStorage shares, which is how a test sees what the
 * room's sends did.
 */
#pragma once

#include <QCryptographicHash>
#include <QFile>
#include <QIODevice>
#include <QUrl>

#include "app/pages/chat_room/chat_room_images.h"
#include "backend/file_store.h"
#include "chat_room_fixture.h"
#include "platform/files/file_storage.h"
#include "platform/images/image_compressor.h"
#include "support/test_images.h"

namespace mrv::test {

// The room's file storage as Ann's app reaches it, with what reaches it noted and one put made
// to fail on demand.
class NotingStorage : public platform::files::StorageBackend {
 public:
  explicit NotingStorage(std::shared_ptr<platform::files::StorageBackend> real)
      : m_real(std::move(real)) {}

  QCoro::Task<platform::files::ObjectMetadata> put(
      platform::Caller caller, QString path, std::optional<QByteArray> bytes, QString sourceFile,
      platform::files::SettableMetadata metadata) override {
    // Goes through putWithProgress with an empty progress callback, so a plain put is counted and
    // can be made to fail like one with progress.
    co_return co_await putWithProgress(caller, path, bytes, sourceFile, metadata, {});
  }
  QCoro::Task<platform::files::ObjectMetadata> putWithProgress(
      platform::Caller caller, QString path, std::optional<QByteArray> bytes, QString sourceFile,
      platform::files::SettableMetadata metadata,
      platform::files::UploadProgress progress) override {
    // Counting and noting come before the throw, so a put that fails still raises the count and
    // leaves its path and metadata, while the real storage does not see it. With failOnPut = 2 the
    // first put passes, the second throws and the third passes again, since the test is for
    // equality.
    ++puts;
    lastPath = path;
    lastMetadata = metadata;
    if (failOnPut == puts) throw Error(errc::kUnavailable, QStringLiteral("injected"));
    co_return co_await m_real->putWithProgress(caller, path, bytes, sourceFile, metadata,
                                               std::move(progress));
  }
  QCoro::Task<platform::files::ObjectMetadata> metadata(platform::Caller caller,
                                                        QString path) override {
    co_return co_await m_real->metadata(caller, path);
  }
  QCoro::Task<QString> downloadUrl(platform::Caller caller, QString path) override {
    co_return co_await m_real->downloadUrl(caller, path);
  }
  QCoro::Task<> remove(platform::Caller caller, QString path) override {
    co_await m_real->remove(caller, path);
  }
  std::optional<QString> pathOfUrl(const QUrl& url) const override {
    return m_real->pathOfUrl(url);
  }
  std::shared_ptr<platform::files::DownloadServer> downloadServer() const override {
    return m_real->downloadServer();
  }

  // Runs on for the life of the object, so a test that sends more than once compares it with a
  // value read beforehand.
  int puts = 0;
  int failOnPut = 0;  // the put (counted from 1) that throws; 0: none
  QString lastPath;
  platform::files::SettableMetadata lastMetadata;

 private:
  std::shared_ptr<platform::files::StorageBackend> m_real;
};

// The chat room with what its pictures need: the compressor and Ann's file storage.
class ChatRoomImagesTest : public ChatRoomTest {
 protected:
  void SetUp() override {
    ChatRoomTest::SetUp();
    auto& plugins = PluginRegistry::instance();
    plugins.registrar(QStringLiteral("image_compression"))
        .provide<platform::images::ImageCompressor>(
            std::make_shared<platform::images::QtImageCompressor>());
    // Ann's caller is fixed here, so what goes through this plugin reaches the storage as hers.
    plugins.registrar(QStringLiteral("file_storage"))
        .provide(std::make_shared<platform::files::FileStorage>(
            storage, std::make_shared<platform::FixedCallerIdentity>(members["ann"].caller)));
  }

  // A file of the member's, as the file chooser gives it.
  QString picture(const QString& name, const QByteArray& bytes) {
    const QString path = workspace.path(name);
    // The file is closed when it goes out of scope, so its bytes are written out before a caller
    // uses the path.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // What the storage serves under a download URL.
  QByteArray storedBytes(const QString& url) {
    // A status other than 200 is reported but does not end the test; a missing body comes back as
    // an empty array.
    const auto download = storage->downloadServer()->fetch(QUrl(url));
    EXPECT_EQ(download.status, 200) << url.toStdString();
    return download.body ? download.body->readAll() : QByteArray();
  }

  // A picture message from Bob, `minutesAgo` before the fake now.
  void putImage(const QString& id, const QStringList& items, double minutesAgo) {
    // The first item is the content, and media is set from two items up, so one address gives a
    // message without media. The list must not be empty, because first() is called on it.
    models::Message m{.roomId = QStringLiteral("r"),
                      .senderId = uid("bob"),
                      .type = models::MessageType::image,
                      .content = items.first(),
                      .createdAt = DateTime::fromMicros(
                          clock().nowMicros() - qint64(minutesAgo * 60'000'000), true),
                      .status = models::MessageStatus::sent,
                      .media = items.size() > 1 ? std::optional<QStringList>(items) : std::nullopt};
    run(store.doc("rooms/r/messages/" + id).set(models::toFirestore(m)));
  }

  // Made with the fixture itself, so it is there when SetUp hands it to FileStorage.
  std::shared_ptr<NotingStorage> storage = std::make_shared<NotingStorage>(
      std::make_shared<backend::FileStore>(workspace.backendFile()));
};

}  // namespace mrv::test
