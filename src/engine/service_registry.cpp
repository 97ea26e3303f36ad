/*
 * Holds one type-erased instance per key and drives its hooks. An instance that is put starts at
 * once, while a lazy entry keeps only its factory until findRaw first needs it; both then pass
 * through start(), which runs onInit and queues onReady. m_order repeats the keys in registration
 * order, which lets reset() close from last to first.
 */
#include "engine/service_registry.h"

#include <QDebug>
#include <QTimer>

namespace mrv {

ServiceRegistry::ServiceRegistry() : m_self(std::make_shared<ServiceRegistry*>(this)) {}

// m_self is nulled before the services close, so a ready hook still queued finds no registry to
// use.
ServiceRegistry::~ServiceRegistry() {
  *m_self = nullptr;
  reset();
}

ServiceRegistry& ServiceRegistry::instance() {
  static ServiceRegistry registry;
  return registry;
}

void ServiceRegistry::setFrameScheduler(FrameScheduler scheduler) {
  m_frameScheduler = std::move(scheduler);
}

void ServiceRegistry::afterNextFrame(std::function<void()> callback) {
  if (m_frameScheduler) {
    m_frameScheduler(std::move(callback));
  } else {
    QTimer::singleShot(0, std::move(callback));
  }
}

void ServiceRegistry::putRaw(const QString& key, const QString& typeName,
                             std::shared_ptr<void> instance, Service* service, bool permanent) {
  if (m_entries.contains(key)) return;
  Entry& entry = m_entries[key];
  entry.typeName = typeName;
  entry.instance = std::move(instance);
  entry.service = service;
  entry.permanent = permanent;
  entry.serial = m_nextSerial++;
  // Listed before its onInit runs, so services that onInit registers come later in the order and
  // are closed first.
  m_order.append(key);
  start(key, entry);
}

void ServiceRegistry::lazyPutRaw(const QString& key, const QString& typeName,
                                 std::function<Created()> factory) {
  if (m_entries.contains(key)) return;
  Entry& entry = m_entries[key];
  entry.typeName = typeName;
  entry.factory = std::move(factory);
  entry.serial = m_nextSerial++;
  m_order.append(key);
}

void* ServiceRegistry::findRaw(const QString& key, const QString& typeName) {
  auto it = m_entries.find(key);
  if (it == m_entries.end()) {
    throw Error(errc::kNotFound,
                QStringLiteral("\"%1\" not found in the service registry").arg(typeName));
  }
  if (!it->instance && it->factory) {
    Created made = std::exchange(it->factory, {})();
    it->instance = std::move(made.instance);
    it->service = made.service;
    void* created = it->instance.get();
    start(key, *it);  // onInit may register more services, so `it` is not used after this
    return created;
  }
  return it->instance.get();
}

void ServiceRegistry::start(const QString& key, Entry& entry) {
  if (!entry.service) return;
  // Copied now because onInit may add or remove entries, after which `entry` may no longer be
  // valid.
  const quint64 serial = entry.serial;
  // The ready hook must not run for an entry that was removed (or replaced) meanwhile, nor
  // after the registry itself is gone.
  auto ready = [self = std::weak_ptr<ServiceRegistry*>(m_self), key, serial] {
    auto alive = self.lock();
    if (!alive || !*alive) return;
    ServiceRegistry* registry = *alive;
    const auto it = registry->m_entries.constFind(key);
    // If a key is put with serial 3, removed and put again with serial 4, the hook that captured 3
    // stops here and only the one with 4 goes on.
    if (it == registry->m_entries.constEnd() || it->serial != serial || !it->service) return;
    it->service->onReady();
  };
  entry.service->onInit();
  afterNextFrame(std::move(ready));
}

bool ServiceRegistry::removeRaw(const QString& key, bool force) {
  const auto it = m_entries.find(key);
  if (it == m_entries.end()) return false;
  if (it->permanent && !force) {
    qWarning().noquote() << "Not removing the permanent service" << it->typeName;
    return false;
  }
  // The entry leaves the map before onClose runs, so the hook sees its service as unregistered and
  // may change the registry; this local keeps the instance alive until the hook returns.
  Entry entry = std::move(*it);
  m_entries.erase(it);
  // reset() passes a reference to the last element of m_order itself, so `key` must not be used
  // after this line.
  m_order.removeOne(key);
  if (entry.service) entry.service->onClose();
  return true;
}

QStringList ServiceRegistry::registeredTypeNames() const {
  QStringList names;
  for (const QString& key : m_order) names.append(m_entries.value(key).typeName);
  return names;
}

void ServiceRegistry::reset() {
  while (!m_order.isEmpty()) removeRaw(m_order.last(), true);
}

}  // namespace mrv
