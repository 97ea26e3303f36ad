#pragma once

#include <functional>

namespace mrv {

// The frame scheduler's two kinds of callbacks. `atNextFrameStart` also asks for a frame;
// `afterNextDrawnFrame` waits for one that is drawn anyway. The defaults use the app's window
// (the next turn of the event loop when there is none); tests put their own to draw frames by hand.
struct FrameCallbacks {
  std::function<void(std::function<void()>)> atNextFrameStart;
  std::function<void(std::function<void()>)> afterNextDrawnFrame;
};
FrameCallbacks setFrameCallbacks(FrameCallbacks callbacks);
void runAtNextFrameStart(std::function<void()> callback);
void runAfterNextDrawnFrame(std::function<void()> callback);

}  // namespace mrv
