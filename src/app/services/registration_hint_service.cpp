/*
 * Brings the input into one form, attaches the active guest record as proof and passes the
 * question to a backend callable. Errors from the record lookup or the call reach the caller.
 */
#include "app/services/registration_hint_service.h"

#include <QVariantMap>

#include "app/services/guest_signup_prefill_service.h"
#include "engine/plugin_registry.h"
#include "platform/functions/callable_functions.h"

namespace mrv {

QCoro::Task<bool> RegistrationHintService::accountExists(QString email, QString phoneE164) {
  // Trimming comes before the check below, so an address of blanks counts as absent and a number
  // beside it is still asked about.
  email = email.trimmed().toLower();
  phoneE164 = phoneE164.trimmed();
  // One question at a time: an address and a number together, or neither, ask nothing.
  if (email.isEmpty() == phoneE164.isEmpty()) co_return false;
  auto reading = GuestSignupPrefillService::activeGuestRecord();
  const auto record = co_await std::move(reading);
  if (!record) co_return false;
  auto functions = PluginRegistry::instance().get<platform::functions::CallableFunctions>();
  // Both contact fields are sent; the one not asked about is an empty string.
  auto call = functions->call(QStringLiteral("lookupAccountRegistrationHint"),
                              QVariantMap{{QStringLiteral("kind"), record->kind},
                                          {QStringLiteral("record_id"), record->id},
                                          {QStringLiteral("link_secret"), record->secret},
                                          {QStringLiteral("email"), email},
                                          {QStringLiteral("phone_e164"), phoneE164}});
  // An answer without "exists" reads as false.
  const QVariant answer = co_await std::move(call);
  co_return answer.toMap().value(QStringLiteral("exists")).toBool();
}

}  // namespace mrv
