#include "app/models/room.h"
#include "app/services/direct_chat_service.h"
#include "app/services/presence_chat_service.h"
#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/push_queue.h"
#include "backend/steps/presence_chat_steps.h"
#include "engine/completer.h"
#include "notifications/notifications_fixture.h"
#include "platform/functions/callable_functions.h"
#include "support/forwarding_store_backend.h"

namespace mrv::test {
namespace {

using platform::store::DocumentData;
using platform::store::Source;

// Bob's connection, except that document reads can be refused, or held until released, as an
// unreachable or slow server would; it notes what it was asked to read.
class HeldReads : public ForwardingStoreBackend {
 public:
  using ForwardingStoreBackend::ForwardingStoreBackend;
  QCoro::Task<DocumentData> getDocument(QString path, Source source) override {
    reads.append(path);
    if (refuse) throw Error(errc::kUnavailable, QStringLiteral("offline"));
    if (hold) co_await gate;
    auto read = m_inner->getDocument(path, source);
    co_return co_await std::move(read);
  }
  QStringList reads;
  bool refuse = false;
  bool hold = false;
  Completer<> gate;
};

// Bob opens rooms from profiles and venue pages over his own connection.
class RoomOpenersTest : public NotificationsTest {
 protected:
  template <class Dependencies>
  Dependencies dependenciesOf(const platform::Caller& member) {
    Dependencies deps;
    deps.store = connectionOf(member);
    deps.uid = [uid = member.uid]() -> std::optional<QString> { return uid; };
    deps.openRoom = [this](models::Room room) { opened.append(room); };
    deps.showError = [this](QString text) { errors.append(text); };
    deps.callStep = [this, member](QString step, QVariantMap payload) -> QCoro::Task<> {
      auto calling =
          functions->invoke(member, step, platform::functions::encodeCallableData(payload));
      co_await std::move(calling);
    };
    return deps;
  }
  int roomCount() { return int(run(store.collection("rooms").get()).size()); }

  std::shared_ptr<backend::FunctionHost> functions = [this] {
    backend::Accounts::Options options;
    options.hashCost = backend::PasswordHashCost::Minimal;
    auto host = std::make_shared<backend::FunctionHost>(
        store, std::make_shared<backend::PushQueue>(workspace.backendFile()),
        std::make_shared<backend::EmbeddedAuth>(workspace.backendFile(), options));
    backend::registerPresenceChatSteps(*host);
    return host;
  }();
  QList<models::Room> opened;
  QStringList errors;
};

TEST_F(RoomOpenersTest, APairKeyIsTheSameFromEitherSide) {
  EXPECT_EQ(DirectChatService::pairKey("b ", "a"), QStringLiteral("a_b"));
  EXPECT_EQ(DirectChatService::pairKey("a", " b"), QStringLiteral("a_b"));
}

TEST_F(RoomOpenersTest, TheDirectRoomOfAPairIsFoundOrMadeOnce) {
  // Ann and Carl share an activity's room, which is no direct room.
  put("rooms/act", {{"owner_id", ann.uid},
                    {"activity_id", "a1"},
                    {"participants", Value::array({ann.uid < carl.uid ? ann.uid : carl.uid,
                                                   ann.uid < carl.uid ? carl.uid : ann.uid})},
                    {"created_at", Timestamp::fromMicros(FakeClock::kDefaultStartMicros)},
                    {"deleted_at", nullptr}});
  DirectChatService bobs(dependenciesOf<DirectChatService::Dependencies>(bob));
  run(bobs.openFromProfile(bob.uid));  // oneself: nothing
  run(bobs.openFromProfile(QStringLiteral("  ")));
  EXPECT_TRUE(opened.isEmpty());

  const int before = roomCount();
  run(bobs.openFromProfile(" " + carl.uid + " "));
  run(bobs.openFromProfile(carl.uid));
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[0].id, opened[1].id);
  EXPECT_EQ(roomCount(), before + 1);
  const MapValue made = get("rooms/" + *opened[0].id);
  EXPECT_EQ(made.value("owner_id"), Value(bob.uid));
  EXPECT_TRUE(made.value("activity_id").isNull());
  // The known room opens from the run's memory, without asking the database again.
  run(store.doc("rooms/" + *opened[0].id).remove());
  run(bobs.openFromProfile(carl.uid));
  ASSERT_EQ(opened.size(), 3);
  EXPECT_EQ(opened[2].id, opened[0].id);
  run(store.doc("rooms/" + *opened[0].id).set(made));
  opened.removeLast();

  // Carl's side finds the same room; so does Bob's after forgetting it.
  DirectChatService carls(dependenciesOf<DirectChatService::Dependencies>(carl));
  run(carls.openFromProfile(bob.uid));
  bobs.invalidatePeer(carl.uid);
  run(bobs.openFromProfile(carl.uid));
  EXPECT_EQ(opened[2].id, opened[0].id);
  EXPECT_EQ(opened[3].id, opened[0].id);

  // The activity room of Ann and Carl is not taken for their direct room.
  DirectChatService anns(dependenciesOf<DirectChatService::Dependencies>(ann));
  run(anns.openFromProfile(carl.uid));
  EXPECT_NE(opened[4].id, std::optional<QString>(QStringLiteral("act")));
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(RoomOpenersTest, AVenueRoomIsJoinedBeforeItIsShown) {
  put("rooms/pr_v1", {{"owner_id", ann.uid},
                      {"presence_id", "v1"},
                      {"participants", Value::array({ann.uid})},
                      {"created_at", Timestamp::fromMicros(FakeClock::kDefaultStartMicros)},
                      {"deleted_at", nullptr}});
  PresenceChatService bobs(dependenciesOf<PresenceChatService::Dependencies>(bob));
  run(bobs.openFromStoreProfile(QStringLiteral(" v1 ")));
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened[0].participants.contains(bob.uid));
  EXPECT_TRUE(get("rooms/pr_v1").value("participants").toArray().contains(Value(bob.uid)));

