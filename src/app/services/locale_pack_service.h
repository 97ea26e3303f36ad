#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/i18n/translator.h"
#include "engine/error.h"

namespace mrv {

struct LanguageEntry;

namespace platform {
class Preferences;
}

// A language pack that could not be built: "Language pack download incomplete" or "Empty
// language pack".
class LocalePackException : public Error {
 public:
  explicit LocalePackException(const QString& message);
};

// Language packs: the English texts machine-translated into a catalogue language by the backend,
// kept in the preferences store ("locale_pack:" + tag, each key with the English text it was made
// from and its translation) and registered as a translation table under the pack's tag, so the app
// can show that language at once and at every later start. The installed tags are kept under
// "locale_packs". The preferences store is the registry's; without one nothing is installed.
class LocalePackService {
 public:
  using Progress = std::function<void(double)>;

  // A pack must hold at least this share of the English keys to be kept.
  static constexpr double kMinimumCoverage = 0.6;
  static constexpr auto kInstalledKey = "locale_packs";
  static constexpr auto kPackKeyPrefix = "locale_pack:";

  // Translates the English texts that the stored pack lacks or that changed since, stores the
  // pack, registers it and reports 1.0. Fails with LocalePackException when the pack would cover
  // too little (the old pack, if any, stays), or with the backend's error when it cannot
  // translate.
  static QCoro::Task<> install(const LanguageEntry& entry, Progress onProgress = {});
  // Forgets the pack; its table stays registered until the app restarts.
  static QCoro::Task<> remove(QString tag);
  // At start-up: the installed set from "locale_packs", and each stored pack's table registered;
  // a tag whose pack is unreadable is left out.
  static void registerInstalled(const platform::Preferences& prefs);
  // Brings the pack of the saved language up to date with the English texts, then shows the new
  // texts; never fails outward.
  static QCoro::Task<> refreshIfStale(std::optional<QString> tag);
  // Whether the backend can translate packs at all (a translator is set up there).
  static QCoro::Task<bool> packsOffered();

  static bool isInstalled(const QString& tag);
  static const QStringList& installedTags();
  // The installed packs' locales (the tag as a bare language) whose language Qt's own texts and the
  // relative-time formatter know, in the installed order.
  static QList<TranslationLocale> toolkitSupportedLocales();

  // Forgets the installed set, as a new process would. For tests.
  static void resetForTests();
};

}  // namespace mrv
