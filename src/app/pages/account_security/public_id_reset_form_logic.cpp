/*
 * Gives the signed-in member a new public id. The constructor loads the present id, and the view
 * sends its edits through edit, which filters the text and stores it. okPressed checks the length
 * and that the id differs, then starts resetPublicId, which claims the id at the backend and
 * copies it into the session's member record.
 */
#include "app/pages/account_security/public_id_reset_form_logic.h"

#include <QRegularExpression>

#include "app/i18n/translator.h"
#include "app/pages/email_auth/text_input_formatters.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/public_id_service.h"
#include "app/services/user_service.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/functions/callable_functions.h"

namespace mrv {

// With no signed-in member both ids stay empty, and okPressed then refuses the empty text as too
// short.
PublicIdResetFormLogic::PublicIdResetFormLogic(QObject* parent) : AccountFormLogic(parent) {
  if (auto* session = ServiceRegistry::instance().tryFind<UserService>();
      session && session->current()) {
    m_current = session->current()->publicId;
    m_publicId = m_current;
  }
}

void PublicIdResetFormLogic::setPublicId(const QString& text) {
  if (text == m_publicId) return;
  m_publicId = text;
  emit publicIdChanged();
}

// "Ab-1" first loses the dash, then becomes "ab1".
TextEditingValue PublicIdResetFormLogic::formatEdit(const TextEditingValue& oldValue,
                                                    const TextEditingValue& newValue) {
  static const QRegularExpression kAllowed(QStringLiteral("[a-zA-Z0-9]"));
  return LowerCaseTextInputFormatter::formatEditUpdate(oldValue,
                                                       keepAllowedCharacters(newValue, kAllowed));
}

// The caret of the old value is assumed to be at its end. The view needs the returned text: typing
// "_" after "abc" leaves the stored id at "abc", so publicIdChanged is not emitted and would not
// remove the character.
QVariantMap PublicIdResetFormLogic::edit(const QString& text, int cursor) {
  const TextEditingValue formatted =
      formatEdit({m_publicId, m_publicId.size(), m_publicId.size()}, {text, cursor, cursor});
  setPublicId(formatted.text);
  return {{QStringLiteral("text"), formatted.text},
          {QStringLiteral("cursor"), int(formatted.selectionExtent)}};
}

// Lengths 6 and 18 pass; 5 and 19 do not.
QString PublicIdResetFormLogic::publicIdFieldError(const QString& value) {
  return value.size() < kMinLength || value.size() > kMaxLength
             ? mrv::tr(QStringLiteral("publicIdLimit1"))
             : QString();
}

bool PublicIdResetFormLogic::okPressed() {
  m_publicIdError = publicIdFieldError(m_publicId);
  emit publicIdErrorChanged();
  // An unchanged id returns false without an error text.
  if (!m_publicIdError.isEmpty() || m_publicId == m_current) return false;
  spawn(resetPublicId(), QStringLiteral("PublicIdResetForm.resetPublicId"));
  return true;
}

QCoro::Task<> PublicIdResetFormLogic::resetPublicId() {
  const auto alive = m_alive.guard();
  // Copied so that edits made during the wait cannot change which id is written to the session.
  const QString wanted = m_publicId;
  const auto closeSheet = [this, alive] {
    if (alive) emit finished();
  };
  // The backend checks that no other member holds the id and writes it in one transaction, so
  // a member who asks for the same id at the same moment cannot get it too.
  try {
    LoadingScope loading;
    auto claiming = PublicIdService::claim(
        PluginRegistry::instance().tryGet<platform::functions::CallableFunctions>(), wanted);
    co_await std::move(claiming);
  } catch (const Error& error) {
    closeSheet();
    // An id already taken gets its own message; other errors travel on to the caller after the
    // sheet has closed.
    if (error.code() != QLatin1String(errc::kAlreadyExists)) throw;
    OverlayService::instance().showToast(mrv::tr(QStringLiteral("publicIdAlreadyExist")));
    co_return;
  }
  // Looked up after the wait, because the member may no longer be signed in by then.
  if (auto* session = ServiceRegistry::instance().tryFind<UserService>();
      session && session->current()) {
    session->setCurrent(session->current()->copyWith({.publicId = wanted}));
  }
  closeSheet();
}

}  // namespace mrv
