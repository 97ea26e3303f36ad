/*
 * Pins down which listener hears which events, and that a subscription may be cancelled during a
 * call or after its stream is gone.
 */
#include "engine/event_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace mrv {
namespace {

using Stream = EventStream<int>;

TEST(EventStreamTest, EventsBeforeAnyListenerAreKeptForTheFirstOneOnlyWhenAsked) {
  for (const auto unheard : {Stream::Unheard::Keep, Stream::Unheard::Drop}) {
    Stream stream(unheard);
    stream.tell(1);
    stream.tell(2);
    std::vector<int> first;
    std::vector<int> second;
    // With Keep, this first listener gets the stored 1 and 2 and later 3; the second one gets only
    // 3 in either mode.
    Subscription a = stream.listen([&](int e) { first.push_back(e); });
    Subscription b = stream.listen([&](int e) { second.push_back(e); });
    stream.tell(3);
    const std::vector<int> expected =
        unheard == Stream::Unheard::Keep ? std::vector<int>{1, 2, 3} : std::vector<int>{3};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, std::vector<int>{3});
  }
}

TEST(EventStreamTest, AListenerMayCancelItselfWhileBeingToldAndMayOutliveTheStream) {
  Subscription self;
  int calls = 0;
  {
    Stream stream;
    self = stream.listen([&](int) {
      ++calls;
      self.cancel();
    });
    stream.tell(1);
    stream.tell(2);
    // Gives the handle a live subscription again, so that the cancel after the block acts on one
    // whose stream has been destroyed.
    self = stream.listen([](int) {});
  }
  self.cancel();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace mrv
