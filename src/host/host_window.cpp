#include "host/host_window.h"

#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>

#include "engine/plugin_registry.h"
#include "platform/files/file_storage.h"
#include "platform/files/storage_network_access.h"

namespace mrv::host {
namespace {

// A phone-shaped window: the app's screens are laid out for portrait.
constexpr QSize kDefaultSize(430, 880);
constexpr QSize kMinimumSize(360, 560);

}  // namespace

HostWindow::HostWindow(const QString& profileDir, const QString& qmlImportDir, QObject* parent)
    : QObject(parent),
      m_profileDir(profileDir),
      m_engine(std::make_unique<QQmlEngine>()),
      m_window(std::make_unique<QQuickWindow>()) {
  m_engine->addImportPath(qmlImportDir);
  // Stored objects load in views like any other URL, through the app's one network access.
  if (const auto& plugins = PluginRegistry::instance();
      plugins.has<platform::files::FileStorage>()) {
    m_networkFactory = std::make_unique<platform::files::StorageNetworkAccessManagerFactory>(
        plugins.get<platform::files::FileStorage>()->downloadServer());
    m_engine->setNetworkAccessManagerFactory(m_networkFactory.get());
  }
  m_window->setTitle(QStringLiteral("Marovine"));
  m_window->setMinimumSize(kMinimumSize);
  restoreGeometry();
  m_window->installEventFilter(this);
  connect(qApp, &QGuiApplication::aboutToQuit, this, [this] { saveGeometry(); });
}

HostWindow::~HostWindow() {
  delete m_root;
  m_window.reset();
  m_engine.reset();
}

bool HostWindow::load() {
  QQmlComponent component(m_engine.get());
  // A local URL keeps loading synchronous; the file itself never exists.
  component.setData("import Marovine\nApp {}\n",
                    QUrl::fromLocalFile(m_profileDir + QStringLiteral("/Entry.qml")));
  QObject* created = component.create();
  auto* item = qobject_cast<QQuickItem*>(created);
  if (!item) {
    qCritical().noquote() << "Cannot load the Marovine module:" << component.errorString();
    delete created;
    return false;
  }
  m_root = item;
  QQuickItem* content = m_window->contentItem();
  item->setParentItem(content);
  item->setSize(content->size());
  connect(content, &QQuickItem::widthChanged, item,
          [item, content] { item->setWidth(content->width()); });
  connect(content, &QQuickItem::heightChanged, item,
          [item, content] { item->setHeight(content->height()); });
  return true;
}

QQuickItem* HostWindow::rootItem() const {
  return m_root.data();
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_window.get() && event->type() == QEvent::Close) saveGeometry();
  return QObject::eventFilter(watched, event);
}

void HostWindow::show() {
  if (m_startMaximized) {
    m_window->showMaximized();
  } else {
    m_window->show();
  }
}

void HostWindow::raise() {
  if (m_window->visibility() == QWindow::Minimized) m_window->showNormal();
  m_window->raise();
  m_window->requestActivate();
}

QString HostWindow::geometryFile() const {
  return QDir(m_profileDir).filePath(QStringLiteral("window.ini"));
}

void HostWindow::restoreGeometry() {
  const QSettings settings(geometryFile(), QSettings::IniFormat);
  const QRect saved = settings.value(QStringLiteral("window/geometry")).toRect();
  // A saved place that no longer lies on any screen (a monitor was unplugged) is not used.
  bool onScreen = false;
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (saved.isValid() && screen->availableGeometry().intersects(saved)) onScreen = true;
  }
  if (onScreen) {
    m_window->setGeometry(saved);
  } else {
    m_window->resize(kDefaultSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      m_window->setPosition(area.center() -
                            QPoint(kDefaultSize.width() / 2, kDefaultSize.height() / 2));
    }
  }
  m_startMaximized = settings.value(QStringLiteral("window/maximized")).toBool();
}

void HostWindow::saveGeometry() const {
  QDir().mkpath(m_profileDir);
  QSettings settings(geometryFile(), QSettings::IniFormat);
  const bool maximized = m_window->visibility() == QWindow::Maximized;
  settings.setValue(QStringLiteral("window/maximized"), maximized);
  if (!maximized) settings.setValue(QStringLiteral("window/geometry"), m_window->geometry());
}

}  // namespace mrv::host
