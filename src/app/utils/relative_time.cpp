/*
 * Turns a time difference into words: the first step in a descending table that fits gives the
 * unit, and ICU supplies the wording.
 */
#include "relative_time.h"

#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace mrv {

QString relativeTimeText(qint64 atMicros, qint64 nowMicros, const QString& localeName) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::RelativeDateTimeFormatter formatter(icu::Locale(localeName.toUtf8().constData()),
                                                 nullptr, UDAT_STYLE_LONG,
                                                 UDISPCTX_CAPITALIZATION_FOR_STANDALONE, status);
  // Only real errors stop here; ICU reports a fallback to another locale as a warning, which
  // passes.
  if (U_FAILURE(status)) return {};
  const qint64 seconds = std::max<qint64>(0, (nowMicros - atMicros) / 1'000'000);
  struct Step {
    qint64 seconds;
    UDateRelativeUnit unit;
  };
  // Largest first; a month is thirty days and a year 365, as a reader rounds them.
  static constexpr Step kSteps[] = {{365 * 86400, UDAT_RELATIVE_YEARS},
                                    {30 * 86400, UDAT_RELATIVE_MONTHS},
                                    {86400, UDAT_RELATIVE_DAYS},
                                    {3600, UDAT_RELATIVE_HOURS},
                                    {60, UDAT_RELATIVE_MINUTES}};
  icu::UnicodeString out;
  bool counted = false;
  for (const Step& step : kSteps) {
    // Division drops the remainder: 5400 seconds fail the day step and give 5400 / 3600 = 1 hour.
    // Between 360 and 364 days the result is 12 months, as a year needs 365.
    if (seconds < step.seconds) continue;
    formatter.format(static_cast<double>(seconds / step.seconds), UDAT_DIRECTION_LAST, step.unit,
                     out, status);
    counted = true;
    break;
  }
  if (!counted) formatter.format(UDAT_DIRECTION_PLAIN, UDAT_ABSOLUTE_NOW, out, status);
  if (U_FAILURE(status)) return {};
  // The buffer need not end in a null, so the length is passed along; QString copies the UTF-16
  // units before the ICU string goes away.
  return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

}  // namespace mrv
