/*
 * Follows one member from signed out through sign-in to login and checks what the guard session
 * reports at each stage. The session is built once from the device's registry and still sees the
 * later changes, so its answers are read at the time of the call.
 */
#include "app/services/user_guard_session.h"

#include "app/pages/guards/profile_gate.h"
#include "services_fixture.h"

namespace mrv::test {
namespace {

TEST_F(ServicesTest, GuardsReadTheSignedInMemberFromTheMemberService) {
  Device& d = device();
  UserGuardSession session(d.registry);
  EXPECT_FALSE(session.authUser());
  EXPECT_EQ(
      resolveProfileGate(session.authUser(), session.currentMember(), session.profileReadyHint()),
      ProfileGate::Landing);

  const QString uid = signIn(d);
  ASSERT_TRUE(session.authUser());
  EXPECT_EQ(session.authUser()->uid, uid);
  EXPECT_EQ(session.authUser()->email, std::optional<QString>(QStringLiteral("ann@example.com")));
  EXPECT_FALSE(session.authUser()->emailVerified);
  EXPECT_FALSE(session.currentMember()) << "not loaded before login";

  run(d.service->login({.issueSessionToken = true}));
  ASSERT_TRUE(session.currentMember());
  EXPECT_EQ(session.currentMember()->uid, uid);
  // The hint is read back from the preferences, so the value has to be written before the restore.
  d.prefs->setBool("profile_ready_for_root", true);
  d.hints.restoreProfileReadyHint();
  EXPECT_TRUE(session.profileReadyHint());
  // An e-mail address that is not verified yet sends the member to verification first.
  EXPECT_EQ(
      resolveProfileGate(session.authUser(), session.currentMember(), session.profileReadyHint()),
      ProfileGate::EmailVerification);
}

}  // namespace
}  // namespace mrv::test
