/*
 * Builds the program's errors and turns a caught exception into text for logs. describeException
 * rethrows the pointer to learn the type, and Error is caught before std::exception, its base, so
 * that its code is kept. An exception without text falls back to its demangled type name.
 */
#include "engine/error.h"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace mrv {

// m_what reads the member m_message, declared before it, because the parameter has been moved from
// by then.
Error::Error(QString code, QString message)
    : m_code(std::move(code)), m_message(std::move(message)), m_what(m_message.toUtf8()) {}

Error notImplemented() {
  return Error(errc::kUnimplemented, QStringLiteral("not implemented"));
}

TimeoutError::TimeoutError() : Error(errc::kDeadlineExceeded, QStringLiteral("timed out")) {}

QString readableTypeName(const char* mangled) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
  // The demangler allocates its result with malloc; on failure it is null, which free accepts.
  std::free(demangled);
  return name;
}

namespace {
QString withoutText(const char* mangledType) {
  return readableTypeName(mangledType) + QStringLiteral(" (empty toString)");
}
}  // namespace

QString describeException(const std::exception_ptr& error) {
  if (!error) return QStringLiteral("(no error)");
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    return QStringLiteral("[%1] %2").arg(e.code(), e.message());
  } catch (const std::exception& e) {
    const QString text = QString::fromUtf8(e.what());
    return text.isEmpty() ? withoutText(typeid(e).name()) : text;
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? withoutText(type->name()) : QStringLiteral("unknown exception");
  }
}

}  // namespace mrv
