/*
 * Turns a caught exception into a plain CaughtError value and sorts that value into a translation
 * key. The exception_ptr overloads go through CaughtError::fromException first, so the rules are
 * written against CaughtError alone. For a cloud error the code is judged first; when no code rule
 * matches, or the error is of another kind, the text is searched for known words.
 */
#include "app/utils/user_facing_error.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "app/i18n/translator.h"
#include "engine/error.h"

namespace mrv {
namespace {

QString demangled(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a malloc'ed buffer, or null on failure. The buffer must go to
  // std::free, which also accepts null; on failure the mangled name is the result.
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  QString result = QString::fromLatin1(status == 0 && name ? name : type.name());
  std::free(name);
  return result;
}

bool oneOf(const QString& code, std::initializer_list<const char*> codes) {
  for (const char* candidate : codes) {
    if (code == QLatin1String(candidate)) return true;
  }
  return false;
}

}  // namespace

CaughtError CaughtError::cloudError(QString plugin, QString code, std::optional<QString> message) {
  CaughtError error;
  error.present = true;
  error.cloud = true;
  error.typeName = QStringLiteral("mrv::Error");
  // The text is built before the moves below, which may leave the three strings empty. The
  // arguments are substituted in one pass, so a "%1" inside the message stays as it is.
  error.text = QStringLiteral("[%1/%2] %3").arg(plugin, code, message.value_or(QString()));
  error.plugin = std::move(plugin);
  error.code = std::move(code);
  error.message = std::move(message);
  return error;
}

CaughtError CaughtError::other(QString typeName, QString text) {
  CaughtError error;
  error.present = true;
  error.typeName = std::move(typeName);
  error.text = std::move(text);
  return error;
}

CaughtError CaughtError::fromException(const std::exception_ptr& error) {
  if (!error) return absent();
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    CaughtError caught = cloudError(QLatin1String(kCloudPlugin), e.code(), e.message());
    // Replaces the fixed type name set by cloudError, so a subclass is reported under its own
    // name.
    caught.typeName = demangled(typeid(e));
    return caught;
  } catch (const std::exception& e) {
    return other(demangled(typeid(e)), QString::fromUtf8(e.what()));
  } catch (...) {
    return other(QStringLiteral("unknown"), QStringLiteral("unknown exception"));
  }
}

QString userFacingMessageKey(const CaughtError& error) {
  if (!error.present) return QStringLiteral("firebaseErrorGeneric");
  if (error.cloud) {
    if (error.code == QLatin1String(errc::kPermissionDenied))
      return QStringLiteral("firebaseErrorPermission");
    if (oneOf(error.code, {errc::kUnavailable, errc::kDeadlineExceeded, errc::kCancelled}))
      return QStringLiteral("firebaseErrorNetwork");
    // A code that matches none of these groups falls through to the text rules below.
    if (errorNeedsSignIn(error)) return QStringLiteral("firebaseErrorAuth");
  }
  // The text rules are case-sensitive on purpose: "UNAVAILABLE" is a transport status,
  // "Unavailable" in a sentence is not.
  if (error.text.contains(QLatin1String("permission-denied")))
    return QStringLiteral("firebaseErrorPermission");
  if (error.text.contains(QLatin1String("network")) ||
      error.text.contains(QLatin1String("UNAVAILABLE")) ||
      error.text.contains(QLatin1String("unavailable"))) {
    return QStringLiteral("firebaseErrorNetwork");
  }
  return QStringLiteral("firebaseErrorGeneric");
}

QString userFacingMessage(const CaughtError& error) {
  return mrv::tr(userFacingMessageKey(error));
}

QString userFacingMessage(const std::exception_ptr& error) {
  return userFacingMessage(CaughtError::fromException(error));
}

bool errorLooksLikePermissionDenied(const CaughtError& error) {
  if (!error.present) return false;
  if (error.cloud && error.code == QLatin1String(errc::kPermissionDenied)) return true;
  // The text is searched for cloud errors too, so one with another code still counts when its
  // message holds these words.
  return error.text.contains(QLatin1String("permission-denied"));
}

bool errorLooksLikePermissionDenied(const std::exception_ptr& error) {
  return errorLooksLikePermissionDenied(CaughtError::fromException(error));
}

bool errorNeedsSignIn(const CaughtError& error) {
  return error.cloud && oneOf(error.code, {errc::kUnauthenticated, errc::kUserTokenExpired,
                                           errc::kInvalidUserToken});
}

}  // namespace mrv
