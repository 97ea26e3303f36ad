#include "platform/links/incoming_links.h"

#include <QMap>
#include <utility>

namespace mrv::platform {

struct IncomingLinks::Listeners {
  quint64 nextId = 1;
  QMap<quint64, std::function<void(const QString&)>> callbacks;
  QStringList unheard;
};

IncomingLinks::IncomingLinks(QStringList initialLinks)
    : m_initial(std::move(initialLinks)), m_listeners(std::make_shared<Listeners>()) {}

Subscription IncomingLinks::listen(std::function<void(const QString&)> onLink) {
  const quint64 id = m_listeners->nextId++;
  m_listeners->callbacks.insert(id, onLink);
  for (const QString& link : std::exchange(m_listeners->unheard, {})) onLink(link);
  return Subscription([weak = std::weak_ptr<Listeners>(m_listeners), id] {
    if (auto listeners = weak.lock()) listeners->callbacks.remove(id);
  });
}

void IncomingLinks::deliver(const QString& link) {
  if (m_listeners->callbacks.isEmpty()) {
    m_listeners->unheard.append(link);
    return;
  }
  const auto callbacks = m_listeners->callbacks;
  for (const auto& callback : callbacks) callback(link);
}

}  // namespace mrv::platform
