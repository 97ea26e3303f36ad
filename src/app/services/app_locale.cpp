/*
 * Restores the app's language from the preferences and the device locale, then sets the translator
 * and Qt's default locale to match. A replaced device locale takes effect at the next apply().
 */
#include "app/services/app_locale.h"

#include "app/i18n/locale_resolution.h"
#include "app/i18n/translator.h"
#include "app/services/locale_pack_service.h"
#include "engine/service_registry.h"
#include "platform/prefs/preferences.h"

namespace mrv {
namespace {

QLocale& startedDeviceLocale() {
  static QLocale locale = QLocale::system();
  return locale;
}

}  // namespace

void AppLocale::setDeviceLocale(const QLocale& locale) {
  startedDeviceLocale() = locale;
}

QLocale AppLocale::deviceLocale() {
  return startedDeviceLocale();
}

void AppLocale::apply() {
  const auto* prefs = ServiceRegistry::instance().tryFind<platform::Preferences>();
  const TranslationLocale restored =
      restoreLanguage(prefs, startedDeviceLocale(), &LocalePackService::isInstalled);
  Translator::instance().locale().set(restored);
  // Resolved separately because Qt's default must come from the built-in or toolkit-supported
  // locales, while the translator keeps the restored one.
  const TranslationLocale toolkit = resolveLocaleList(
      {restored}, builtInLocales() + LocalePackService::toolkitSupportedLocales());
  QLocale::setDefault(QLocale(toolkit.name()));
}

}  // namespace mrv
