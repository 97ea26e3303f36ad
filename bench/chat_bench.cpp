// The chat room's figures: BENCH <name> <value> <unit>.
//
// chat.room_open_10k_ms     a room holding 10,000 messages, from making its controller and screen
//                           to the first frame drawn with the newest page (median of 10 openings)
// chat.open_memory_mb       how much the process grew by opening that room once (resident size)
// chat.scroll_frame_ms      the longest frame while scrolling from the newest to the oldest of the
//                           10,000 messages (older pages read on the way)
// chat.scroll_memory_mb     how much the process grew by then, since before the first opening
// chat.send_to_peer_ms      from sending a text in this process to its row in the model of the same
//                           room open in another process (median of 30 texts)
// chat.image_send_block_ms  the longest stall of the interface thread while a 12-megapixel photo
//                           is sent from the room's screen (read, compressed, stored, written)
// chat.scroll_frame_pictures_ms  the longest frame while scrolling through 1,000 messages of which
//                           every fourth is a picture or an album, loaded from the storage
//
// `chat_bench pictures` measures the two picture figures alone.
//
// Screens run in windows of this process on Qt's offscreen platform with the software renderer,
// against a backend file of their own. The other process is this program again, with --peer.
#include <QAbstractItemModel>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/models/message.h"
#include "app/models/record/global_references.h"
#include "app/models/room.h"
#include "app/pages/chat_room/chat_room_composer.h"
#include "app/pages/chat_room/chat_room_images.h"
#include "app/pages/chat_room/chat_room_logic.h"
#include "app/pages/chat_room/chat_room_timeline.h"
#include "app/pages/chat_room/message_list_model.h"
#include "app/theme/fonts.h"
#include "app/theme/system_appearance.h"
#include "app/theme/theme.h"
#include "backend/file_store.h"
#include "backend/sqlite_backend.h"
#include "bench_report.h"
#include "bench_views.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/caller_identity.h"
#include "platform/files/file_storage.h"
#include "platform/files/storage_network_access.h"
#include "platform/images/image_compressor.h"
#include "platform/images/local_picture_provider.h"
#include "platform/store/document_store.h"
#include "support/tasks.h"

using namespace mrv;
using namespace mrv::platform::store;

namespace {

// A multiple of 500, because seed() writes whole batches: 10,100 here would store 10,500 messages.
// scrollThrough() ends early only when the model holds exactly this many rows.
constexpr int kMessages = 10'000;
constexpr int kOpenRuns = 10;
constexpr int kSends = 30;
// seed() spells the same id out in its document paths, so the two change together.
constexpr auto kRoom = "r";

// Each call builds a new value with its own creation time. What ties seed(), the controllers and
// the peer process to one room is the fixed id, and both senders used here are participants.
models::Room theRoom() {
  models::Room room{.ownerId = QStringLiteral("ann"), .createdAt = DateTime::now(true)};
  room.id = QString::fromLatin1(kRoom);
  room.activityId = QStringLiteral("act");
  room.participants = {QStringLiteral("ann"), QStringLiteral("bob")};
  return room;
}

// The controller's view of who is signed in: a person with nothing but the uid set. The lambda
// keeps its own copy of `uid`, since it is called after this function has returned.
ChatRoomLogic::Dependencies as(const QString& uid, std::shared_ptr<DocumentStore> store) {
  return {.member = [uid] { return std::optional<models::Person>(models::Person{.uid = uid}); },
          .store = std::move(store),
          .call = {}};
}

void seed(DocumentStore& store) {
  // Message i is dated i minutes after `start`, so the last one (9,999) lies a minute before now
  // and texts sent later are newer than all the history. The qint64 matters: 10,000 * 60,000,000
  // is 6e11, too large for a 32-bit int.
  const qint64 start = DateTime::now(true).microsSinceEpoch() - qint64(kMessages) * 60'000'000;
  mrv::test::await(store.doc(QStringLiteral("rooms/r")).set(models::toFirestore(theRoom())));
  for (int from = 0; from < kMessages; from += 500) {
    WriteBatch batch = store.batch();
    for (int i = from; i < from + 500; ++i) {
      // Every third message (0, 3, 6, ...) is ann's and the others are bob's, so the room shows
      // both own and received messages.
      const models::Message m{
          .roomId = QString::fromLatin1(kRoom),
          .senderId = i % 3 ? QStringLiteral("bob") : QStringLiteral("ann"),
          .content = QStringLiteral("Message %1 of the history").arg(i),
          .createdAt = DateTime::fromMicros(start + qint64(i) * 60'000'000, true),
          .status = models::MessageStatus::sent};
      // The number is padded to five digits (m00042), so ids sort as text in the same order as the
      // times.
      batch.set(store.doc(QStringLiteral("rooms/r/messages/m%1").arg(i, 5, 10, QLatin1Char('0'))),
                models::toFirestore(m));
    }
    mrv::test::await(batch.commit());
  }
}

// This process's resident size, taken from the VmRSS line: "VmRSS:  204800 kB" loses its label and
// its unit and gives 200. It is 0 when the file or the line can't be read. main() reports
// differences between two calls.
double residentMb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
  }
  return 0;
}

