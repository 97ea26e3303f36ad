/*
 * Opens a shared library when a symbol is first asked of it, and looks symbols up under one mutex,
 * so callers that race on the first use load it once.
 */
#include "engine/on_demand_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace mrv {

OnDemandLibrary::OnDemandLibrary(QString name) : m_name(std::move(name)) {}

// Defined here because deleting the QLibrary needs its full type, which the header only declares.
OnDemandLibrary::~OnDemandLibrary() = default;

QString OnDemandLibrary::folder() {
  // Tools and tests may run without an application object; the program's own path is the same.
  const QString programDir = QCoreApplication::instance() != nullptr
                                 ? QCoreApplication::applicationDirPath()
                                 : QFileInfo(QStringLiteral("/proc/self/exe"))
                                       .canonicalFilePath()
                                       .section(QLatin1Char('/'), 0, -2);
  // A program in /opt/app/bin gives /opt/app/lib/marovine.
  return QDir::cleanPath(programDir + QStringLiteral("/../lib/marovine"));
}

QFunctionPointer OnDemandLibrary::resolve(const char* symbol) {
  const std::lock_guard lock(m_mutex);
  if (!m_library) {
    m_library = std::make_unique<QLibrary>(folder() + QStringLiteral("/lib") + m_name);
    if (!m_library->load()) m_error = m_library->errorString();
  }
  // m_library stays set after a failed load, so loading is tried once; without this check
  // QLibrary::resolve would try to load again on every call.
  if (!m_library->isLoaded()) return nullptr;
  const QFunctionPointer address = m_library->resolve(symbol);
  if (address == nullptr) {
    m_error = QStringLiteral("no symbol %1 in %2")
                  .arg(QString::fromLatin1(symbol), m_library->fileName());
  }
  return address;
}

QString OnDemandLibrary::error() const {
  const std::lock_guard lock(m_mutex);
  return m_error;
}

}  // namespace mrv
