#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMap>
#include <memory>

#include "app/services/overlay/overlay_service.h"
#include "app/theme/system_appearance.h"
#include "app/theme/theme.h"
#include "engine/fake_clock.h"
#include "engine/service_registry.h"
#include "platform/prefs/preferences.h"

namespace mrv::test {

class QmlHarness;

// Preferences in memory; writes can be made to fail.
class MemoryPreferences : public platform::Preferences {
 public:
  std::optional<platform::PrefValue> value(const QString& key) const override {
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) return std::nullopt;
    return *it;
  }
  QStringList keys() const override { return m_values.keys(); }
  bool setValue(const QString& key, const platform::PrefValue& v) override {
    ++writes;
    if (failWrites) return false;
    m_values.insert(key, v);
    return true;
  }
  bool remove(const QString& key) override { return m_values.remove(key) > 0; }
  bool clear() override {
    m_values.clear();
    return true;
  }

  bool failWrites = false;
  int writes = 0;

 private:
  QMap<QString, platform::PrefValue> m_values;
};

// A clean service registry with a Theme whose system appearance the test sets by hand, and the
// fake clock as the app's clock.
class LookAndFeelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServiceRegistry::instance().reset();
    auto appearance = std::make_unique<FixedAppearance>(false);
    m_appearance = appearance.get();
    m_theme = &ServiceRegistry::instance().put(std::make_shared<Theme>(std::move(appearance)),
                                               PutOptions{.permanent = true});
  }
  void TearDown() override {
    ServiceRegistry::instance().reset();
    QCoreApplication::processEvents();
  }

  Theme& theme() { return *m_theme; }
  // Defined below, with the harness.
  void grabLightAndDark(QmlHarness& harness, const QString& folder, const QString& name);
  FixedAppearance& systemAppearance() { return *m_appearance; }
  static QString outputDir() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
  }

  FakeClock m_clock;
  ClockOverride m_clockOverride{m_clock};

 private:
  Theme* m_theme = nullptr;
  FixedAppearance* m_appearance = nullptr;
};

}  // namespace mrv::test

#include <QAbstractItemModel>
#include <QQuickItem>
#include <QStringList>
#include <QTest>

#include "support/qml_harness.h"

namespace mrv::test {

// Grabs what `harness` shows in the light and the dark mode, as
// <test-output>/<folder>/<name>_light.png and _dark.png, and goes back to light.
inline void LookAndFeelTest::grabLightAndDark(QmlHarness& harness, const QString& folder,
                                              const QString& name) {
  for (const bool dark : {false, true}) {
    theme().applyMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
    QTest::qWait(300);  // the colour transitions of the shared elements
    harness.waitForFrame();
    EXPECT_TRUE(harness.grabTo(
        outputDir() + QStringLiteral("/%1/%2_%3.png").arg(folder, name, dark ? "dark" : "light")));
  }
  theme().applyMode(Theme::Mode::Light);
}

// The texts of the toasts on screen, oldest first.
inline QStringList toastTexts() {
  QAbstractItemModel* model = OverlayService::instance().toasts();
  const int role = model->roleNames().key("text");
  QStringList texts;
  for (int row = 0; row < model->rowCount(); ++row)
    texts << model->index(row, 0).data(role).toString();
  return texts;
}

}  // namespace mrv::test
