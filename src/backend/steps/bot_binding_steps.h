#pragma once

#include <QtGlobal>

namespace mrv::backend {

class FunctionHost;

// How long a bot binding token may be used after it is made.
inline constexpr qint64 kBotBindingTokenSeconds = 900;

//   createBotBindingToken  {}  -> {token, expiresAt (ms since the epoch)}
// A one-time token with which the signed-in member binds the Tendro bot to the account: a random
// version-4 UUID, stored whole as butler_binding_tokens/<token> {uid, createdAt (server time),
// expiresAt (now + kBotBindingTokenSeconds), used: false}. No member reads or writes these
// documents; the bot reads them, honours the expiry and marks a token used.
void registerBotBindingSteps(FunctionHost& host);

}  // namespace mrv::backend
