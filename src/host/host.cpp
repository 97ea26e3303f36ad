#include "host/host.h"

#include <QDebug>
#include <QDir>
#include <QSslCertificate>

#include "backend/jobs/job_runner.h"
#include "engine/plugin_registry.h"
#include "host/host_window.h"
#include "host/plugin_registrant.h"
#include "host/single_instance.h"
#include "platform/auth/auth_caller_identity.h"
#include "platform/links/incoming_links.h"
#include "platform/remote/remote_connection.h"

namespace mrv::host {
namespace {

QString linkStateName(platform::BackendLink::State state) {
  switch (state) {
    case platform::BackendLink::State::Online:
      return QStringLiteral("online");
    case platform::BackendLink::State::Connecting:
      return QStringLiteral("connecting");
    case platform::BackendLink::State::Offline:
      return QStringLiteral("offline");
  }
  return {};
}

}  // namespace

Host::Host(HostOptions options, QString qmlImportDir, QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_qmlImportDir(std::move(qmlImportDir)),
      m_links(std::make_shared<platform::IncomingLinks>(m_options.links)) {}

Host::~Host() {
  // The plug-ins hold Qt objects (timers of the backend's commit watch among them) that must go
  // while the application still exists: the registry itself is a static that outlives it.
  m_window.reset();
  m_jobs.reset();
  if (m_started) PluginRegistry::instance().clear();
  m_server.reset();
}

bool Host::start() {
  m_started = true;
  // Plug-ins first: the App module reads them as soon as the QML engine loads it.
  // The cloud services act as whoever is signed in to the auth plug-in.
  const auto identity = std::make_shared<platform::auth::AuthCallerIdentity>();
  if (!m_options.backendServer.isEmpty()) {
    QList<QSslCertificate> trusted;
    if (!m_options.backendCertificate.isEmpty())
      trusted = QSslCertificate::fromPath(m_options.backendCertificate);
    // Commits the server has not answered are kept in the profile, beside its sign-in, so a quit
    // while offline loses none.
    m_server = std::make_shared<platform::remote::RemoteConnection>(
        platform::remote::RemoteConnection::Options{
            m_options.backendServer, trusted, identity,
            QDir(m_options.profileDir).filePath(QStringLiteral("remote_commits.json"))});
    // Whoever runs the program sees in its output when the server comes and goes.
    connect(m_server.get(), &platform::remote::RemoteConnection::stateChanged, this, [this] {
      qDebug().noquote() << QStringLiteral("Backend server %1: %2")
                                .arg(m_options.backendServer.toString(),
                                     linkStateName(m_server->state()));
    });
  }
  registerPlugins(
      PluginRegistry::instance(),
      PluginContext{m_options, m_links, identity,
                    platform::SignInSettings::readFrom(platform::SignInSettings::defaultPath()),
                    m_server});
  // The backend's jobs run in whichever copy of the app on this backend file holds their lease;
  // a network server runs its own.
  if (!m_server) {
    m_jobs = std::make_unique<backend::JobRunner>(m_options.backendFile);
    m_jobs->start();
  }
  m_window = std::make_unique<HostWindow>(m_options.profileDir, m_qmlImportDir);
  if (m_options.profileName != QLatin1String(kDefaultProfile))
    m_window->showProfileInTitle(m_options.profileName);
  // Shown before the App module loads, so that the module's launch surface is the first frame
  // and its start-up, which waits for that frame, runs behind it.
  m_window->show();
  return m_window->load();
}

void Host::openLinks(const QStringList& links) {
  if (m_window) m_window->raise();
  for (const QString& link : links) m_links->deliver(link);
}

void Host::acceptLinksFrom(SingleInstance& instance) {
  connect(&instance, &SingleInstance::activated, this, &Host::openLinks);
}

}  // namespace mrv::host