  // A venue without a room opens a placeholder of it, written nowhere, owned by the venue's
  // creator (else by the member).
  const int rooms = roomCount();
  run(bobs.openFromStoreProfile(QStringLiteral(" missing "), QStringLiteral(" ann ")));
  run(bobs.openFromStoreProfile(QStringLiteral("missing")));
  ASSERT_EQ(opened.size(), 3);
  EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
  EXPECT_EQ(roomCount(), rooms);
  for (const auto& [room, owner] :
       {std::pair(opened[1], QStringLiteral("ann")), std::pair(opened[2], bob.uid)}) {
    EXPECT_EQ(room.id, std::optional<QString>("pr_missing"));
    EXPECT_EQ(room.presenceId, std::optional<QString>("missing"));
    EXPECT_EQ(room.ownerId, owner);
    EXPECT_EQ(room.participants, QStringList{bob.uid});
    EXPECT_TRUE(room.isPresenceChat());
  }
  opened = opened.mid(0, 1);

  run(bobs.leave(QStringLiteral("v1")));
  EXPECT_FALSE(get("rooms/pr_v1").value("participants").toArray().contains(Value(bob.uid)));
  // The room read ahead is forgotten with the leave: opening it again joins again.
  run(bobs.prefetch(QStringLiteral("v1")));
  run(bobs.openFromStoreProfile(QStringLiteral("v1")));
  ASSERT_EQ(opened.size(), 2);
  EXPECT_TRUE(opened[1].participants.contains(bob.uid));
  EXPECT_TRUE(get("rooms/pr_v1").value("participants").toArray().contains(Value(bob.uid)));
  run(bobs.leave(QStringLiteral("v1")));

  // A signed-out visitor is offered the guest join, and nothing is read or joined.
  auto visitors = dependenciesOf<PresenceChatService::Dependencies>(bob);
  visitors.uid = [] { return std::optional<QString>(); };
  QStringList offered;
  visitors.offerVenueGuestJoin = [&offered](QString venueId) { offered.append(venueId); };
  run(PresenceChatService(visitors).openFromStoreProfile(QStringLiteral(" v1 ")));
  EXPECT_EQ(offered, QStringList{"v1"});
  EXPECT_EQ(opened.size(), 2) << "nothing more opened";
  EXPECT_FALSE(get("rooms/pr_v1").value("participants").toArray().contains(Value(bob.uid)));
}

// An unreadable room opens the venue's placeholder rather than nothing; and a venue page shown
// twice while its room is still being read ahead reads it once.
TEST_F(RoomOpenersTest, AVenueRoomThatCannotBeReadOpensItsPlaceholderAndIsReadAheadOnce) {
  put("rooms/pr_v1", {{"owner_id", ann.uid},
                      {"presence_id", "v1"},
                      {"participants", Value::array({ann.uid, bob.uid})},
                      {"created_at", Timestamp::fromMicros(FakeClock::kDefaultStartMicros)},
                      {"deleted_at", nullptr}});
  auto held = std::make_shared<HeldReads>(backendOf(bob));
  auto deps = dependenciesOf<PresenceChatService::Dependencies>(bob);
  deps.store = std::make_shared<DocumentStore>(held);
  PresenceChatService bobs(deps);

  held->refuse = true;
  run(bobs.openFromStoreProfile(QStringLiteral("v1"), QStringLiteral("ann")));
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].id, std::optional<QString>("pr_v1"));
  EXPECT_EQ(opened[0].participants, QStringList{bob.uid}) << "the placeholder, not the room";
  EXPECT_EQ(opened[0].ownerId, QStringLiteral("ann"));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
  EXPECT_EQ(get("rooms/pr_v1").value("participants").toArray().size(), 2) << "nothing written";

  held->refuse = false;
  held->hold = true;
  held->reads.clear();
  auto first = bobs.prefetch(QStringLiteral("v1"));
  auto second = bobs.prefetch(QStringLiteral(" v1 "));
  run(std::move(second));
  held->gate.complete();
  run(std::move(first));
  EXPECT_EQ(held->reads, QStringList{"rooms/pr_v1"});
  // Read ahead, the room opens from memory.
  run(bobs.openFromStoreProfile(QStringLiteral("v1")));
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[1].participants.size(), 2);
  EXPECT_EQ(held->reads.size(), 1);
}

// A page that read a venue's room ahead may be gone with its service before the read answers.
TEST_F(RoomOpenersTest, AReadAheadThatAnswersAfterItsServiceIsGoneTouchesNothing) {
  auto held = std::make_shared<HeldReads>(backendOf(bob));
  auto deps = dependenciesOf<PresenceChatService::Dependencies>(bob);
  deps.store = std::make_shared<DocumentStore>(held);
  auto bobs = std::make_unique<PresenceChatService>(deps);
  held->hold = true;
  auto reading = bobs->prefetch(QStringLiteral("v1"));
  bobs.reset();
  held->gate.complete();
  run(std::move(reading));
  EXPECT_EQ(held->reads, QStringList{"rooms/pr_v1"});
}

}  // namespace
}  // namespace mrv::test
