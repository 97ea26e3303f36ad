#include <gtest/gtest.h>

#include <QDBusVariant>
#include <QSignalSpy>

#include "app/theme/system_appearance.h"

namespace mrv {
namespace {

// Stands in for org.freedesktop.portal.Settings: answers reads when the test says so.
class FakePortal : public SettingsPortal {
 public:
  void read(const QString& group, const QString& key,
            std::function<void(std::optional<QVariant>)> done) override {
    reads.append(group + QLatin1Char('/') + key);
    pending = std::move(done);
  }
  void answer(std::optional<QVariant> value) { std::exchange(pending, {})(std::move(value)); }
  void change(const QString& group, const QString& key, const QVariant& value) {
    emit settingChanged(group, key, value);
  }

  QStringList reads;
  std::function<void(std::optional<QVariant>)> pending;
};

struct Answer {
  const char* name;
  std::optional<QVariant> value;
  bool dark;
};

TEST(SystemAppearanceTest, ThePortalAnswerDecidesDarkAndNoAnswerIsLight) {
  const Answer answers[] = {
      {"1 prefers dark", QVariant(1u), true},
      {"2 prefers light", QVariant(2u), false},
      {"0 has no preference", QVariant(0u), false},
      {"Read's answer: a variant in a variant", QVariant::fromValue(QDBusVariant(QVariant(1u))),
       true},
      {"a value of another type", QVariant(QStringLiteral("dark")), false},
      {"no portal answered", std::nullopt, false},
  };
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.name);
    auto portal = std::make_unique<FakePortal>();
    FakePortal* fake = portal.get();
    PortalAppearance appearance(std::move(portal));
    EXPECT_EQ(fake->reads, QStringList{QStringLiteral("org.freedesktop.appearance/color-scheme")});
    EXPECT_FALSE(appearance.isDark());  // light until the portal answers
    QSignalSpy changed(&appearance, &SystemAppearance::darkChanged);
    fake->answer(a.value);
    EXPECT_EQ(appearance.isDark(), a.dark);
    EXPECT_EQ(changed.count(), a.dark ? 1 : 0);
  }
}

TEST(SystemAppearanceTest, FollowsThePortalsChangeSignalForItsKeyOnly) {
  auto portal = std::make_unique<FakePortal>();
  FakePortal* fake = portal.get();
  PortalAppearance appearance(std::move(portal));
  fake->answer(QVariant(2u));
  QSignalSpy changed(&appearance, &SystemAppearance::darkChanged);

  fake->change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"),
               QVariant(1u));
  fake->change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"),
               QVariant(1u));
  EXPECT_FALSE(appearance.isDark());
  fake->change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
               QVariant(1u));
  EXPECT_TRUE(appearance.isDark());
  fake->change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
               QVariant(0u));
  EXPECT_FALSE(appearance.isDark());
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed.at(0).at(0).toBool(), true);
  EXPECT_EQ(changed.at(1).at(0).toBool(), false);
}

TEST(SystemAppearanceTest, AnAnswerAfterTheAppearanceIsGoneIsDropped) {
  auto portal = std::make_unique<FakePortal>();
  std::function<void(std::optional<QVariant>)> late;
  {
    FakePortal* fake = portal.get();
    PortalAppearance appearance(std::move(portal));
    late = fake->pending;
  }
  late(QVariant(1u));  // must not touch the destroyed appearance
  SUCCEED();
}

}  // namespace
}  // namespace mrv
