#include "app/utils/auth_error_text.h"

#include "app/i18n/translator.h"
#include "engine/error.h"

namespace mrv {

QString authErrorText(const Error& error, std::initializer_list<AuthErrorText> table,
                      const char* fallbackKey, AuthErrorFallback fallback) {
  for (const AuthErrorText& row : table) {
    if (error.code() == QLatin1String(row.code)) return mrv::tr(QString::fromLatin1(row.key));
  }
  if (fallback == AuthErrorFallback::OwnMessage && !error.message().isEmpty()) {
    return error.message();
  }
  return mrv::tr(QString::fromLatin1(fallbackKey));
}

}  // namespace mrv
