#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace mrv::test {

// Finds an item by objectName in the visual tree too: items made by a Repeater or a Loader are
// not always QObject children of the item they show in.
QQuickItem* findItem(QQuickItem* root, const QString& name);

// Loads a QML component into an offscreen window, finds its items by objectName and drives
// them with Qt Test's mouse and keyboard helpers. The App module is on the import path.
class QmlHarness {
 public:
  explicit QmlHarness(QSize windowSize = QSize(430, 880));
  // Drives a window that something else made, loaded and owns (the program's own window): the
  // harness loads nothing into it and has no engine of its own.
  QmlHarness(QQuickWindow& window, QQuickItem* root);
  ~QmlHarness();

  QQmlEngine& engine() const { return *m_engine; }
  QQuickWindow& window() const { return *m_window; }

  // The root object must be an Item. Returns false and keeps the reasons in errors().
  bool loadData(const QByteArray& qml);
  bool loadUrl(const QUrl& url);
  const QString& errors() const { return m_errors; }

  QQuickItem* root() const;
  // The first item (the root included) with this objectName, or null.
  QQuickItem* find(const QString& objectName) const;

  // Waits for the next frame to be drawn; false when none came within the time limit.
  bool waitForFrame();
  // Waits until two frames a screen refresh apart draw the same picture: what animated (a sheet, a
  // fade, a colour transition) has come to rest. False when the window still moved at the
  // deadline.
  bool waitForStill(int timeoutMs);
  void click(QQuickItem* item);
  void typeText(const QString& text);
  void pressKey(Qt::Key key);
  QImage grab();
  // Writes a grab to `path` (folders made as needed).
  bool grabTo(const QString& path);

 private:
  bool adopt(QObject* created, const QString& errors);

  std::unique_ptr<QQmlEngine> m_engine;
  std::unique_ptr<QQuickWindow> m_ownWindow;  // null when driving another's window
  QQuickWindow* m_window = nullptr;
  QPointer<QQuickItem> m_root;
  QString m_errors;
};

}  // namespace mrv::test
