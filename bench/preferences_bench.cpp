#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "platform/prefs/file_preferences.h"

// Every preference write rewrites the file atomically; this shows what one write costs with a
// realistic number of keys (session restore writes several per tab switch).
static void BM_PreferenceWrite(benchmark::State& state) {
  QTemporaryDir dir;
  mrv::platform::FilePreferences prefs(dir.filePath(QStringLiteral("preferences.json")));
  for (int i = 0; i < state.range(0); ++i)
    prefs.setString(QStringLiteral("key%1").arg(i), QStringLiteral("value"));
  qint64 n = 0;
  for (auto _ : state) prefs.setInt(QStringLiteral("session_restore_at"), ++n);
}
BENCHMARK(BM_PreferenceWrite)->Arg(10)->Arg(200);

BENCHMARK_MAIN();
