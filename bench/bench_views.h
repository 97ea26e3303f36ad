#pragma once

#include <QByteArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/models/record/global_references.h"
#include "app/theme/fonts.h"
#include "app/theme/system_appearance.h"
#include "app/theme/theme.h"
#include "backend/sqlite_backend.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/store/document_store.h"

// What the benchmarks that draw the app's views share: the platform they draw on, and a page of
// the App module made into a window.
namespace mrv::bench {

// Qt's offscreen platform and the software renderer, unless the caller chose others. Before the
// application object.
inline void drawOffscreenInSoftware() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
}

// The app's document store on `file` with the backend's own rights, the app's fonts and the light
// theme: what a view reads when the benchmark has made its application object.
inline std::shared_ptr<platform::store::DocumentStore> useStoreAndLightTheme(const QString& file) {
  fonts::ensureLoaded();
  auto store = std::make_shared<platform::store::DocumentStore>(
      std::make_shared<backend::SqliteBackend>(file));
  PluginRegistry::instance().registrar(QStringLiteral("document_store")).provide(store);
  models::resetGlobalReferences();
  ServiceRegistry::instance().put(std::make_shared<Theme>(std::make_unique<FixedAppearance>(false)),
                                  PutOptions{.permanent = true});
  return store;
}

// The App module's `type` at the phone-shaped window's size, put into `window`; the benchmark
// cannot go on without it, so a page that does not load ends the program with the reason.
inline std::unique_ptr<QObject> openPage(QQmlEngine& engine, QQuickWindow& window,
                                         const char* type) {
  QQmlComponent component(&engine);
  component.setData(
      QByteArray("import QtQuick\nimport Marovine\n") + type + " { width: 430; height: 880 }",
      QUrl());
  std::unique_ptr<QObject> page(component.create());
  auto* item = qobject_cast<QQuickItem*>(page.get());
  if (!item) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    std::exit(1);
  }
  item->setParentItem(window.contentItem());
  return page;
}

}  // namespace mrv::bench
