#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <memory>
#include <ostream>

#include "app/models/record/global_references.h"
#include "backend/sqlite_backend.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/store/document_store.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

// Readable test failures for texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace mrv::models::test {

using namespace mrv::platform::store;

// A document store on a fresh backend file, registered as the host registers it, so the global
// references (`personsRef()`, ...) use it.
class ModelsTest : public ::testing::Test {
 protected:
  ModelsTest()
      : store(std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(workspace.backendFile()))) {
    PluginRegistry::instance().clear();
    PluginRegistry::instance().registrar(QStringLiteral("document_store")).provide<DocumentStore>(store);
    resetGlobalReferences();
  }
  ~ModelsTest() override {
    resetGlobalReferences();
    PluginRegistry::instance().clear();
  }

  template <class T>
  T run(QCoro::Task<T>&& task) {
    return mrv::test::await(std::move(task));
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
  static bool waitFor(const std::function<bool()>& condition, int ms = 5000) { return QTest::qWaitFor(condition, ms); }

  // The stored data of a document, as it is in the backend.
  MapValue stored(const QString& path) { return run(store->doc(path).get()).data(); }

  mrv::test::TempWorkspace workspace;
  std::shared_ptr<DocumentStore> store;
};

}  // namespace mrv::models::test
