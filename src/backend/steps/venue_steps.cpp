#include "backend/steps/venue_steps.h"

#include <QSet>

#include "backend/function_host.h"
#include "backend/steps/step_arguments.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv::backend {
namespace {

using platform::store::ArrayValue;
using platform::store::FieldPath;
using platform::store::Value;

constexpr qsizetype kMaxIds = 30;
constexpr qsizetype kChunk = 10;
constexpr qint64 kPerChunk = 80;

QCoro::Task<QVariant> venueScheduledCounts(CallContext context, QVariant data) {
  (void)callerOf(context, QStringLiteral("sign in to see venues"));
  QStringList ids;
  for (const QVariant& raw : data.toMap().value(QStringLiteral("presence_ids")).toList()) {
    const QString id = raw.toString().trimmed();
    if (!id.isEmpty() && !ids.contains(id)) ids.append(id);
  }
  if (ids.size() > kMaxIds) {
    throw Error(QString::fromLatin1(errc::kInvalidArgument),
                QStringLiteral("at most %1 venues at a time").arg(kMaxIds));
  }
  QVariantMap counts;
  for (qsizetype at = 0; at < ids.size(); at += kChunk) {
    const QStringList chunk = ids.mid(at, kChunk);
    const auto found = co_await context.store.collection(QStringLiteral("activities"))
                           .whereArrayContainsAny(FieldPath(QStringLiteral("presence_ids")),
                                                  Value(chunk).toArray())
                           .limit(kPerChunk)
                           .get();
    for (const auto& doc : found.docs()) {
      const Value* deleted = doc.data().find(QStringLiteral("deleted_at"));
      if (deleted && !deleted->isNull()) continue;
      if (doc.data().value(QStringLiteral("state")).toString() != QLatin1String("scheduled"))
        continue;
      QSet<QString> named;
      for (const Value& v : doc.data().value(QStringLiteral("presence_ids")).toArray())
        named.insert(v.toString().trimmed());
      for (const QString& id : named) {
        if (chunk.contains(id)) counts[id] = counts.value(id).toInt() + 1;
      }
    }
  }
  co_return QVariantMap{{QStringLiteral("counts"), counts}};
}

}  // namespace

void registerVenueSteps(FunctionHost& host) {
  host.registerStep(QStringLiteral("venueScheduledCounts"), &venueScheduledCounts);
}

}  // namespace mrv::backend
