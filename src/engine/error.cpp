#include "engine/error.h"

#include <typeinfo>

namespace mrv {

Error::Error(QString code, QString message)
    : m_code(std::move(code)), m_message(std::move(message)), m_what(m_message.toUtf8()) {}

Error notImplemented() { return Error(errc::kUnimplemented, QStringLiteral("not implemented")); }

TimeoutError::TimeoutError() : Error(errc::kTimeout, QStringLiteral("timed out")) {}

QString describeException(const std::exception_ptr& error) {
  if (!error) return QStringLiteral("(no error)");
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    return QStringLiteral("[%1] %2").arg(e.code(), e.message());
  } catch (const std::exception& e) {
    const QString text = QString::fromUtf8(e.what());
    return text.isEmpty() ? QString::fromLatin1(typeid(e).name()) + QStringLiteral(" (empty toString)")
                          : text;
  } catch (...) {
    return QStringLiteral("unknown exception");
  }
}

}  // namespace mrv