// A room on screen. The window and the view are owned here, and the view, declared later, is
// destroyed first. `logic` belongs to the service registry and `list` to the view, so neither
// pointer may be used after closeRoom().
struct OpenRoom {
  std::unique_ptr<QQuickWindow> window;
  std::unique_ptr<QObject> view;
  ChatRoomLogic* logic = nullptr;
  QQuickItem* list = nullptr;
};

// Makes the window, the controller and the screen, then turns the event loop until the first page
// is drawn. The room must already hold at least a page of messages, or the wait never ends.
// `elapsedMs` may be null for an opening that isn't timed.
OpenRoom openRoom(QQmlEngine& engine, const std::shared_ptr<DocumentStore>& store,
                  double* elapsedMs, const models::Room& room = theRoom()) {
  OpenRoom open;
  open.window = std::make_unique<QQuickWindow>();
  open.window->resize(430, 880);
  open.window->show();
  // Started once the window is shown, so the figure leaves out making the window but includes the
  // controller, compiling the component, reading the page and drawing it.
  QElapsedTimer timer;
  timer.start();
  // Registered under the room's id, the tag closeRoom() uses to remove it. A different tag would
  // leave the controller behind for the next opening.
  open.logic = &ServiceRegistry::instance().put(
      std::make_shared<ChatRoomLogic>(room, std::nullopt, as(QStringLiteral("ann"), store)),
      PutOptions{.tag = room.id.value_or(QString())});
  QQmlComponent component(&engine);
  component.setData("import QtQuick\nimport Marovine\nChatRoomView { width: 430; height: 880 }",
                    QUrl());
  // Created in two steps so that `logic` is set before the component completes; with a plain
  // create() the view would complete without its controller.
  open.view.reset(component.beginCreate(engine.rootContext()));
  if (!open.view) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    std::exit(1);
  }
  open.view->setProperty("logic", QVariant::fromValue(open.logic));
  component.completeCreate();
  auto* item = qobject_cast<QQuickItem*>(open.view.get());
  item->setParentItem(open.window->contentItem());
  open.list = item->findChild<QQuickItem*>(QStringLiteral("messageList"));
  bool drawn = false;
  // Frames drawn while the list is still empty or partly filled don't count: the timeline must be
  // loaded and hold exactly one page of rows when the frame is swapped.
  const auto connection = QObject::connect(open.window.get(), &QQuickWindow::frameSwapped, [&] {
    if (open.logic->timeline().loaded() &&
        open.logic->timeline().messages()->rowCount() == ChatRoomTimeline::kPageSize)
      drawn = true;
  });
  while (!drawn) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // Asks for another frame each round. A scene in which nothing changes draws none, and the
    // check above runs only when a frame is swapped.
    open.window->update();
  }
  if (elapsedMs) *elapsedMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  // The lambda refers to locals of this function, and the window outlives them.
  QObject::disconnect(connection);
  return open;
}

