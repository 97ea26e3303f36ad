#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>

#include "engine/error.h"

namespace mrv {

// A long-lived service with lifecycle hooks. The registry calls onInit when the service is put
// (before anything else is registered), onReady after the next frame and onClose on removal.
class Service {
 public:
  virtual ~Service() = default;

 protected:
  friend class ServiceRegistry;
  virtual void onInit() {}
  virtual void onReady() {}
  virtual void onClose() {}
};

struct PutOptions {
  QString tag;
  // A permanent entry survives remove() unless it is forced.
  bool permanent = false;
};

// One instance per type (and optional text tag) for the whole run. An entry is put, or put lazily
// as a factory that runs at the first lookup. Putting a type that is already registered keeps the
// existing entry and returns it; the offered instance is dropped without running its hooks.
class ServiceRegistry {
 public:
  // Runs a callback after the next frame has been drawn. Until the view installs one, callbacks
  // run on the next turn of the event loop.
  using FrameScheduler = std::function<void(std::function<void()>)>;

  ServiceRegistry();
  ~ServiceRegistry();
  ServiceRegistry(const ServiceRegistry&) = delete;
  ServiceRegistry& operator=(const ServiceRegistry&) = delete;

  static ServiceRegistry& instance();

  void setFrameScheduler(FrameScheduler scheduler);
  // Runs `callback` through the frame scheduler (or on the next turn of the event loop).
  void afterNextFrame(std::function<void()> callback);

  template <class T>
  T& put(std::shared_ptr<T> instance, const PutOptions& options = {}) {
    putRaw(keyOf<T>(options.tag), typeName<T>(), std::shared_ptr<void>(instance),
           serviceOf(instance.get()), options.permanent);
    return find<T>(options.tag);
  }
  template <class T>
  T& put(std::unique_ptr<T> instance, const PutOptions& options = {}) {
    return put(std::shared_ptr<T>(std::move(instance)), options);
  }

  template <class T>
  void lazyPut(std::function<std::unique_ptr<T>()> factory, const QString& tag = {}) {
    lazyPutRaw(keyOf<T>(tag), typeName<T>(), [factory = std::move(factory)]() -> Created {
      std::shared_ptr<T> made(factory());
      return Created{made, serviceOf(made.get())};
    });
  }

  // Throws Error "not-found" when nothing is registered under the type and tag.
  template <class T>
  T& find(const QString& tag = {}) {
    return *static_cast<T*>(findRaw(keyOf<T>(tag), typeName<T>()));
  }
  template <class T>
  T* tryFind(const QString& tag = {}) {
    return isRegistered<T>(tag) ? &find<T>(tag) : nullptr;
  }
  // True for lazy entries whose factory has not run yet, too.
  template <class T>
  bool isRegistered(const QString& tag = {}) const {
    return m_entries.contains(keyOf<T>(tag));
  }
  // Runs the close hook of a created instance. A permanent entry stays unless forced; returns
  // whether the entry was removed.
  template <class T>
  bool remove(const QString& tag = {}, bool force = false) {
    return removeRaw(keyOf<T>(tag), force);
  }

  // The registered types' names ("mrv::UserService"), in the order they were put.
  QStringList registeredTypeNames() const;

  // Removes everything, permanent entries included, closing services in reverse order of
  // registration.
  void reset();

 private:
  struct Created {
    std::shared_ptr<void> instance;
    Service* service = nullptr;
  };
  struct Entry {
    QString typeName;
    std::shared_ptr<void> instance;
    Service* service = nullptr;
    std::function<Created()> factory;
    bool permanent = false;
    quint64 serial = 0;
  };

  template <class T>
  static Service* serviceOf(T* instance) {
    if constexpr (std::is_base_of_v<Service, T>) {
      return instance;
    } else {
      return nullptr;
    }
  }
  template <class T>
  static QString keyOf(const QString& tag) {
    return QLatin1String(typeid(T).name()) + QChar(u'#') + tag;
  }
  template <class T>
  static QString typeName() {
    return readableTypeName(typeid(T).name());
  }

  void putRaw(const QString& key, const QString& typeName, std::shared_ptr<void> instance,
              Service* service, bool permanent);
  void lazyPutRaw(const QString& key, const QString& typeName, std::function<Created()> factory);
  void* findRaw(const QString& key, const QString& typeName);
  bool removeRaw(const QString& key, bool force);
  void start(const QString& key, Entry& entry);

  QHash<QString, Entry> m_entries;
  QVector<QString> m_order;
  quint64 m_nextSerial = 1;
  FrameScheduler m_frameScheduler;
  std::shared_ptr<ServiceRegistry*> m_self;
};

}  // namespace mrv
