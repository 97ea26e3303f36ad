#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <memory>
#include <vector>

#include "engine/clock.h"
#include "platform/remote/message_rate.h"

namespace mrv::backend {
class AccessRules;
class ConfigTable;
class EmbeddedAuth;
class FileStore;
class FunctionHost;
class PushQueue;
class WorkerThread;
}  // namespace mrv::backend

namespace mrv::server {

// What one connection may ask of the server.
struct ServerLimits {
  // The largest message (and frame): a document of the store's largest size in its JSON form,
  // with room to spare. Files go up in pieces that fit it.
  qint64 maxMessageBytes = platform::remote::kMaxMessageBytes;
  // Messages per second a connection may send on average, and in one burst.
  double messagesPerSecond = platform::remote::kMessagesPerSecond;
  double messageBurst = platform::remote::kMessageBurst;
  // Bytes per second a connection may send, averaged over byteWindowSeconds (the window holds one
  // message of the largest size at least); past it the connection is closed (1008), as for too
  // many messages. The messages alone do not bound a client that sends few but large ones.
  double bytesPerSecond = platform::remote::kBytesPerSecond;
  double byteWindowSeconds = platform::remote::kByteWindowSeconds;
  // A connection that sends nothing (the client pings) for this long is closed.
  Millis idleTimeout{90'000};
  // What the server may hold for a client that reads more slowly than its answers and events come:
  // bytes handed to the socket and not yet written to the network. Past it the connection is
  // closed with kCloseReadsTooSlowly, so a client that stops reading cannot make the server keep
  // every change in memory; the client reconnects and resumes its live queries from their state.
  qint64 maxQueuedBytes = 8 * 1024 * 1024;
  int maxListens = 2000;
  // Connections the whole server holds at once (each has a store connection of its own); one more
  // is closed at once with kCloseTryAgainLater.
  int maxConnections = 1000;
  // Connections one remote address holds at once (loopback counts as any other address), so one
  // host cannot take every place; one more is closed at once with kCloseTryAgainLater.
  int maxConnectionsPerAddress = 100;
  // The threads that do the connections' store work, shared: a connection keeps one, so its
  // requests run in the order they came, and hundreds of connections make no more threads.
  int storeThreads = 8;
  int maxPushReceivers = 8;
  // An upload in pieces that gets no piece for this long is given up: its bytes are removed (at
  // start-up too), and its client starts again. Long enough for a member who closed the lid on
  // an upload to come back the next day.
  Millis abandonedUploadAfter{24LL * 3600 * 1000};
};

// The backend the server carries, shared by its connections: the same store, rules, steps, file
// store, pushes and configuration as the embedded backend, on one backend file.
struct ServerCore {
  QString backendFile;
  ServerLimits limits;
  std::shared_ptr<const backend::AccessRules> rules;
  std::shared_ptr<backend::EmbeddedAuth> accounts;
  std::shared_ptr<backend::FunctionHost> functions;
  std::shared_ptr<backend::FileStore> files;
  std::shared_ptr<backend::PushQueue> push;
  std::shared_ptr<backend::ConfigTable> config;
  // Uploads in pieces wait beside the backend file ("uploads/<id>.part" and its ".json"), so one
  // resumes after a reconnect or a restart of the server. One piece is written at a time: a piece
  // sent again on a new connection may meet the first still being written.
  QString uploadsFolder;
  std::shared_ptr<QMutex> uploadLock = std::make_shared<QMutex>();
  std::vector<std::shared_ptr<backend::WorkerThread>> storeThreads;  // ServerLimits::storeThreads
  size_t nextStoreThread = 0;  // handed to the next connection, in turn
};

// Stamps an upload's bytes with the time of its last piece (the clock's, so tests can move it).
void markUploadActive(const QString& partFile);
// Removes the uploads in `folder` whose last piece is older than `maxIdle`; their count. Takes
// `lock` for each, so a piece being written is never removed under it.
int removeAbandonedUploads(const QString& folder, Millis maxIdle, QMutex& lock);

}  // namespace mrv::server