// Waits for the controller's pending work first, then takes the screen down before the controller,
// because the view still points to it. The id is copied beforehand, as it is needed after that.
void closeRoom(OpenRoom& open) {
  mrv::test::await(open.logic->settled());
  const QString id = open.logic->roomId();
  open.view.reset();
  open.window.reset();
  ServiceRegistry::instance().remove<ChatRoomLogic>(id);
}

// Scrolls towards the oldest message a step a frame until the whole history is loaded and shown;
// gives the longest frame.
double scrollThrough(OpenRoom& open, int messages = kMessages) {
  double longest = 0;
  QElapsedTimer frame;
  bool swapped = false;
  const auto connection =
      QObject::connect(open.window.get(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
  // The step limit ends the loop even if the history never loads completely.
  for (int step = 0; step < 20'000; ++step) {
    // Read again at each step: a ListView's origin moves as rows are added or their heights become
    // known, so the oldest end isn't a fixed coordinate.
    const qreal originY = open.list->property("originY").toReal();
    const qreal contentY = open.list->property("contentY").toReal();
    const bool atOldest = !open.logic->timeline().hasOlder() &&
                          !open.logic->timeline().loadingOlder() && contentY <= originY + 1;
    // Being at the top isn't enough while a page is missing. Until the row count is right, further
    // steps keep drawing and processing events, which lets the older pages arrive.
    if (atOldest && open.logic->timeline().messages()->rowCount() == messages) break;
    frame.start();
    swapped = false;
    // 600 pixels a step, stopped at the origin: from -8,700 with the origin at -9,000 it goes to
    // -9,000, not -9,300.
    open.list->setProperty("contentY", std::max(originY, contentY - 600));
    open.window->update();
    while (!swapped) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 2);
    // The time includes the events handled while waiting for the frame, so work on the interface
    // thread for an arriving page counts too.
    longest = std::max(longest, static_cast<double>(frame.nsecsElapsed()) / 1e6);
  }
  QObject::disconnect(connection);
  return longest;
}

// The other member's app: the same room open, printing the delay of every text it receives.
int peer(const QString& file) {
  auto store = std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(file));
  auto& logic = ServiceRegistry::instance().put(
      std::make_shared<ChatRoomLogic>(theRoom(), std::nullopt, as(QStringLiteral("bob"), store)),
      PutOptions{.tag = QString::fromLatin1(kRoom)});
  // Only the first row of an insertion is read, which suits sendToPeer(): it sends one text and
  // waits for its delay before the next. The "ping " prefix keeps the seeded history out of the
  // figures.
  QObject::connect(
      logic.timeline().messages(), &QAbstractItemModel::rowsInserted, [&](auto&, int first, int) {
        const QString text =
            logic.timeline().messageList().at(first).message.content.value_or(QString());
        if (!text.startsWith(QLatin1String("ping "))) return;
        // The text carries its own sending time in microseconds, so the delay is the difference
        // between this process's clock and the sender's.
        const qint64 sent = text.mid(5).toLongLong();
        std::printf("lat %lld\n", static_cast<long long>(mrv::clock().nowMicros() - sent));
        // Standard output is a pipe here and would be buffered in blocks; without the flush the
        // parent would go on waiting for the line.
        std::fflush(stdout);
      });
  // This may print "ready" more than once; the parent skips lines it isn't waiting for.
  QObject::connect(&logic.timeline(), &ChatRoomTimeline::pagingChanged, [&] {
    if (!logic.timeline().loaded()) return;
    std::puts("ready");
    std::fflush(stdout);
  });
  return QCoreApplication::exec();
}

