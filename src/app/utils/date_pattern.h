#pragma once

#include <QString>
#include <QStringView>

namespace mrv::platform::store {
class DateTime;
}

namespace mrv {

// Formats a date-time by a CLDR date pattern, always with the English (United States) month,
// weekday and AM/PM names, whatever language the app shows. The date-time is shown in its own
// zone: convert it with toLocal() first for a text on screen.
//
// Letters understood: y (yyyy four digits, yy two), M (M, MM, MMM "Jan", MMMM "January"), d/dd,
// E (E-EEE "Fri", EEEE "Friday"), a ("AM"/"PM"), h/hh (1-12), H/HH (0-23), K/KK (0-11), k/kk
// (1-24), m/mm, s/ss. Text between single quotes stands as it is ('' is one quote); every other
// character stands as it is.
QString formatDatePattern(const platform::store::DateTime& dateTime, QStringView pattern);

}  // namespace mrv
