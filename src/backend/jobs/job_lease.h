#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace mrv::backend {

class SqliteFile;

// The jobs lease of a backend file: one holder at a time among the processes that share it. The
// holder renews it every kRenewEvery; a holder that stops renewing (a process that died) loses it
// its term (kTerm unless the holder says) after its last renewal, and the next process that asks
// takes it. Times are the callers'
// (the app clock), so every process must read the same wall clock.
class JobLease {
 public:
  static constexpr std::chrono::milliseconds kTerm{6000};
  static constexpr std::chrono::milliseconds kRenewEvery{2000};

  struct Holder {
    QString id;
    QString label;  // who holds it, for people: program and process id
    qint64 expiresMicros = 0;
  };

  static void setUpSchema(SqliteFile& db);
  // Takes the lease when nobody holds it or its term ran out, or renews it when `id` holds it;
  // true when `id` holds it until `nowMicros` + `term`.
  static bool hold(SqliteFile& db, const QString& id, const QString& label, qint64 nowMicros,
                   std::chrono::milliseconds term = kTerm);
  // Gives the lease up at once when `id` holds it, so another process need not wait for its term.
  static void release(SqliteFile& db, const QString& id);
  static std::optional<Holder> holder(SqliteFile& db);
};

}  // namespace mrv::backend