// Starts this program again as bob and sends him timed texts from ann's open room. The two talk in
// lines on the peer's standard output: "ready" once its page is loaded, then "lat <microseconds>"
// for each text.
double sendToPeer(const QString& file, ChatRoomLogic& ann) {
  QProcess other;
  other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peer"), file});
  // Returns the next line with the prefix and drops the others. It keeps this thread's event loop
  // turning meanwhile, as both the process's output and ann's own sending may need it. Lines
  // already received are used before the peer's end is treated as a failure.
  const auto line = [&](const char* prefix) {
    for (;;) {
      while (other.canReadLine()) {
        const QByteArray got = other.readLine().trimmed();
        if (got.startsWith(prefix)) return got;
      }
      if (other.state() == QProcess::NotRunning) {
        std::fprintf(stderr, "the peer ended\n");
        std::exit(1);
      }
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 2);
    }
  };
  line("ready");
  QList<double> delays;
  for (int i = 0; i < kSends; ++i) {
    ann.composer().setText(QStringLiteral("ping %1").arg(mrv::clock().nowMicros()));
    ann.composer().send();
    // "lat 2345" becomes 2.345 ms.
    delays.append(line("lat").mid(4).toDouble() / 1000);
    mrv::test::await(ann.settled());
  }
  // The peer runs its event loop without end, so it is killed once the last delay is in.
  other.kill();
  other.waitForFinished();
  return bench::median(delays);
}

// The interface thread's longest stall while `work` runs: a 1 ms timer notes the gaps between
// its ticks.
template <class Work>
double longestStall(Work work) {
  QElapsedTimer since;
  double longest = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(1);
  // If something holds the thread for 40 ms, the next tick comes late and reads about 40. The
  // ticks need an event loop, so `work` has to run one, as the awaited send does.
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longest = std::max(longest, static_cast<double>(since.nsecsElapsed()) / 1e6);
    since.restart();
  });
  since.start();
  ticker.start();
  work();
  return longest;
}

// The photo is made and saved before the measurement starts, so only the sending counts. Its 4000
// x 3000 pixels vary in all three channels, as a single colour would compress to a tiny file: x =
// 300, y = 5 gives (44, 5, 41).
double imageSendStall(OpenRoom& open, const QString& folder) {
  const QString photo = folder + QStringLiteral("/photo_12mp.jpg");
  QImage image(4000, 3000, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) line[x] = qRgb(x % 256, y % 256, (x ^ y) % 256);
  }
  image.save(photo, "JPEG", 92);
  return longestStall([&] {
    mrv::test::await(open.logic->images().sendImagesNow({photo}, QStringLiteral("12 MP")));
  });
}

