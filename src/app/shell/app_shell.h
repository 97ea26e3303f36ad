#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <memory>

#include "app/pages/router/marovine_router.h"
#include "app/shell/app_startup.h"
#include "engine/alive.h"
#include "engine/subscription.h"

class QQmlEngine;
class QJSEngine;
#include <QQuickItem>
class QQuickWindow;

namespace mrv {
namespace platform {
class BackendLink;
}

class PerformanceRouteObserver;

// The app's entry as the views see it. Loading the App module runs start-up once per process;
// when it hands over, `started` turns true and App shows the root view on the registered router.
// While the root view exists this object is the app's observer of process-wide events: the
// window going to the background and coming back, and the locale to show.
class AppShell : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool started READ started NOTIFY startedChanged)
  Q_PROPERTY(MarovineRouter* router READ router NOTIFY startedChanged)
  // Why start-up stopped; empty while it runs and once it has handed over.
  Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)
  // Empty while the backend is reachable (always, on the embedded file); "connecting" or
  // "offline" while a network server is not. Every page shows it, signed in or not.
  Q_PROPERTY(QString backendLink READ backendLink NOTIFY backendLinkChanged)

 public:
  // What the process's background state is, as the root view reacts to it.
  enum class Lifecycle { Resumed, Inactive, Paused };

  // Not default-constructible, so that QML takes the process instance from create().
  explicit AppShell(AppStartupOptions options, QObject* parent = nullptr);
  ~AppShell() override;

  static AppShell& instance();
  static AppShell* create(QQmlEngine* engine, QJSEngine* script);

  // Runs start-up unless it has run already.
  void start();
  bool started() const { return m_started; }
  const QString& failure() const { return m_failure; }
  MarovineRouter* router() const;
  QString backendLink() const;

  // The root view came and went (App's root item).
  Q_INVOKABLE void rootViewCreated(QQuickItem* view);
  Q_INVOKABLE void rootViewRemoved();

  // Sets the translations' locale from the saved or the device language, and Qt's own texts to
  // the closest supported locale. Runs when the root view is created and when the language changes.
  void applyLocale();
  void handleLifecycle(Lifecycle state);

  // Forgets that start-up ran, as a new process would. For tests.
  static void resetProcessStateForTests();

 signals:
  void startedChanged();
  void failureChanged();
  void backendLinkChanged();

 private:
  void watchWindow(QQuickWindow* window);
  void onWindowStateChanged();

  AppStartupOptions m_options;
  // The link to a network server, when the host registered one; none on the embedded file.
  std::shared_ptr<platform::BackendLink> m_backendLink;
  Subscription m_backendLinkWatch;
  bool m_startRequested = false;
  bool m_started = false;
  QString m_failure;
  QPointer<QQuickItem> m_view;
  QPointer<QQuickWindow> m_window;
  Lifecycle m_lifecycle = Lifecycle::Resumed;
  std::unique_ptr<PerformanceRouteObserver> m_routeObserver;
  AliveFlag m_alive;
};

}  // namespace mrv
