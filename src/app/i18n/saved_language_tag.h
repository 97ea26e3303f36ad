#pragma once

#include <QString>
#include <optional>

#include "app/i18n/translator.h"

namespace mrv {

// The preference that holds the member's chosen language ("zh-CN", "it"); absent means the app
// follows the device.
inline constexpr auto kLocalePrefKey = "locale";

// The locale a saved language tag stands for: the first subtag in lower case as the language,
// and the last two-letter subtag after it in upper case as the country ("zh-Hant-TW" → zh_TW).
// The older "_" form reads the same. Nothing for no tag, a blank one or one without subtags.
std::optional<TranslationLocale> localeFromSavedLanguageTag(const std::optional<QString>& tag);

}  // namespace mrv
