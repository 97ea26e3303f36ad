/*
 * Sets up the program's services from one ordered table, in which a plug-in name stands beside a
 * function that installs its implementation. registerPlugins walks the table and hands the
 * functions a registrar and the shared PluginContext. Where a service has both a network and a
 * local form, the context's server connection decides: when set, the services share that
 * connection, otherwise they open objects of their own on the one backend file. State that belongs
 * to a profile, such as the session and preferences, goes under the profile folder in both cases.
 */
#include "host/plugin_registrant.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <functional>

#include "backend/access_rules.h"
#include "backend/config_table.h"
#include "backend/embedded_auth.h"
#include "backend/file_store.h"
#include "backend/function_host.h"
#include "backend/oidc_verifier.h"
#include "backend/push_queue.h"
#include "backend/sqlite_backend.h"
#include "backend/steps/all_steps.h"
#include "engine/plugin_registry.h"
#include "platform/appcheck/app_check.h"
#include "platform/audio/voice_audio.h"
#include "platform/auth/auth.h"
#include "platform/auth/loopback_sign_in.h"
#include "platform/auth/telegram_login.h"
#include "platform/config/remote_config.h"
#include "platform/crash/crash_reporter.h"
#include "platform/files/file_storage.h"
#include "platform/functions/callable_functions.h"
#include "platform/images/image_compressor.h"
#include "platform/images/image_gallery.h"
#include "platform/images/image_picker.h"
#include "platform/keystore/keychain_secure_store.h"
#include "platform/links/incoming_links.h"
#include "platform/location/device_position.h"
#include "platform/messaging/push_messaging.h"
#include "platform/notifications/dbus_notifications.h"
#include "platform/prefs/file_preferences.h"
#include "platform/qr/qr_codes.h"
#include "platform/remote/remote_connection.h"
#include "platform/remote/remote_services.h"
#include "platform/remote/remote_store.h"
#include "platform/store/document_store.h"

