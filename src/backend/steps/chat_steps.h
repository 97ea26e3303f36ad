#pragma once

namespace mrv::backend {

class FunctionHost;

// The server-side steps of a room's pinned messages. Pins live in one array of the room document
// that every member of the room may change; a client that wrote the whole array from its own copy
// would drop a pin another member made meanwhile, and would judge expiry by its own clock. These
// steps change the array one entry at a time inside a transaction and drop expired entries by the
// server's time.
//
//   chatPinMessage    {room_id, message_id, duration_seconds}  a member of the room; at most
//                                                              three pins, the duration one of
//                                                              24 hours, 7 days or 30 days
//   chatUnpinMessage  {room_id, message_id}                    a member of the room
//   chatPrunePins     {room_id}                                a member of the room
//
// Each answers {pinned: [...]}, the room's pins after the step, newest first. A fourth pin fails
// with "failed-precondition" and the message "pin-limit".
void registerChatSteps(FunctionHost& host);

}  // namespace mrv::backend
