// The main road's scenarios without grabs, one line a figure: BENCH <name> <value> <unit>.
//
// The first road: two members' app processes on one backend file, from sign-up to the cancel's
// notice.
// mainroad.total_ms           from starting both processes to Bob reading the cancel's notice
// mainroad.<member>.<step>_ms each step, from its order to the member's answer
// mainroad.<member>.<step>_work_ms  for a step that meets waits the program prescribes (the launch
//                             video's playing, sheets sliding in, the places stepper's half
//                             second, the dock's pause before a widget it added opens), the step
//                             less those waits
// mainroad.rss_peak_mb        the larger peak resident memory of the two processes (target ≤ 200)
// mainroad.<member>.rss_peak_mb  each process's peak
//
// The road on two machines: the members' apps on two addresses, each through a server process of
// its own on one PostgreSQL database, from sign-up and the face check to the cancel seen everywhere
// (skipped, saying why, without PostgreSQL's server programs).
// mainroad2.total_ms          from starting the servers to Bob's last look
// mainroad2.<member>.<step>_ms  each step; <step>_work_ms as above
// mainroad2.<alice|bob|server>_peak_mb  each process's peak resident memory, the larger server's
//                             for "server" (target ≤ 200 each)
//
// The members' processes are main_road_member, the program driven through its views.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "bench_report.h"
#include "main_road/main_road_scenario.h"
#include "support/pg_cluster.h"

namespace {

constexpr double kPeakTargetMb = 200;

void reportSteps(const QByteArray& prefix, const mrv::test::main_road::ScenarioResult& result) {
  mrv::bench::report(QByteArray(prefix + ".total_ms").constData(),
                     static_cast<double>(result.totalMs), "ms");
  for (const auto& step : result.steps) {
    const QByteArray name = prefix + '.' + step.name.toUtf8();
    mrv::bench::report(QByteArray(name + "_ms").constData(), static_cast<double>(step.ms), "ms");
    if (step.prescribedMs)
      mrv::bench::report(QByteArray(name + "_work_ms").constData(),
                         static_cast<double>(step.ms - *step.prescribedMs), "ms");
  }
}

// The largest peak; each process's peak reported under `name(process)`.
template <class Name>
double reportPeaks(const mrv::test::main_road::ScenarioResult& result, Name name) {
  double peak = 0;
  for (auto it = result.rssPeakMb.cbegin(); it != result.rssPeakMb.cend(); ++it) {
    mrv::bench::report(name(it.key().toUtf8()).constData(), it.value(), "MB");
    peak = std::max(peak, it.value());
  }
  return peak;
}

}  // namespace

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
  reportSteps("mainroad", result);
  const double peak = reportPeaks(
      result, [](const QByteArray& member) { return "mainroad." + member + ".rss_peak_mb"; });
  mrv::bench::report("mainroad.rss_peak_mb", peak, "MB");

  QString whyNot;
  mrv::test::PgCluster* cluster = mrv::test::PgCluster::shared(&whyNot);
  const QString store = cluster ? cluster->freshLocation() : QString();
  if (store.isEmpty()) {
    std::fprintf(stderr, "main road on two machines skipped: no PostgreSQL to run on: %s\n",
                 qPrintable(whyNot));
    return peak <= kPeakTargetMb ? 0 : 2;
  }
  QTemporaryDir machines;
  const auto two = mrv::test::main_road::runTwoMachines(QStringLiteral(MAROVINE_MAIN_ROAD_MEMBER),
                                                        QStringLiteral(MAROVINE_SERVER_TOOL), store,
                                                        machines.path(), QString());
  if (!two.failure.isEmpty()) {
    std::fprintf(stderr, "main road on two machines: %s\n", qPrintable(two.failure));
    return 1;
  }
  reportSteps("mainroad2", two);
  const double peak2 = reportPeaks(
      two, [](const QByteArray& process) { return "mainroad2." + process + "_peak_mb"; });
  return std::max(peak, peak2) <= kPeakTargetMb ? 0 : 2;
}
