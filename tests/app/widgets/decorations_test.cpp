#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>

#include "app/look_and_feel_fixture.h"
#include "app/widgets/decorations.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

// The endless decorative motions of a view, each as it is used in the app: breathing, pulsing,
// turning, waving and the loading clock's stepping.
const QByteArray kDecoratedView = R"(
import QtQuick
import Marovine
Column {
    BreathingFade { Text { text: "Breathing" } }
    RoleChip { role: "admin" }
    ProgressRing {}
    LumoWaveAnimation { width: 80 }
    CatGirlFacePhotoTipAnimation { size: 60 }
    LoadingClock { objectName: "clock"; width: 200; height: 200 }
}
)";

class DecorationsTest : public test::LookAndFeelTest {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    harness = std::make_unique<test::QmlHarness>(QSize(430, 880));
    ASSERT_TRUE(harness->loadData(kDecoratedView)) << harness->errors().toStdString();
    window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  }
  void TearDown() override {
    other.reset();
    harness.reset();
    LookAndFeelTest::TearDown();
  }
  QQuickWindow& window() { return harness->window(); }

  // Whether every endless animation and stepping timer of the view runs (all true) or none does
  // (all false); anything else is reported as mixed.
  enum class Motion { Running, Stopped, Mixed };
  Motion motion() const {
    QList<bool> running;
    for (QObject* object : harness->root()->findChildren<QObject*>()) {
      const bool endless = (object->inherits("QQuickAbstractAnimation") &&
                            object->property("loops").toInt() == -1) ||
                           (object->inherits("QQmlTimer") && object->property("repeat").toBool());
      if (endless) running.append(object->property("running").toBool());
    }
    auto* clock = harness->find(QStringLiteral("clock"));
    running.append(qvariant_cast<QObject*>(clock->property("logic"))->property("running").toBool());
    if (running.size() < 6) return Motion::Mixed;  // an animation not found is not a pass
    if (!running.contains(false)) return Motion::Running;
    return running.contains(true) ? Motion::Mixed : Motion::Stopped;
  }
  bool reaches(Motion wanted) {
    return QTest::qWaitFor([&] { return motion() == wanted; }, 5000);
  }

  std::unique_ptr<test::QmlHarness> harness;
  std::unique_ptr<QWindow> other;
};

TEST_F(DecorationsTest, DecorativeMotionPausesWhileTheWindowIsAwayAndResumesOnItsReturn) {
  struct Case {
    const char* name;
    std::function<void()> away;
    std::function<void()> back;
  };
  const Case cases[] = {
      {"hidden", [this] { window().hide(); }, [this] { window().show(); }},
      {"minimised", [this] { window().showMinimized(); }, [this] { window().showNormal(); }},
      {"another window active",
       [this] {
         other = std::make_unique<QWindow>();
         other->resize(100, 100);
         other->show();
         other->requestActivate();
       },
       [this] { other.reset(); }},
  };
  ASSERT_EQ(motion(), Motion::Running) << "an active window shows its decorations moving";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.away();
    EXPECT_TRUE(reaches(Motion::Stopped));
    EXPECT_FALSE(Decorations::instance().mayRun());
    c.back();
    window().requestActivate();
    EXPECT_TRUE(reaches(Motion::Running));
    EXPECT_TRUE(Decorations::instance().mayRun());
  }
}

// A decoration that its view hides (a closed drawer's entry, a page under another) stands still
// even in the active window.
TEST_F(DecorationsTest, AHiddenDecorationStandsStillInTheActiveWindow) {
  ASSERT_EQ(motion(), Motion::Running);
  harness->root()->setVisible(false);
  EXPECT_EQ(motion(), Motion::Stopped);
  harness->root()->setVisible(true);
  EXPECT_EQ(motion(), Motion::Running);
}

}  // namespace
}  // namespace mrv
