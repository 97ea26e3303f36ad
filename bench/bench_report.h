#pragma once

#include <QList>
#include <algorithm>
#include <cstdio>

// What every benchmark prints, one line a figure ("BENCH name value unit"), and the statistics
// they report.
namespace mrv::bench {

inline void report(const char* name, double value, const char* unit) {
  std::printf("BENCH %s %.3f %s\n", name, value, unit);
  std::fflush(stdout);
}

inline double percentile(QList<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  if (values.isEmpty()) return 0;
  return values[std::min(values.size() - 1, static_cast<qsizetype>(values.size() * fraction))];
}

inline double median(QList<double> values) {
  return percentile(std::move(values), 0.5);
}

}  // namespace mrv::bench
