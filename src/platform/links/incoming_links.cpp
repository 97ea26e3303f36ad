/*
 * Relays each delivered link to the stream's listeners; the initial links stay in their own list
 * and never enter it.
 */
#include "platform/links/incoming_links.h"

#include <utility>

namespace mrv::platform {

IncomingLinks::IncomingLinks(QStringList initialLinks) : m_initial(std::move(initialLinks)) {}

Subscription IncomingLinks::listen(std::function<void(const QString&)> onLink) {
  return m_links.listen(std::move(onLink));
}

void IncomingLinks::deliver(const QString& link) {
  m_links.tell(link);
}

}  // namespace mrv::platform