namespace mrv::host {
namespace {

using Install = std::function<void(PluginRegistry::Registrar&, const PluginContext&)>;

// Gives the sign-in clients a plain function to call when a page must be shown, so they need not
// know the desktop service. The result is false when the desktop could not open the address.
bool openInBrowser(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

// The account service, which accepts the ID tokens of the providers this installation is set up
// for: made by their issuer for the app's client id there.
std::shared_ptr<backend::EmbeddedAuth> accountService(const PluginContext& c) {
  // The verifier map starts empty and gains an entry for a provider only when its settings are
  // there. With one provider set up, the map holds one verifier, and the ids of the others lead to
  // none.
  backend::Accounts::Options options;
  // The pairs point into the context's settings rather than copying them, which holds because the
  // context outlives this call.
  const std::pair<const char*, const platform::auth::OidcClientSettings*> providers[] = {
      {platform::auth::kGoogleProvider, &c.signIn.google},
      {platform::auth::kAppleProvider, &c.signIn.apple},
      {platform::auth::kFacebookProvider, &c.signIn.facebook}};
  for (const auto& [id, settings] : providers) {
    if (!settings->isSet()) continue;
    // The key must be the same provider id that the sign-in client is built with in
    // accountProvider, since both name the provider by these constants.
    options.verifiers.insert(QLatin1String(id), std::make_shared<backend::OidcVerifier>(
                                                    settings->issuer, settings->clientId));
  }
  return std::make_shared<backend::EmbeddedAuth>(c.options.backendFile, options);
}

// A provider's sign-in client, when its settings are there.
template <class Interface>
Install accountProvider(const char* providerId,
                        platform::auth::OidcClientSettings platform::SignInSettings::*settings) {
  // The table is built before any context exists, so the pointer to member only says which
  // settings to read; they are read when the installer runs. The id is captured as a pointer, not
  // as text, so it must last as long as the table, as a constant does.
  return [providerId, settings](auto& r, const PluginContext& c) {
    const platform::auth::OidcClientSettings& set = c.signIn.*settings;
    // Returning without a provide call leaves the plug-in registered by name with no interface
    // behind it.
    if (!set.isSet()) return;
    r.template provide<Interface>(
        std::make_shared<platform::auth::LoopbackIdentityProvider<Interface>>(
            QLatin1String(providerId), set, &openInBrowser));
  };
}

// The documents: the embedded file checked by the built-in rules as the signed-in member, or the
// network server, which checks the same rules as the member its connection proves.
std::shared_ptr<platform::store::StoreBackend> storeBackend(const PluginContext& c) {
  // The server is tested first because the backend file name is empty when a server was chosen on
  // the command line.
  if (c.server) return std::make_shared<platform::remote::RemoteStoreBackend>(c.server);
  return std::make_shared<backend::SqliteBackend>(c.options.backendFile, c.identity,
                                                  backend::AccessRules::builtIn());
}

// One row of the table: the name under which the plug-in is registered and the function that fills
// its registrar. A row may provide no interface, one or several, so the name is not tied to a
// single type.
struct PluginKind {
  const char* name;
  Install install;  // empty: no implementation on this host yet
};

// The table is built on the first call and shared by later ones. Its functions take the registrar
// and context as arguments and keep no context of their own, so the same rows serve any number of
// registrations. The order of the rows is the registration order, so moving a row changes what is
// registered before what.
const std::vector<PluginKind>& plugins() {
  static const std::vector<PluginKind> kinds = {
      {"incoming_links", [](auto& r, const auto& c) { r.provide(c.links); }},
      {"audio_playback",
       [](auto& r, const auto&) {
         // The type named in provide is the interface that callers ask the registry for, not the
         // class behind it; HostWindow looks up FileStorage in this way.
         r.template provide<platform::audio::VoicePlayers>(platform::audio::makeQtVoicePlayers());
       }},
      {"document_store",
       [](auto& r, const auto& c) {
         r.template provide<platform::store::DocumentStore>(
             std::make_shared<platform::store::DocumentStore>(storeBackend(c)));
       }},
      {"callable_functions",
       [](auto& r, const auto& c) {
         // With a server the steps run there, so this only forwards calls, and the early return
         // keeps a local function host from being made.
         if (c.server) {
           r.template provide<platform::functions::CallableFunctions>(
               std::make_shared<platform::functions::CallableFunctions>(
                   std::make_shared<platform::remote::RemoteFunctionsBackend>(c.server),
                   c.identity));
           return;
         }
         // The server-side steps get connections of their own, as a server would.
         const QString& file = c.options.backendFile;
         // Shared by the function host and the steps, but separate from the account service that
         // the auth row makes; the two meet in the backend file.
         const auto accounts = accountService(c);
         // This store is built from the file alone, without the caller's identity or the access
         // rules that storeBackend passes. The steps therefore do not work under the member's
         // rules, and a step has to check for itself what its caller may do.
         auto host = std::make_shared<backend::FunctionHost>(
             platform::store::DocumentStore(std::make_shared<backend::SqliteBackend>(file)),
             std::make_shared<backend::PushQueue>(file), accounts);
         // The steps are added before the host is handed to CallableFunctions, so no call can
         // reach a host that lacks them.
         backend::registerAllSteps(*host, file, accounts);
         r.template provide<platform::functions::CallableFunctions>(
             std::make_shared<platform::functions::CallableFunctions>(host, c.identity));
       }},
      {"emoji_picker", {}},
      {"facebook_sign_in",
       accountProvider<platform::auth::FacebookSignIn>(platform::auth::kFacebookProvider,
                                                       &platform::SignInSettings::facebook)},
      {"file_selector", {}},
      {"analytics", {}},
      {"app_check",
       [](auto& r, const auto&) {
         r.template provide<platform::appcheck::AppCheck>(
             std::make_shared<platform::appcheck::LocalAppCheck>());
       }},
      {"auth",
       [](auto& r, const auto& c) {
         // Declared as the interface first, because the two branches make objects of different
         // classes.
         std::shared_ptr<platform::auth::AuthBackend> accounts;
         if (c.server)
           accounts = std::make_shared<platform::remote::RemoteAuthBackend>(c.server);
         else
           accounts = accountService(c);
         // The session lies in the profile folder while the accounts lie in the shared backend.
         // Two profiles can thus be signed in as different members of the same backend.
         r.template provide<platform::auth::Auth>(std::make_shared<platform::auth::Auth>(
             accounts, QDir(c.options.profileDir).filePath(QStringLiteral("auth_session"))));
       }},
      // The link to a network server, whose state the root page shows.
      {"backend_core",
       [](auto& r, const auto& c) {
         // Provides the very connection that the remote services use, so the state shown is that
         // of their link. Without a server there is no link, and the interface stays absent.
         if (c.server) r.template provide<platform::BackendLink>(c.server);
       }},
      {"crash_reports",
       [](auto& r, const auto& c) {
         r.template provide<platform::crash::CrashReporter>(
             std::make_shared<platform::crash::CrashReporter>(c.options.profileDir));
       }},
      {"push_messaging",
       [](auto& r, const auto& c) {
         // The local queue is a second object on the same file as the one given to the function
         // host; the file is what joins the sending and receiving sides.
         std::shared_ptr<platform::messaging::PushBackend> delivery;
         if (c.server)
           delivery = std::make_shared<platform::remote::RemotePushBackend>(c.server);
         else
           delivery = std::make_shared<backend::PushQueue>(c.options.backendFile);
         auto messaging = std::make_shared<platform::messaging::PushMessaging>(
             delivery, c.identity, c.options.profileDir);
         // One object is registered under two interfaces, so a token or topic bound through the
         // narrow one is seen by the full one. Making a second object here would split that state.
         r.template provide<platform::messaging::PushMessaging>(messaging);
         // The member service binds the device token and the room topics through the narrow view.
         r.template provide<platform::PushClient>(messaging);
       }},
      {"remote_config",
       [](auto& r, const auto& c) {
         // The two arms of the conditional make pointers to unrelated classes, which have no
         // common type. Casting the first to the interface lets the second convert to it.
         r.template provide<platform::config::RemoteConfig>(
             std::make_shared<platform::config::RemoteConfig>(
                 c.server ? std::shared_ptr<platform::config::ConfigBackend>(
                                std::make_shared<platform::remote::RemoteConfigBackend>(c.server))
                          : std::make_shared<backend::ConfigTable>(c.options.backendFile),
                 c.options.profileDir));
       }},
      {"file_storage",
       [](auto& r, const auto& c) {
         // HostWindow asks for this service once, in its constructor, to set up the engine's
         // network access. It must therefore be registered before the window is made, or stored
         // objects will not load in views. The cast in the first arm serves the same purpose as in
         // the remote configuration row.
         r.template provide<platform::files::FileStorage>(
             std::make_shared<platform::files::FileStorage>(
                 c.server ? std::shared_ptr<platform::files::StorageBackend>(
                                std::make_shared<platform::remote::RemoteStorageBackend>(c.server))
                          : std::make_shared<backend::FileStore>(c.options.backendFile),
                 c.identity));
       }},
      {"image_compression",
       [](auto& r, const auto&) {
         r.template provide<platform::images::ImageCompressor>(
             std::make_shared<platform::images::QtImageCompressor>());
       }},
      {"local_notifications",
       [](auto& r, const auto&) {
         r.template provide<platform::notifications::LocalNotifications>(
             std::make_shared<platform::notifications::DBusNotifications>());
       }},
      {"secure_storage",
       [](auto& r, const auto& c) {
         // One keyring entry set per profile, so two profiles on one machine keep their own.
         r.template provide<platform::SecureStore>(std::make_shared<platform::KeychainSecureStore>(
             QStringLiteral("Marovine/") + QDir(c.options.profileDir).dirName(),
             QDir(c.options.profileDir).filePath(QStringLiteral("secure_store.json"))));
       }},
      {"device_position",
       [](auto& r, const auto&) {
         r.template provide<platform::location::DevicePosition>(
             std::make_shared<platform::location::QtDevicePosition>());
       }},
      {"google_sign_in", accountProvider<platform::auth::GoogleSignIn>(
                             platform::auth::kGoogleProvider, &platform::SignInSettings::google)},
      {"qr_scanner",
       [](auto& r, const auto&) {
         r.template provide<platform::qr::QrCodes>(std::make_shared<platform::qr::ZxingQrCodes>());
       }},
      {"package_info", {}},
      {"photo_library",
       [](auto& r, const auto&) {
         // The dialogs are passed as functions, one for a single picture and one for several, so
         // none opens during registration.
         r.template provide<platform::images::ImagePicker>(
             std::make_shared<platform::images::DesktopImagePicker>(
                 platform::images::chooseImageFileWithDialog,
                 platform::images::chooseImageFilesWithDialog));
         // Pictures the app makes for the member (QR and name cards) are kept with the same
         // chooser, in save mode.
         r.template provide<platform::images::ImageGallery>(
             std::make_shared<platform::images::DesktopImageGallery>(
                 platform::images::chooseImageSaveFileWithDialog));
       }},
      // The microphone, opened only while a voice message is recorded.
      {"audio_recording",
       [](auto& r, const auto&) {
         r.template provide<platform::audio::VoiceRecorder>(platform::audio::makeQtVoiceRecorder());
       }},
      {"share_sheet", {}},
      {"preferences",
       [](auto& r, const auto& c) {
         auto prefs = std::make_shared<platform::FilePreferences>(
             QDir(c.options.profileDir).filePath(QStringLiteral("preferences.json")));
         // Changes are written off the interface thread: whatever the last moments changed is
         // on disk before the app goes, whoever still holds the store.
         if (auto* app = QCoreApplication::instance()) {
           // The hook exists only if the application object was made before registration. It holds
           // the store weakly, so it does not keep the store alive.
           QObject::connect(app, &QCoreApplication::aboutToQuit,
                            [weak = std::weak_ptr<platform::Preferences>(prefs)] {
                              // If the store is already gone at quit, lock() gives null and there
                              // is nothing to flush.
                              if (const auto held = weak.lock()) held->flush();
                            });
         }
         // The move comes last because it empties the local pointer; the weak pointer above has to
         // be taken while it still holds the store.
         r.template provide<platform::Preferences>(std::move(prefs));
       }},
      {"apple_sign_in", accountProvider<platform::auth::AppleSignIn>(
                            platform::auth::kAppleProvider, &platform::SignInSettings::apple)},
      {"speech_recognition", {}},
      {"local_database", {}},
      {"url_launcher", {}},
      {"video_playback", {}},
      // The messenger's login page, which the app shows in the system browser.
      {"web_view",
       [](auto& r, const auto& c) {
         // As with the account providers, missing settings leave the name registered and the
         // interface absent.
         if (!c.signIn.telegram.isSet()) return;
         r.template provide<platform::auth::TelegramLogin>(
             std::make_shared<platform::auth::TelegramLogin>(c.signIn.telegram, &openInBrowser));
       }},
  };
  return kinds;
}

}  // namespace

// Reads the names from the same table that registerPlugins walks, so the two cannot drift apart.
// Rows with an empty installer are listed too, and no registry or context is needed.
QStringList pluginOrder() {
  QStringList names;
  for (const auto& kind : plugins()) names.append(QString::fromLatin1(kind.name));
  return names;
}

// Installs the rows one after another on the calling thread. The registrar is requested before the
// installer is tested, so a row without an implementation still registers its name.
void registerPlugins(PluginRegistry& registry, const PluginContext& context) {
  for (const auto& kind : plugins()) {
    auto registrar = registry.registrar(QString::fromLatin1(kind.name));
    // Calling an empty std::function throws std::bad_function_call, so rows written with {} must
    // be skipped here.
    if (kind.install) kind.install(registrar, context);
  }
}

}  // namespace mrv::host
