/*
 * Drives PortalAppearance through a fake settings portal, so no D-Bus service is needed. The
 * appearance asks for both settings as it is built; the fake holds each callback until the test
 * answers it, and change() plays the portal's later signals. Tests then read isDark() and
 * reducedMotion() and count the change signals. The appearance takes over the portal, so a test's
 * raw pointer to the fake is good only while the appearance lives.
 */
#include <gtest/gtest.h>

#include <QDBusVariant>
#include <QHash>
#include <QSignalSpy>

#include "app/theme/system_appearance.h"

namespace mrv {
namespace {

// Group and key joined by a slash, the form in which FakePortal records its reads.
const QString kColorScheme = QStringLiteral("org.freedesktop.appearance/color-scheme");
const QString kReducedMotion = QStringLiteral("org.freedesktop.appearance/reduced-motion");

// Stands in for org.freedesktop.portal.Settings: answers each read when the test says so.
class FakePortal : public SettingsPortal {
 public:
  // Keeps the callback instead of calling it, so a test can look at the state before any answer. A
  // second read of the same setting would replace the first callback.
  void read(const QString& group, const QString& key,
            std::function<void(std::optional<QVariant>)> done) override {
    reads.append(group + QLatin1Char('/') + key);
    // Uses the name just appended as the key, so it has to follow the line above.
    pending.insert(reads.last(), std::move(done));
  }
  // Taking the callback out means a read can be answered once. Answering a setting that was not
  // read would call an empty std::function, which throws.
  void answer(std::optional<QVariant> value, const QString& read = kColorScheme) {
    pending.take(read)(std::move(value));
  }
  void change(const QString& group, const QString& key, const QVariant& value) {
    emit settingChanged(group, key, value);
  }

  QStringList reads;
  QHash<QString, std::function<void(std::optional<QVariant>)>> pending;
};

struct Answer {
  const char* name;
  std::optional<QVariant> value;
  // Applies to the setting that was asked for; the other one must stay off in every row.
  bool on;  // what the answer turns the setting to
};

// Each key's answer sets its own setting only: dark for the colour scheme, reduced motion for its
// key; no answer leaves both off.
TEST(SystemAppearanceTest, ThePortalAnswerDecidesDarkAndReducedMotionAndNoAnswerIsLight) {
  const Answer answers[] = {
      {"1 prefers dark, or reduced motion", QVariant(1u), true},
      {"2 prefers light (no such motion value)", QVariant(2u), false},
      {"0 has no preference", QVariant(0u), false},
      {"Read's answer: a variant in a variant", QVariant::fromValue(QDBusVariant(QVariant(1u))),
       true},
      {"a value of another type", QVariant(QStringLiteral("dark")), false},
      {"no portal answered", std::nullopt, false},
  };
  for (const QString& key : {kColorScheme, kReducedMotion}) {
    for (const Answer& a : answers) {
      SCOPED_TRACE(key.toStdString() + ": " + a.name);
      auto portal = std::make_unique<FakePortal>();
      // Taken before the move, which leaves portal null.
      FakePortal* fake = portal.get();
      PortalAppearance appearance(std::move(portal));
      // Both reads are made in the constructor, the colour scheme first; the comparison is
      // sensitive to that order.
      EXPECT_EQ(fake->reads, (QStringList{kColorScheme, kReducedMotion}));
      // Light, with motion, until the portal answers.
      EXPECT_FALSE(appearance.isDark());
      EXPECT_FALSE(appearance.reducedMotion());
      QSignalSpy dark(&appearance, &SystemAppearance::darkChanged);
      QSignalSpy motion(&appearance, &SystemAppearance::reducedMotionChanged);
      fake->answer(a.value, key);
      // Only the read for this key is answered and the other stays pending, so at most one of the
      // two can be true.
      const bool darkNow = key == kColorScheme && a.on;
      const bool reducedNow = key == kReducedMotion && a.on;
      EXPECT_EQ(appearance.isDark(), darkNow);
      EXPECT_EQ(appearance.reducedMotion(), reducedNow);
      // An answer that leaves the setting off must send no signal, since nothing changed from the
      // starting state.
      EXPECT_EQ(dark.count(), darkNow ? 1 : 0);
      EXPECT_EQ(motion.count(), reducedNow ? 1 : 0);
    }
  }
}

TEST(SystemAppearanceTest, FollowsThePortalsChangeSignalForItsKeyOnly) {
  auto portal = std::make_unique<FakePortal>();
  FakePortal* fake = portal.get();
  PortalAppearance appearance(std::move(portal));
  fake->answer(QVariant(2u));
  QSignalSpy changed(&appearance, &SystemAppearance::darkChanged);

  // Two near misses, the right group with another key and the right key in another group. Both
  // carry 1, which would turn dark on if either half of the name went unchecked.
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
  // One signal for each real change, to dark and back. The light answer and the two near misses
  // add none.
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
    // Copied out because the fake, and the callbacks it holds, go away with the appearance at the
    // end of this block.
    late = fake->pending.value(kReducedMotion);
  }
  late(QVariant(1u));  // must not touch the destroyed appearance
  // There is no value to compare: the test passes by getting here without touching freed memory.
  SUCCEED();
}

// The portal's change signal for reduced motion moves only the motion.
TEST(SystemAppearanceTest, ReducedMotionFollowsTheChangeSignalForItsKeyOnly) {
  auto portal = std::make_unique<FakePortal>();
  FakePortal* fake = portal.get();
  PortalAppearance appearance(std::move(portal));
  QSignalSpy dark(&appearance, &SystemAppearance::darkChanged);
  // Neither read has been answered at this point, so a change signal must count without a first
  // answer.
  fake->change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("reduced-motion"),
               QVariant(1u));
  EXPECT_TRUE(appearance.reducedMotion());
  EXPECT_EQ(dark.count(), 0);
  // Carries 0, so it would switch reduced motion off if the group were ignored.
  fake->change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("reduced-motion"),
               QVariant(0u));
  EXPECT_TRUE(appearance.reducedMotion()) << "another group's key";
  fake->change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("reduced-motion"),
               QVariant(0u));
  EXPECT_FALSE(appearance.reducedMotion());
}

}  // namespace
}  // namespace mrv
