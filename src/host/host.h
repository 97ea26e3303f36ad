#pragma once

#include <QObject>
#include <memory>

#include "host/host_options.h"

namespace mrv::platform {
class IncomingLinks;
namespace remote {
class RemoteConnection;
}
}  // namespace mrv::platform
namespace mrv::backend {
class JobRunner;
}

namespace mrv::host {

class HostWindow;
class SingleInstance;

// The program minus its event loop: registers the platform plug-ins in their order, then opens
// the window with the App module's root view.
class Host : public QObject {
  Q_OBJECT

 public:
  Host(HostOptions options, QString qmlImportDir, QObject* parent = nullptr);
  ~Host() override;

  bool start();
  // Links handed over by a later start of the same profile.
  void openLinks(const QStringList& links);
  // Opens the links that later starts of the profile hand to `instance`, the primary one.
  void acceptLinksFrom(SingleInstance& instance);

  HostWindow& window() const { return *m_window; }
  const HostOptions& options() const { return m_options; }

 private:
  HostOptions m_options;
  QString m_qmlImportDir;
  std::shared_ptr<platform::IncomingLinks> m_links;
  std::unique_ptr<HostWindow> m_window;
  std::unique_ptr<backend::JobRunner> m_jobs;
  std::shared_ptr<platform::remote::RemoteConnection> m_server;  // when joined to a server
  bool m_started = false;
};

}  // namespace mrv::host
