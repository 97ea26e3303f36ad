#pragma once

#include <QLocale>

namespace mrv {

// The language the app shows: the member's saved one, else the device's, matched to a built-in
// table or an installed language pack (else American English); Qt's own texts (dates, system
// labels) follow the closest locale Qt supports.
class AppLocale {
 public:
  // The device's language, which "Auto" follows; the app shell sets it at start.
  static void setDeviceLocale(const QLocale& locale);
  static QLocale deviceLocale();
  // Sets the translations' and Qt's locales from the saved language (the registry's preferences
  // store) or the device's.
  static void apply();
};

}  // namespace mrv
