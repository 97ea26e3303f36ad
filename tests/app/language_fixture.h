#pragma once

#include <QDateTime>
#include <QLocale>
#include <memory>

#include "app/i18n/translator.h"
#include "app/look_and_feel_fixture.h"
#include "app/services/locale_pack_service.h"
#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/sqlite_backend.h"
#include "backend/steps/locale_pack_steps.h"
#include "backend/store_fixture.h"
#include "engine/plugin_registry.h"
#include "platform/functions/callable_functions.h"
#include "support/fake_translator.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::test {

// A signed-in member's app whose backend builds language packs with a loopback translator, with
// the preferences in memory. The process-wide language state (installed packs, the translations'
// and Qt's locales) starts and ends in American English with no packs.
class LanguageTest : public LookAndFeelTest, protected TaskHelpers {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    resetLanguage();
    ServiceRegistry::instance().put(std::static_pointer_cast<platform::Preferences>(prefs));
    useTranslator({.host = translator.url(), .apiKey = QStringLiteral("tr-key")});
  }
  void TearDown() override {
    PluginRegistry::instance().clear();
    resetLanguage();
    LookAndFeelTest::TearDown();
  }
  // The backend's step with `settings`, called as Ann.
  void useTranslator(const backend::TranslatorSettings& settings) {
    auto host = std::make_shared<backend::FunctionHost>(
        platform::store::DocumentStore(
            std::make_shared<backend::SqliteBackend>(workspace.backendFile())),
        nullptr, std::make_shared<backend::EmbeddedAuth>(workspace.backendFile()));
    backend::registerLocalePackSteps(*host, settings);
    PluginRegistry::instance().clear();
    PluginRegistry::instance()
        .registrar(QStringLiteral("callable_functions"))
        .provide(std::make_shared<platform::functions::CallableFunctions>(
            host, std::make_shared<platform::FixedCallerIdentity>(ann)));
  }
  static void resetLanguage() {
    LocalePackService::resetForTests();
    Translator::instance().locale().set(Translator::fallbackLocale());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }

  // The member's ID token is made and checked at the present moment.
  const bool m_atPresent = [this] {
    const qint64 behind = QDateTime::currentMSecsSinceEpoch() * 1000 - m_clock.nowMicros();
    if (behind > 0) m_clock.advance(std::chrono::microseconds(behind));
    return true;
  }();
  TempWorkspace workspace;
  platform::Caller ann = backend::test::enrolMember(workspace.backendFile(), QStringLiteral("ann"));
  std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
  FakeTranslator translator;
};

}  // namespace mrv::test
