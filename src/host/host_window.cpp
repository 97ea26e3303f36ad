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
#include <algorithm>

#include "engine/plugin_registry.h"
#include "platform/files/file_storage.h"
#include "platform/files/storage_network_access.h"
#include "platform/images/local_picture_provider.h"
#include "platform/owner_only_files.h"

namespace mrv::host {
namespace {

// A phone-shaped window: the app's screens are laid out for portrait.
constexpr QSize kDefaultSize(430, 880);
constexpr QSize kMinimumSize(360, 560);

QRect placeOnScreen(const QRect& saved, const QRect& area, const QSize& minimum) {
  // At least the minimum, and never more than the screen holds (a window of the size of a wall
  // makes the renderer ask for gigabytes, or crash).
  const QSize size = saved.size().expandedTo(minimum).boundedTo(area.size().expandedTo(minimum));
  QRect placed(saved.topLeft(), size);
  // Within the screen's available area as far as the size allows, so that the title bar can be
  // reached.
  placed.moveLeft(std::clamp(placed.left(), area.left(),
                             std::max(area.left(), area.right() - size.width() + 1)));
  placed.moveTop(std::clamp(placed.top(), area.top(),
                            std::max(area.top(), area.bottom() - size.height() + 1)));
  return placed;
}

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
  // Pictures still on this device show through the app's own decoder (HEIC included).
  platform::images::installLocalPictureProvider(*m_engine);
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

void HostWindow::showProfileInTitle(const QString& profile) {
  // The views set the title (in the member's language); the profile is added to whatever it is.
  const QString suffix = QStringLiteral(" — ") + profile;
  const auto mark = [window = m_window.get(), suffix] {
    if (!window->title().endsWith(suffix)) window->setTitle(window->title() + suffix);
  };
  connect(m_window.get(), &QWindow::windowTitleChanged, this, mark);
  mark();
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
  const QScreen* screen = nullptr;
  for (const QScreen* candidate : QGuiApplication::screens()) {
    if (!screen && saved.isValid() && candidate->availableGeometry().intersects(saved))
      screen = candidate;
  }
  QRect place = saved;
  if (!screen) {
    screen = QGuiApplication::primaryScreen();
    place = QRect(QPoint(), kDefaultSize);
    if (screen) place.moveCenter(screen->availableGeometry().center());
  }
  m_window->setGeometry(screen ? placeOnScreen(place, screen->availableGeometry(), kMinimumSize)
                               : place);
  m_startMaximized = settings.value(QStringLiteral("window/maximized")).toBool();
}

void HostWindow::saveGeometry() const {
  platform::makeOwnerOnlyFolder(m_profileDir);
  QSettings settings(geometryFile(), QSettings::IniFormat);
  const bool maximized = m_window->visibility() == QWindow::Maximized;
  settings.setValue(QStringLiteral("window/maximized"), maximized);
  if (!maximized) settings.setValue(QStringLiteral("window/geometry"), m_window->geometry());
}

}  // namespace mrv::host
