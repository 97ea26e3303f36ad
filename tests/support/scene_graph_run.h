#pragma once

#include <gtest/gtest.h>

#include <QQuickWindow>
#include <cstdlib>

// The tests draw with Qt Quick's software renderer, which paints text straight from the font
// engine. On a desktop, text goes through the scene graph's glyph caches instead (textures that
// the render thread fills glyph by glyph), and that path has faults of its own: Qt 6.4 overflows
// a glyph buffer when a text style meets a colour emoji. EXPECT_DRAWS_IN_SCENE_GRAPH runs
// `statement` in a fresh copy of the test program whose windows draw through the scene graph on
// Qt's null graphics device: the glyph caches are filled as on a desktop, and the copy must end
// well (under the address sanitizer an overflow there ends it). The statement shows the screen
// and waits for its frames; the test's own steps before it run in the copy too, so they must not
// have made a window yet. Grabs of the copy's windows are blank: grab in the test itself.
namespace mrv::test {

// Before any window of the process: its windows draw through the scene graph.
inline void drawThroughSceneGraph() {
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Null);
  QQuickWindow::setSceneGraphBackend(QStringLiteral("rhi"));
}

}  // namespace mrv::test

#define EXPECT_DRAWS_IN_SCENE_GRAPH(statement)               \
  do {                                                       \
    GTEST_FLAG_SET(death_test_style, "threadsafe");          \
    EXPECT_EXIT(                                             \
        {                                                    \
          ::mrv::test::drawThroughSceneGraph();              \
          statement;                                         \
          std::_Exit(::testing::Test::HasFailure() ? 1 : 0); \
        },                                                   \
        ::testing::ExitedWithCode(0), "");                   \
  } while (false)
