/*
 * Turns the gate worked out from the session into one navigation outcome: a pushed redirect to the
 * first missing step, or next() when the profile is ready or still loading. User, member and hint
 * are read once at the start, so the decision and the log lines speak of the same values.
 */
#include "app/pages/guards/profile_filled_guard.h"

#include <QDebug>

#include "app/navigation/guard_session.h"
#include "app/navigation/routes.h"
#include "app/pages/guards/profile_gate.h"

namespace mrv {
namespace {

// Writes an absent uid as the word null, so a log line can be built without a user or a member.
QString orNull(const std::optional<QString>& text) {
  return text ? *text : QStringLiteral("null");
}

}  // namespace

void ProfileFilledGuard::onNavigation(NavigationResolver& resolver) const {
  const std::optional<SignedInUser> authUser = m_session->authUser();
  const std::optional<models::Person> member = m_session->currentMember();
  const bool hint = m_session->profileReadyHint();
  const std::optional<QString> authUid = authUser ? std::optional(authUser->uid) : std::nullopt;

  switch (resolveProfileGate(authUser, member, hint)) {
    case ProfileGate::Landing:
      qDebug().noquote() << QStringLiteral(
                                "ProfileFilledGuard → Landing (auth=%1, current=%2, hint=%3)")
                                .arg(orNull(authUid),
                                     orNull(member ? std::optional(member->uid) : std::nullopt),
                                     hint ? QStringLiteral("true") : QStringLiteral("false"));
      resolver.redirect(LandingRoute(), RedirectMode::Push);
      return;
    case ProfileGate::Register:
      resolver.redirect(RegisterRoute(), RedirectMode::Push);
      return;
    case ProfileGate::EmailVerification:
      resolver.redirect(EmailVerificationRoute(), RedirectMode::Push);
      return;
    case ProfileGate::BasicInformation:
      qDebug().noquote()
          << QStringLiteral("ProfileFilledGuard → BasicInformation (uid=%1, usernameEmpty=true)")
                 .arg(orNull(authUid));
      resolver.redirect(BasicInformationRoute(), RedirectMode::Push);
      return;
    // The member is dereferenced unchecked below: resolveProfileGate gives UploadPhoto only after
    // it has found one.
    case ProfileGate::UploadPhoto:
      qDebug().noquote()
          << QStringLiteral(
                 "ProfileFilledGuard → UploadPhoto (uid=%1, photos=%2, schemes=%3, usable=%4)")
                 .arg(orNull(authUid))
                 .arg(member->photos.size())
                 .arg(member->photoSchemes.size())
                 .arg(member->resolvedProfilePhotoUrls().size());
      resolver.redirect(UploadPhotoRoute(), RedirectMode::Push);
      return;
    // Both open the page, but after AllowWhileLoading there is no member record yet, so a page
    // behind this guard cannot count on one.
    case ProfileGate::AllowWhileLoading:
    case ProfileGate::Ready:
      resolver.next();
      return;
  }
}

}  // namespace mrv
