#pragma once

#include <ostream>

#include "app/models/record/global_references.h"
#include "backend/store_fixture.h"
#include "engine/plugin_registry.h"

// Readable test failures for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace mrv::models::test {

using namespace mrv::platform::store;

// The store on a fresh backend file, registered as the host registers it, so the global
// references (`personsRef()`, ...) use it.
class ModelsTest : public backend::test::StoreTest {
 protected:
  ModelsTest() {
    PluginRegistry::instance().clear();
    PluginRegistry::instance()
        .registrar(QStringLiteral("document_store"))
        .provide(std::make_shared<DocumentStore>(backend));
    resetGlobalReferences();
  }
  ~ModelsTest() override {
    resetGlobalReferences();
    PluginRegistry::instance().clear();
  }

  // The error a task fails with; fails the test when it succeeds.
  template <class T>
  Error failureOf(QCoro::Task<T>&& task) {
    try {
      mrv::test::await(std::move(task));
    } catch (const Error& e) {
      return e;
    }
    ADD_FAILURE() << "the task succeeded";
    return Error(QString(), QString());
  }

  // The data of a document as the backend holds it.
  MapValue stored(const QString& path) { return run(store.doc(path).get()).data(); }
};

// The failure of reading `json` as an R; fails the test when the read succeeds.
template <class R>
RecordReadError readFailure(const MapValue& json) {
  try {
    R::fromJson(json);
  } catch (const RecordReadError& e) {
    return e;
  }
  ADD_FAILURE() << "read without failing";
  return RecordReadError(QString(), QString());
}

// A document map with one key set or taken away: the rows of the reader-rule tables.
inline MapValue with(MapValue map, const QString& key, Value value) {
  map.insert(key, std::move(value));
  return map;
}
inline MapValue without(MapValue map, const QString& key) {
  map.remove(key);
  return map;
}

}  // namespace mrv::models::test
