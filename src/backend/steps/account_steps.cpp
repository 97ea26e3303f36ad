/*
 * Moves a member from one public id to another. A query first looks for members whose documents
 * already carry the wanted id; a transaction then checks the reservation and those holders again,
 * and writes the reservation and the member's document together. Within the transaction every read
 * comes before the first write, so a refusal leaves nothing half changed.
 */
#include "backend/steps/account_steps.h"

#include <QRegularExpression>

#include "backend/function_host.h"
#include "backend/steps/step_arguments.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv::backend {
namespace {

using platform::store::DocumentReference;
using platform::store::DocumentSnapshot;
using platform::store::QuerySnapshot;
using platform::store::Transaction;

constexpr auto kUsers = "users";
constexpr auto kPublicIds = "public_ids";
constexpr auto kPublicIdField = "public_id";

// The ids members choose are 6 to 18 characters; those given at sign-in are made from the
// username and may be longer.
QString publicIdArgument(const QVariant& data) {
  static const QRegularExpression kForm(QStringLiteral("^[a-z0-9]{6,64}$"));
  const QVariant value = data.toMap().value(QLatin1String(kPublicIdField));
  // The type is checked before the text because a QVariant would turn a number into a string: the
  // number 123456 is refused, the text "123456" passes. Data that is no map gives an invalid value
  // here and is refused too.
  if (value.typeId() != QMetaType::QString || !kForm.match(value.toString()).hasMatch()) {
    throw Error(errc::kInvalidArgument,
                QStringLiteral("a public id is 6 to 64 ASCII lower-case letters and digits"));
  }
  return value.toString();
}

Error taken(const QString& id) {
  return Error(errc::kAlreadyExists, QStringLiteral("the public id %1 is taken").arg(id));
}

QCoro::Task<QVariant> setPublicId(CallContext context, QVariant data) {
  const QString caller = callerOf(context, QStringLiteral("sign in to choose a public id"));
  const QString wanted = publicIdArgument(data);
  const auto users = context.store.collection(QLatin1String(kUsers));
  const auto reservations = context.store.collection(QLatin1String(kPublicIds));
  const DocumentReference member = users.doc(caller);
  const DocumentReference reservation = reservations.doc(wanted);
  // Ids given before they were reserved are found by their holders' documents.
  auto finding = users.whereEqualTo(QString::fromLatin1(kPublicIdField), wanted).limit(2).get();
  const QuerySnapshot holders = co_await std::move(finding);
  co_await context.store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    const DocumentSnapshot reserved = co_await tx.get(reservation);
    // A reservation the caller already has is no obstacle, so asking again for one's own id
    // succeeds.
    if (reserved.exists() && reserved.data().value(QStringLiteral("uid")).toString() != caller)
      throw taken(wanted);
    for (const DocumentSnapshot& holder : holders.docs()) {
      if (holder.id() == caller) continue;
      const DocumentReference holderRef = holder.reference();
      // The query ran outside the transaction, so a holder may have changed ids since; what counts
      // is the document as the transaction reads it.
      const DocumentSnapshot again = co_await tx.get(holderRef);
      if (again.data().value(QLatin1String(kPublicIdField)).toString() == wanted)
        throw taken(wanted);
    }
    const DocumentSnapshot own = co_await tx.get(member);
    if (!own.exists()) {
      throw Error(errc::kFailedPrecondition,
                  QStringLiteral("a member document is needed before a public id"));
    }
    const QString previous = own.data().value(QLatin1String(kPublicIdField)).toString();
    DocumentSnapshot previousReservation;
    if (!previous.isEmpty() && previous != wanted) {
      const DocumentReference previousRef = reservations.doc(previous);
      previousReservation = co_await tx.get(previousRef);
    }
    // The old id is freed only if its reservation names the caller; an old id without a
    // reservation, or one reserved for someone else, is left alone. Going from "alice1" to
    // "alice22" removes public_ids/alice1 and sets public_ids/alice22.
    if (previousReservation.exists() &&
        previousReservation.data().value(QStringLiteral("uid")).toString() == caller) {
      tx.remove(previousReservation.reference());
    }
    // Written even when the id stays the same, which gives a reservation to a member whose id
    // predates them.
    tx.set(reservation, {{"uid", caller}});
    tx.update(member, {{kPublicIdField, wanted}});
  });
  co_return QVariantMap{{QLatin1String(kPublicIdField), wanted}};
}

}  // namespace

void registerAccountSteps(FunctionHost& host) {
  host.registerStep(QStringLiteral("actionSetPublicId"), setPublicId);
}

}  // namespace mrv::backend
