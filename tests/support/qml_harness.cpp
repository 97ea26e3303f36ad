/*
 * Shows a QML component in a window and sends it made-up input, so a test can act on its items and
 * look at the picture. loadData and loadUrl both end in adopt, which puts the new root into the
 * window and waits for its first frame; the finding, input and grabbing calls then work on that
 * root and window. Around a window handed in from outside there is no engine, so the load calls
 * and engine() need the first constructor.
 */
#include "support/qml_harness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "platform/images/local_picture_provider.h"

namespace mrv::test {
namespace {
constexpr int kFrameTimeoutMs = 5000;
}

QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

QmlHarness::QmlHarness(QSize windowSize)
    : m_engine(std::make_unique<QQmlEngine>()),
      m_ownWindow(std::make_unique<QQuickWindow>()),
      m_window(m_ownWindow.get()) {
  m_engine->addImportPath(QStringLiteral(MAROVINE_TEST_QML_DIR));
  // As the program's window does.
  platform::images::installLocalPictureProvider(*m_engine);
  m_window->resize(windowSize);
}

QmlHarness::QmlHarness(QQuickWindow& window, QQuickItem* root) : m_window(&window), m_root(root) {}

QmlHarness::~QmlHarness() {
  // A window handed in from outside keeps its root. Otherwise the root must be deleted here, since
  // setParentItem gives it a visual parent but no owner, and the engine goes last because the
  // items were made by it.
  if (!m_ownWindow) return;
  delete m_root.data();
  m_ownWindow.reset();
  m_engine.reset();
}

bool QmlHarness::loadData(const QByteArray& qml) {
  QQmlComponent component(m_engine.get());
  // The file need not exist: its URL gives the inline text a base, so relative imports resolve
  // against the current folder.
  component.setData(qml, QUrl::fromLocalFile(QDir::currentPath() + QStringLiteral("/harness.qml")));
  return adopt(component.create(), component.errorString());
}

bool QmlHarness::loadUrl(const QUrl& url) {
  QQmlComponent component(m_engine.get(), url, QQmlComponent::PreferSynchronous);
  return adopt(component.create(), component.errorString());
}

bool QmlHarness::adopt(QObject* created, const QString& errors) {
  auto* item = qobject_cast<QQuickItem*>(created);
  if (!item) {
    m_errors = created ? QStringLiteral("the root object is not an Item") : errors;
    delete created;
    return false;
  }
  // The earlier root goes only once the new object has proved to be an Item, so a failed load
  // leaves it in place.
  delete m_root.data();
  m_root = item;
  item->setParentItem(m_window->contentItem());
  item->setSize(m_window->size());
  m_window->show();
  return waitForFrame();
}

QQuickItem* QmlHarness::root() const {
  return m_root.data();
}

QQuickItem* QmlHarness::find(const QString& objectName) const {
  if (!m_root) return nullptr;
  // findChild looks below an object and never at the object itself, hence the separate test of the
  // root.
  if (auto* child = m_root->objectName() == objectName
                        ? m_root.data()
                        : m_root->findChild<QQuickItem*>(objectName)) {
    return child;
  }
  return findItem(m_root.data(), objectName);
}

bool QmlHarness::waitForFrame() {
  // The spy listens before update() asks for a frame, so the frame cannot slip by unseen.
  QSignalSpy frames(m_window, &QQuickWindow::frameSwapped);
  m_window->update();
  return frames.wait(kFrameTimeoutMs);
}

bool QmlHarness::waitForStill(int timeoutMs) {
  // Frames asked for back to back come a few milliseconds apart, too close for a fade or the slow
  // end of a slide to change a pixel: the pictures compared are a screen refresh apart at least.
  constexpr qint64 kRefreshMs = 17;
  QElapsedTimer clock;
  clock.start();
  QImage last = grab();
  qint64 lastAt = clock.elapsed();
  while (clock.elapsed() < timeoutMs) {
    if (!waitForFrame()) return false;
    // With the last picture taken at 100 ms, a frame at 105 is passed over and one at 118 is
    // compared. A picture that differs becomes the new reference.
    if (clock.elapsed() - lastAt < kRefreshMs) continue;
    QImage now = grab();
    if (now == last) return true;
    last = std::move(now);
    lastAt = clock.elapsed();
  }
  return false;
}

void QmlHarness::click(QQuickItem* item) {
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void QmlHarness::typeText(const QString& text) {
  // Key events that carry the character itself, so any script can be typed; a character beyond
  // the basic plane (an emoji) goes as one event of both its halves, as a keyboard sends it.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // An emoji of two UTF-16 units gives length 2, and `i` then skips its second half.
    const qsizetype length = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString character = text.mid(i, length);
    i += length - 1;
    // Qt's key codes for ASCII letters and digits are their upper-case character codes, so "a"
    // becomes Qt::Key_A. For the rest the event's text alone carries the character.
    const auto key = c.isLetterOrNumber() && c.unicode() < 128 ? Qt::Key(c.toUpper().unicode())
                                                               : Qt::Key_unknown;
    QTest::sendKeyEvent(QTest::Press, m_window, key, character, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, m_window, key, character, Qt::NoModifier);
  }
}

void QmlHarness::pressKey(Qt::Key key) {
  QTest::keyClick(m_window, key);
}

QImage QmlHarness::grab() {
  return m_window->grabWindow();
}

bool QmlHarness::grabTo(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  return grab().save(path);
}

}  // namespace mrv::test
