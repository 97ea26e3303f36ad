/*
 * Keeps one process-wide configuration; references from the getter stay valid and show the new
 * values after a replacement.
 */
#include "app/utils/share_link_config.h"

#include <utility>

namespace mrv {
namespace {

ShareLinkConfig& current() {
  static ShareLinkConfig config;
  return config;
}

}  // namespace

const ShareLinkConfig& shareLinkConfig() {
  return current();
}

ShareLinkConfig setShareLinkConfig(ShareLinkConfig config) {
  return std::exchange(current(), std::move(config));
}

}  // namespace mrv
