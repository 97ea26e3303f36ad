/*
 * Follows one document, the signed-in member's investor agreement, and opens the page's sheets.
 * onInit() subscribes to the document; each snapshot goes through applyAgreement(), which stores
 * three values and emits one signal, after which the page reads its properties again. The same
 * stored values decide the subtitle and what a tap on the row does. onClose() ends the
 * subscription.
 */
#include "app/pages/account_security/account_security_logic.h"

#include <QDebug>
#include <QUrl>

#include "app/i18n/translator.h"
#include "app/models/record/global_references.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/module_url.h"
#include "app/utils/open_link.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

// A value that is not text counts as absent.
QString textOf(const platform::store::MapValue& data, const char* key) {
  const platform::store::Value value = data.value(QLatin1String(key));
  return value.isString() ? value.toString() : QString();
}

// The address is taken by value, so the coroutine frame owns it after the caller has returned.
QCoro::Task<> openAgreement(QUrl address) {
  auto opening = openExternalUri(std::move(address));
  co_await std::move(opening);
}

}  // namespace

AccountSecurityLogic::AccountSecurityLogic(QObject* parent) : QObject(parent) {}
AccountSecurityLogic::~AccountSecurityLogic() = default;

void AccountSecurityLogic::onInit() {
  const auto auth = PluginRegistry::instance().tryGet<platform::auth::Auth>();
  // Without an authentication service or a signed-in user nothing is subscribed, and the row stays
  // hidden because m_hasAgreement keeps its initial false.
  if (!auth || !auth->currentUser()) return;
  const auto document = models::globalDocumentStore()->doc(QStringLiteral("investor_agreements/") +
                                                           auth->currentUser()->uid);
  // The callback captures a bare `this`, so the subscription must not outlast the controller; it
  // is kept in a member for onClose() to cancel.
  m_agreement = document.snapshots(
      [this](const platform::store::DocumentSnapshot& snapshot) {
        applyAgreement(snapshot.exists(), textOf(snapshot.data(), "status"),
                       textOf(snapshot.data(), "signed_pdf_url"));
      },
      [](const Error& error) {
        // An error is only logged; the values of the last snapshot stay on show.
        qWarning().noquote() << "investor agreement:" << error.code() << error.message();
      });
}

void AccountSecurityLogic::onClose() {
  m_agreement.cancel();
}

void AccountSecurityLogic::applyAgreement(bool exists, const QString& status,
                                          const QString& signedPdfUrl) {
  // All three values are set before the signal, since both properties share it and a reader must
  // not see half of an update.
  m_hasAgreement = exists;
  m_status = status;
  m_signedPdfUrl = signedPdfUrl;
  emit investorAgreementChanged();
}

QString AccountSecurityLogic::investorAgreementSubtitle() const {
  const bool hasPdf = !m_signedPdfUrl.isEmpty();
  // "signed" alone is not enough: until the PDF address has arrived as well, the text falls
  // through to the processing one.
  if (m_status == QLatin1String("signed") && hasPdf)
    return mrv::tr(QStringLiteral("investorAgreementSigned"));
  if (m_status == QLatin1String("signature_requested"))
    return mrv::tr(QStringLiteral("investorAgreementSignatureRequested"));
  return mrv::tr(QStringLiteral("investorAgreementProcessing"));
}

void AccountSecurityLogic::investorAgreementTapped() {
  // The address alone decides here, not the status.
  if (m_signedPdfUrl.isEmpty()) {
    OverlayService::instance().showToast(mrv::tr(QStringLiteral("investorAgreementNotReady")),
                                         OverlayService::ToastKind::Plain,
                                         Millis(kNotReadyToastMs));
    return;
  }
  // Strict parsing makes a malformed address invalid rather than repairing it, and the tap then
  // does nothing.
  const QUrl address(m_signedPdfUrl, QUrl::StrictMode);
  if (!address.isValid()) return;
  spawn(openAgreement(address), QStringLiteral("investor agreement"));
}

// `file` is relative to this page's folder: "PhoneResetForm.qml" becomes
// "pages/account_security/PhoneResetForm.qml". The sheet runs as a spawned task, so the call
// returns without waiting for it to close.
void AccountSecurityLogic::openForm(const QString& file) {
  spawn(OverlayService::instance().showSheet(
            {.source = appModuleUrl(QStringLiteral("pages/account_security/") + file),
             .maxHeightRatio = 1.0}),
        QStringLiteral("account and security: ") + file);
}

void AccountSecurityLogic::openPasswordResetForm() {
  openForm(QStringLiteral("PasswordResetForm.qml"));
}

void AccountSecurityLogic::openPhoneResetForm() {
  openForm(QStringLiteral("PhoneResetForm.qml"));
}

void AccountSecurityLogic::openEmailResetForm() {
  openForm(QStringLiteral("EmailResetForm.qml"));
}

void AccountSecurityLogic::openPublicIdForm() {
  openForm(QStringLiteral("PublicIdResetForm.qml"));
}

void AccountSecurityLogic::openDeleteAccountForm() {
  openForm(QStringLiteral("DeleteAccountForm.qml"));
}

}  // namespace mrv
