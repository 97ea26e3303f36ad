#pragma once

#include <QtGlobal>

#include "engine/clock.h"

namespace mrv::platform::remote {

// The rates the protocol gives (docs/server-protocol.md): a server reads this many messages a
// second from one connection, with bursts of kMessageBurst, and this many bytes a second averaged
// over kByteWindowSeconds; it closes a connection that sends more. The app's connection keeps
// below both.
inline constexpr double kMessagesPerSecond = 200;
inline constexpr double kMessageBurst = 400;
// The largest message (and frame) a server reads; a larger one closes the connection (1009).
inline constexpr qint64 kMaxMessageBytes = 48 * 1024 * 1024;
inline constexpr double kBytesPerSecond = 4 * 1024 * 1024;
inline constexpr double kByteWindowSeconds = 16;
// A message of the largest size fits the window, also at the app's lower pace.
static_assert(kBytesPerSecond * kByteWindowSeconds * 0.9 >= double(kMaxMessageBytes));

// A token bucket on the process clock: the server counts what a connection sends with it (one
// token a message, or one a byte), and the app paces what it sends with it.
class MessageRate {
 public:
  MessageRate(double perSecond, double burst);

  // Refills for the time gone by, then takes `cost` tokens if there are as many.
  bool take(double cost = 1);
  // Whether `cost` tokens are there now (refilled for the time gone by); takes none.
  bool has(double cost = 1);
  // How long until `cost` tokens are there (none when they are).
  Millis untilNext(double cost = 1) const;
  // Full again, counted from now (a new connection starts afresh).
  void restart();

 private:
  void refill();

  double m_perSecond;
  double m_burst;
  double m_tokens;
  qint64 m_refilledMicros;
};

}  // namespace mrv::platform::remote
