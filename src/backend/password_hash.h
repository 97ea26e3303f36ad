#pragma once

#include <QString>

namespace mrv::backend {

// How much work and memory a password hash costs. Interactive is the one the app uses; Minimal
// exists only so tests that sign in many times stay fast.
enum class PasswordHashCost { Interactive, Minimal };

// Salted, memory-hard hashes (libsodium's Argon2id string form, salt and parameters included).
// Slow on purpose: call off the interface thread.
QString hashPassword(const QString& password, PasswordHashCost cost);
bool verifyPassword(const QString& password, const QString& hash);

// Helpers for the secrets the account service hands out (session tokens, codes).
QString randomHex(int bytes);
QString randomUid();  // 28 letters and digits
QString randomDigits(int count);
QString sha256Hex(const QString& text);

}  // namespace mrv::backend
