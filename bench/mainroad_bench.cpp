// The main road's scenario (two members' app processes on one backend file, from sign-up to the
// cancel's notice) without grabs, one line a figure: BENCH <name> <value> <unit>.
//
// mainroad.total_ms           from starting both processes to Bob reading the cancel's notice
// mainroad.<member>.<step>_ms each step, from its order to the member's answer
// mainroad.<member>.<step>_work_ms  for a step that meets waits the program prescribes (the launch
//                             video's playing, sheets sliding in, the places stepper's half
//                             second), the step less those waits
// mainroad.rss_peak_mb        the larger peak resident memory of the two processes (target ≤ 200)
// mainroad.<member>.rss_peak_mb  each process's peak
//
// The members' processes are main_road_member, the program driven through its views.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "bench_report.h"
#include "main_road/main_road_scenario.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir work;
  const auto result = mrv::test::main_road::runMainRoad(QStringLiteral(MAROVINE_MAIN_ROAD_MEMBER),
                                                        work.path(), QString());
  if (!result.failure.isEmpty()) {
    std::fprintf(stderr, "main road: %s\n", qPrintable(result.failure));
    return 1;
  }
  mrv::bench::report("mainroad.total_ms", static_cast<double>(result.totalMs), "ms");
  for (const auto& step : result.steps) {
    const QByteArray name = "mainroad." + step.name.toUtf8();
    mrv::bench::report(QByteArray(name + "_ms").constData(), static_cast<double>(step.ms), "ms");
    if (step.prescribedMs)
      mrv::bench::report(QByteArray(name + "_work_ms").constData(),
                         static_cast<double>(step.ms - *step.prescribedMs), "ms");
  }
  double peak = 0;
  for (auto it = result.rssPeakMb.cbegin(); it != result.rssPeakMb.cend(); ++it) {
    const QByteArray name = "mainroad." + it.key().toUtf8() + ".rss_peak_mb";
    mrv::bench::report(name.constData(), it.value(), "MB");
    peak = std::max(peak, it.value());
  }
  mrv::bench::report("mainroad.rss_peak_mb", peak, "MB");
  return peak <= 200 ? 0 : 2;
}
