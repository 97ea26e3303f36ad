/*
 * Checks loading a library by name and looking up its functions, with failures reported as a null
 * pointer plus an error text naming what was not found.
 */
#include "engine/on_demand_library.h"

#include <gtest/gtest.h>

namespace mrv {
namespace {

TEST(OnDemandLibraryTest, AMissingLibraryResolvesNothingAndSaysWhy) {
  OnDemandLibrary library(QStringLiteral("marovine_no_such_library"));
  EXPECT_EQ(library.resolve("anything"), nullptr);
  EXPECT_TRUE(library.error().contains(QLatin1String("marovine_no_such_library")))
      << library.error().toStdString();
  // Asking again neither crashes nor clears the reason.
  EXPECT_EQ(library.resolve("anything"), nullptr);
  EXPECT_FALSE(library.error().isEmpty());
}

TEST(OnDemandLibraryTest, ABuiltLibraryLoadsAndAMissingSymbolIsReported) {
  // Needs the fixture library to be built and to be found by the loader when the test runs.
  OnDemandLibrary library(QStringLiteral("marovine_on_demand_fixture"));
  auto* answer = library.function<int()>("mrv_fixture_answer");
  // An assertion, not an expectation, so that a failed lookup ends the test before the null
  // pointer is called.
  ASSERT_NE(answer, nullptr) << library.error().toStdString();
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(library.resolve("mrv_no_such_function"), nullptr);
  EXPECT_TRUE(library.error().contains(QLatin1String("mrv_no_such_function")))
      << library.error().toStdString();
}

}  // namespace
}  // namespace mrv
