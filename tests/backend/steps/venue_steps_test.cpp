#include "backend/steps/venue_steps.h"

#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/store_fixture.h"
#include "platform/functions/callable_functions.h"

namespace mrv::backend::test {
namespace {

class VenueStepsTest : public StoreTest {
 protected:
  QString counts(const platform::Caller& caller, const QVariantList& ids,
                 QVariantMap* answer = nullptr) {
    auto host = std::make_shared<FunctionHost>(
        store, nullptr, std::make_shared<EmbeddedAuth>(workspace.backendFile()));
    registerVenueSteps(*host);
    platform::functions::CallableFunctions functions(
        host, std::make_shared<platform::FixedCallerIdentity>(caller));
    auto call = functions.call("venueScheduledCounts", QVariantMap{{"presence_ids", ids}});
    const QString code = errorOf(std::move(call));
    if (answer && code.isEmpty()) {
      *answer = run(functions.call("venueScheduledCounts", QVariantMap{{"presence_ids", ids}}))
                    .toMap()
                    .value("counts")
                    .toMap();
    }
    return code;
  }
};

TEST_F(VenueStepsTest, CountsScheduledInvitationsOncePerVenueForSignedInCallersOnly) {
  run(store.doc("activities/a")
          .set({{"presence_ids", Value::array({"v", "v", " w "})}, {"state", "scheduled"}}));
  run(store.doc("activities/b")
          .set({{"presence_ids", Value::array({"v"})},
                {"state", "scheduled"},
                {"deleted_at", Timestamp{1, 0}}}));
  run(store.doc("activities/c").set({{"presence_ids", Value::array({"w"})}, {"state", "ongoing"}}));
  const auto member = enrolMember(workspace.backendFile(), "member");
  QVariantMap answer;
  EXPECT_EQ(counts(member, {"v", " w", "none"}, &answer), "");
  EXPECT_EQ(answer, (QVariantMap{{"v", 1}, {"w", 1}}));
  EXPECT_EQ(counts({}, {"v"}), "unauthenticated");
  QVariantList many;
  for (int i = 0; i < 31; ++i) many.append(QString::number(i));
  EXPECT_EQ(counts(member, many), "invalid-argument");
}

}  // namespace
}  // namespace mrv::backend::test
