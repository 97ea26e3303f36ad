#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <memory>

#include "engine/clock.h"

namespace mrv::backend {
class AccessRules;
class ConfigTable;
class EmbeddedAuth;
class FileStore;
class FunctionHost;
class PushQueue;
}  // namespace mrv::backend

namespace mrv::server {

// What one connection may ask of the server.
struct ServerLimits {
  // The largest message (and frame): a document of the store's largest size in its JSON form,
  // with room to spare. Files go up in pieces that fit it.
  qint64 maxMessageBytes = 48 * 1024 * 1024;
  // Messages per second a connection may send on average, and in one burst.
  double messagesPerSecond = 200;
  double messageBurst = 400;
  // A connection that sends nothing (the client pings) for this long is closed.
  Millis idleTimeout{90'000};
  int maxListens = 2000;
  // Connections the whole server holds at once (each has a store connection and thread of its
  // own); one more is closed at once with kCloseTryAgainLater.
  int maxConnections = 1000;
  int maxPushReceivers = 8;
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
};

}  // namespace mrv::server
