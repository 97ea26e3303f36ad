#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QQmlEngine;
class QQmlNetworkAccessManagerFactory;
class QQuickItem;
class QQuickWindow;

namespace mrv::host {

// The program's one window. It keeps its size and position per profile and shows the App
// module's root view, which the QML engine loads from the import path.
class HostWindow : public QObject {
  Q_OBJECT

 public:
  HostWindow(const QString& profileDir, const QString& qmlImportDir, QObject* parent = nullptr);
  ~HostWindow() override;

  // Loads the root view into the window; false (with the reasons logged) when it cannot be loaded.
  bool load();
  void show();
  // Two profiles open two windows: each but the default one says whose it is.
  void showProfileInTitle(const QString& profile);
  // Brings the window to the front, as when a second start of the profile hands over.
  void raise();

  QQuickWindow* window() const { return m_window.get(); }
  QQmlEngine& engine() const { return *m_engine; }
  QQuickItem* rootItem() const;
  void saveGeometry() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void restoreGeometry();
  QString geometryFile() const;

  QString m_profileDir;
  // Declared before the engine, which uses it until its last moment.
  std::unique_ptr<QQmlNetworkAccessManagerFactory> m_networkFactory;
  std::unique_ptr<QQmlEngine> m_engine;
  std::unique_ptr<QQuickWindow> m_window;
  QPointer<QQuickItem> m_root;
  bool m_startMaximized = false;
};

}  // namespace mrv::host
