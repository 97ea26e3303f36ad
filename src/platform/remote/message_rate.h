#pragma once

#include <QtGlobal>

#include "engine/clock.h"

namespace mrv::platform::remote {

// The rate the protocol gives (docs/server-protocol.md): a server reads this many messages a
// second from one connection, with bursts of kMessageBurst, and closes a connection that sends
// more. The app's connection keeps below it.
inline constexpr double kMessagesPerSecond = 200;
inline constexpr double kMessageBurst = 400;
// The largest message (and frame) a server reads; a larger one closes the connection (1009).
inline constexpr qint64 kMaxMessageBytes = 48 * 1024 * 1024;

// A token bucket on the process clock, one token a message: the server counts what a connection
// sends with it, and the app paces what it sends with it.
class MessageRate {
 public:
  MessageRate(double perSecond, double burst);

  // Refills for the time gone by, then takes a token if there is one.
  bool take();
  // How long until the next token is there (none when one is).
  Millis untilNext() const;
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
