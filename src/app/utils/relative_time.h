#pragma once

#include <QString>
#include <QtGlobal>

namespace mrv {

// How long ago `atMicros` was at `nowMicros`, in words of the language `localeName` ("de_DE",
// "zh_CN", "ja"): "5 minutes ago", "vor 3 Stunden", by the largest whole unit (minutes, hours,
// days, months, years), from the platform's relative-time formatter (ICU). Under a minute, and a
// time after now, read "now". Empty when the formatter cannot be had for the language.
QString relativeTimeText(qint64 atMicros, qint64 nowMicros, const QString& localeName);

}  // namespace mrv
