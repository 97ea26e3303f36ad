/*
 * Puts the signed-in caller on the participants list of a venue's room, or takes it off. The two
 * registered steps differ only in one flag and share one coroutine, which settles the caller and
 * the venue id first, then looks up the room, then writes. The lookup throws when there is no live
 * room, so a refused call has changed nothing.
 */
#include "backend/steps/presence_chat_steps.h"

#include "backend/function_host.h"
#include "backend/steps/step_arguments.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv::backend {
namespace {

using platform::store::ArrayValue;
using platform::store::DocumentReference;
using platform::store::FieldValue;
using platform::store::Transaction;

// The venue's room; fails "not-found" when the venue has none.
QCoro::Task<DocumentReference> venueRoom(const CallContext& context, const QString& presenceId) {
  const DocumentReference room =
      context.store.collection(QStringLiteral("rooms")).doc(QStringLiteral("pr_") + presenceId);
  auto reading = room.get(platform::store::Source::Server);
  const auto snapshot = co_await std::move(reading);
  // A room stays in the store after its deletion, marked by this time. A missing or null mark
  // means the room is live; any other value makes it "not-found", for leaving as well as joining.
  const auto* deleted = snapshot.data().find(QStringLiteral("deleted_at"));
  if (!snapshot.exists() || (deleted && !deleted->isNull()))
    throw Error(errc::kNotFound, QStringLiteral("the venue %1 has no chat").arg(presenceId));
  co_return room;
}

QCoro::Task<QVariant> changeMembership(CallContext context, QVariant data, bool join) {
  const QString caller = callerOf(context, QStringLiteral("sign in to chat with a venue"));
  const QString presenceId = idArgument(data, "presenceId");
  auto finding = venueRoom(context, presenceId);
  const DocumentReference room = co_await std::move(finding);
  const ArrayValue member{caller};
  // Union and removal act on the one uid within the stored list, so the list needs no reading
  // here: joining twice leaves one entry, and members joining at the same moment do not overwrite
  // each other.
  auto writing =
      room.update({{QStringLiteral("participants"),
                    join ? FieldValue::arrayUnion(member) : FieldValue::arrayRemove(member)}});
  co_await std::move(writing);
  co_return QVariantMap{{QStringLiteral("ok"), true}};
}

}  // namespace

void registerPresenceChatSteps(FunctionHost& host) {
  host.registerStep(QStringLiteral("joinPresenceChatRoom"), [](CallContext context, QVariant data) {
    return changeMembership(std::move(context), std::move(data), true);
  });
  host.registerStep(QStringLiteral("leavePresenceChatRoom"),
                    [](CallContext context, QVariant data) {
                      return changeMembership(std::move(context), std::move(data), false);
                    });
}

}  // namespace mrv::backend
