#include "app/services/public_id_service.h"

#include <QRegularExpression>

#include "app/services/user_service.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

constexpr int kMinPublicIdLength = 3;
constexpr int kPublicIdBaseLength = 6;

}  // namespace

PublicIdService::PublicIdService(UserService& session) : m_session(session) {
  m_signedInStep = session.signedInSteps().add(
      [this](const MemberSignedIn& event) { return assignIfNeeded(event); });
  m_signingOutStep = session.signingOutSteps().add(
      [this](const MemberSigningOut& event) { return cancelPending(event); });
}

void PublicIdService::onClose() {
  m_publicIdTimer.cancel();
}

QCoro::Task<> PublicIdService::cancelPending(const MemberSigningOut& event) {
  // An account deletion leaves a pending write alone; it finds no member document to write to.
  if (event.kind != SignOutKind::AccountDeleted) m_publicIdTimer.cancel();
  co_return;
}

QString PublicIdService::publicIdBase(const QString& username) {
  static const QRegularExpression kOther(QStringLiteral("[^a-zA-Z0-9]"));
  QString base = QString(username).remove(kOther).toLower();
  if (base.size() < kPublicIdBaseLength) base = base.leftJustified(kPublicIdBaseLength, u'0');
  return base;
}

QCoro::Task<QString> PublicIdService::freePublicId(QString username) {
  const QString base = publicIdBase(username);
  QString candidate = base;
  for (int suffix = 1;; ++suffix) {
    auto query = models::personsRef().wherePublicId({.isEqualTo = candidate}).limit(1).get();
    const auto taken = co_await std::move(query);
    if (taken.isEmpty()) co_return candidate;
    candidate = base + QString::number(suffix);
  }
}

QCoro::Task<> PublicIdService::assignIfNeeded(const MemberSignedIn& event) {
  const std::optional<models::Person> loaded = event.document.data();
  const bool needsPublicId =
      !loaded || loaded->publicId.size() < kMinPublicIdLength || loaded->publicId == event.uid;
  if (!needsPublicId || !m_session.current()) co_return;
  auto find = freePublicId(m_session.current()->username);
  const QString candidate = co_await std::move(find);
  m_publicIdTimer = clock().singleShot(kPublicIdDelay, [this, candidate] {
    // A member who signed out meanwhile has no document to write it to.
    const auto target = m_session.reference();
    if (!target) return;
    auto write = [](models::PersonDocumentReference document, QString value) -> QCoro::Task<> {
      auto update = document.update({.publicId = value});
      co_await std::move(update);
    }(*target, candidate);
    m_background.track(std::move(write), QStringLiteral("public id write failed:"));
  });
}

}  // namespace mrv
