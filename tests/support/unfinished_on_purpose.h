#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace mrv::test {

// While it lives, what is allocated is not reported as a leak by a sanitizer build: for tasks a
// test leaves unfinished on purpose (writes whose store is gone before they answer, as at quit).
class UnfinishedOnPurpose {
 public:
#if defined(__SANITIZE_ADDRESS__)
  UnfinishedOnPurpose() {
    __lsan_disable();
  }
  ~UnfinishedOnPurpose() {
    __lsan_enable();
  }
#else
  UnfinishedOnPurpose() {}
  ~UnfinishedOnPurpose() {}
#endif
  UnfinishedOnPurpose(const UnfinishedOnPurpose&) = delete;
  UnfinishedOnPurpose& operator=(const UnfinishedOnPurpose&) = delete;
};

}  // namespace mrv::test