// A room of 1,000 messages, every fourth a picture (every eighth an album of three).
void seedPictures(DocumentStore& store, platform::files::StorageBackend& files) {
  QStringList urls;
  for (int i = 0; i < 6; ++i) {
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 60, 160, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    const QString path = QStringLiteral("rooms/p/photo%1").arg(i);
    mrv::test::await(files.put({}, path, bytes, {}, {}));
    urls.append(mrv::test::await(files.downloadUrl({}, path)));
  }
  models::Room room = theRoom();
  room.id = QStringLiteral("p");
  mrv::test::await(store.doc(QStringLiteral("rooms/p")).set(models::toFirestore(room)));
  const qint64 start = DateTime::now(true).microsSinceEpoch() - 1000LL * 60'000'000;
  for (int from = 0; from < 1000; from += 500) {
    WriteBatch batch = store.batch();
    for (int i = from; i < from + 500; ++i) {
      models::Message m{.roomId = QStringLiteral("p"),
                        .senderId = i % 3 ? QStringLiteral("bob") : QStringLiteral("ann"),
                        .content = QStringLiteral("Message %1 with pictures around").arg(i),
                        .createdAt = DateTime::fromMicros(start + qint64(i) * 60'000'000, true),
                        .status = models::MessageStatus::sent};
      // Message 4 is a single picture, message 8 also carries an album of three, and message 5
      // stays text. The files are stored before this loop because the messages hold their download
      // URLs.
      if (i % 4 == 0) {
        m.type = models::MessageType::image;
        m.content = urls.at(i % urls.size());
        m.aspectRatio = 800.0 / 600.0;
        if (i % 8 == 0) m.media = QStringList{urls.at(0), urls.at(1), urls.at(2)};
      }
      batch.set(store.doc(QStringLiteral("rooms/p/messages/m%1").arg(i, 5, 10, QLatin1Char('0'))),
                models::toFirestore(m));
    }
    mrv::test::await(batch.commit());
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::drawOffscreenInSoftware();
  QGuiApplication app(argc, argv);
  // The peer branches off before the temporary folder and the seeding: it joins the backend file
  // its parent has already filled.
  if (argc == 3 && QByteArray(argv[1]) == "--peer") return peer(QString::fromLocal8Bit(argv[2]));
  const bool picturesOnly = argc == 2 && QByteArray(argv[1]) == "pictures";
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("backend.sqlite"));
  auto store = bench::useStoreAndLightTheme(file);
  // Needed for the pictures-only run as well, since the photo is sent from this room and
  // openRoom() waits for a full page.
  seed(*store);

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral(MAROVINE_QML_DIR));
  platform::images::installLocalPictureProvider(engine);
  // Taken after the seeding and the engine's set-up, so neither memory figure includes them.
  const double before = residentMb();
  if (!picturesOnly) {
    // Its memory is read while the room is still open. Paying the one-time costs here also keeps
    // them out of the timed openings below.
    OpenRoom warm = openRoom(engine, store, nullptr);  // QML types, fonts, the backend's caches
    bench::report("chat.open_memory_mb", residentMb() - before, "MB");
    closeRoom(warm);
    QList<double> runs;
    for (int i = 0; i < kOpenRuns; ++i) {
      double elapsed = 0;
      OpenRoom open = openRoom(engine, store, &elapsed);
      runs.append(elapsed);
      closeRoom(open);
    }
    bench::report("chat.room_open_10k_ms", bench::median(runs), "ms");

    OpenRoom open = openRoom(engine, store, nullptr);
    bench::report("chat.scroll_frame_ms", scrollThrough(open), "ms");
    bench::report("chat.scroll_memory_mb", residentMb() - before, "MB");
    closeRoom(open);

    // Comes after the scrolling on purpose: the texts sent here add rows to the room, and
    // scrollThrough() expects exactly the seeded number.
    OpenRoom sender = openRoom(engine, store, nullptr);
    bench::report("chat.send_to_peer_ms", sendToPeer(file, *sender.logic), "ms");
    closeRoom(sender);
  }

  // Pictures: the room's storage beside the backend file, read through the app's network access.
  auto files = std::make_shared<backend::FileStore>(file, backend::FileStore::Rights::Backend);
  PluginRegistry::instance()
      .registrar(QStringLiteral("image_compression"))
      .provide<platform::images::ImageCompressor>(
          std::make_shared<platform::images::QtImageCompressor>());
  PluginRegistry::instance()
      .registrar(QStringLiteral("file_storage"))
      .provide(std::make_shared<platform::files::FileStorage>(
          files, std::make_shared<platform::FixedCallerIdentity>(platform::Caller{})));
  // Declared before the engine so that it is destroyed after it: the engine uses the factory
  // without owning it.
  platform::files::StorageNetworkAccessManagerFactory network(files->downloadServer());
  QQmlEngine pictureEngine;
  pictureEngine.addImportPath(QStringLiteral(MAROVINE_QML_DIR));
  platform::images::installLocalPictureProvider(pictureEngine);
  pictureEngine.setNetworkAccessManagerFactory(&network);
  OpenRoom photographer = openRoom(pictureEngine, store, nullptr);
  bench::report("chat.image_send_block_ms", imageSendStall(photographer, folder.path()), "ms");
  closeRoom(photographer);
  seedPictures(*store, *files);
  models::Room pictures = theRoom();
  pictures.id = QStringLiteral("p");
  OpenRoom album = openRoom(pictureEngine, store, nullptr, pictures);
  // The count must match what seedPictures() writes.
  bench::report("chat.scroll_frame_pictures_ms", scrollThrough(album, 1000), "ms");
  closeRoom(album);

  // The registries are process-wide, so they are emptied here, while the application object still
  // exists, rather than left holding services as the program exits.
  ServiceRegistry::instance().reset();
  models::resetGlobalReferences();
  PluginRegistry::instance().clear();
  return 0;
}
