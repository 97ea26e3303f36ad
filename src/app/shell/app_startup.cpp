#include "app/shell/app_startup.h"

#include <QDebug>
#include <memory>

#include "app/components/photo/checked_picture.h"
#include "app/i18n/locale_resolution.h"
#include "app/i18n/saved_language_tag.h"
#include "app/navigation/routes.h"
#include "app/pages/root/root_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/app_audio_session.h"
#include "app/services/chat_link_preview_service.h"
#include "app/services/direct_chat_service.h"
#include "app/services/followed_venues_service.h"
#include "app/services/invitation_service.h"
#include "app/services/launch_hints_service.h"
#include "app/services/locale_pack_service.h"
#include "app/services/location_service.h"
#include "app/services/member_session.h"
#include "app/services/notifications/app_icon_badge_service.h"
#include "app/services/notifications/messaging_service.h"
#include "app/services/notifications/scheduled_notifications.h"
#include "app/services/performance_reporter_service.h"
#include "app/services/person_photo_cache.h"
#include "app/services/presence_chat_service.h"
#include "app/services/session_restore_service.h"
#include "app/services/session_security_service.h"
#include "app/services/share_link_navigator.h"
#include "app/services/speech_to_text_service.h"
#include "app/services/telegram_auth_service.h"
#include "app/services/translation_service.h"
#include "app/services/user_guard_session.h"
#include "app/services/user_service.h"
#include "app/services/venue_cache.h"
#include "app/services/wallet/wallet_logic.h"
#include "app/shell/error_report.h"
#include "engine/async.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "engine/error_sink.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/appcheck/app_check.h"
#include "platform/audio/audio_session.h"
#include "platform/auth/auth.h"
#include "platform/backend_link.h"
#include "platform/files/file_storage.h"
#include "platform/files/storage_network_access.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

QString describeCurrent() {
  return describeException(std::current_exception());
}

// Completes when the link's first attempt has ended either way, or when a server that neither
// answers nor refuses has been waited for long enough.
QCoro::Task<> firstAttempt(platform::BackendLink& link) {
  if (link.linkState() != platform::BackendLink::State::Connecting) co_return;
  Completer<> settled;
  const Subscription watch =
      link.watchLinkState([settled](platform::BackendLink::State state) mutable {
        if (state != platform::BackendLink::State::Connecting) settled.complete();
      });
  const Timer limit =
      clock().singleShot(kFirstServerAttemptLimit, [settled]() mutable { settled.complete(); });
  co_await settled;
}

// The hosted backend of this app is the host's document store and account service; a host that
// registered none cannot run the app. One that cannot be read (a folder, a file that is not a
// backend, a path where no file can be made) is reported here, before the first screen shows as
// if all were well.
QCoro::Task<> ensureBackend() {
  auto& plugins = PluginRegistry::instance();
  std::shared_ptr<platform::store::DocumentStore> store;
  try {
    store = plugins.get<platform::store::DocumentStore>();
    plugins.get<platform::auth::Auth>();
  } catch (...) {
    qDebug().noquote()
        << QStringLiteral("后端不可用（未注册文档存储或账户服务）: %1").arg(describeCurrent());
    qDebug().noquote() << QString();
    throw Error(
        QStringLiteral("no-app"),
        QStringLiteral("No backend is registered: the host must provide the document store and the "
                       "account service"));
  }
  // A network server that is down is no misconfiguration: the app starts on its first attempt's
  // outcome, and the root page shows the link's state until the server comes up. Only a link
  // that can never be made (its certificate refused) stops the start.
  if (const auto link = plugins.tryGet<platform::BackendLink>();
      link && link->linkState() != platform::BackendLink::State::Online) {
    auto attempt = firstAttempt(*link);
    co_await std::move(attempt);
    if (const QString refusal = link->refusal(); !refusal.isEmpty()) {
      throw Error(QLatin1String(errc::kFailedPrecondition),
                  QStringLiteral("The backend cannot be used: %1").arg(refusal));
    }
    if (link->linkState() != platform::BackendLink::State::Online) co_return;
  }
  std::optional<Error> unusable;
  try {
    auto probe =
        store->doc(QString::fromLatin1(kBackendProbeDocument)).get(platform::store::Source::Server);
    co_await std::move(probe);
  } catch (const Error& error) {
    // A refusal is an answer: the backend is there.
    if (error.code() != QLatin1String(errc::kPermissionDenied)) unusable = error;
  }
  if (unusable) {
    throw Error(unusable->code(),
                QStringLiteral("The backend cannot be used: %1").arg(unusable->message()));
  }
}

// Venue rows, the first hero photo and members' photos are loaded ahead into the disk cache the
// views load from. Their addresses come from documents that members write: they go through the
// same checks as the pictures the views show, so that a warm-up reaches nothing a view would not.
void installImageWarmers() {
  const auto files = PluginRegistry::instance().tryGet<platform::files::FileStorage>();
  auto warmer = std::make_shared<platform::files::ImageWarmer>(
      files ? files->downloadServer() : nullptr,
      QStringLiteral("CommercialPresenceCache warm fail: "));
  VenueCache::setImageWarmer([warmer](const QString& url) {
    spawn(CheckedPicture::warm(url,
                               [warmer](QString own) -> QCoro::Task<> {
                                 warmer->warm(own);
                                 co_return;
                               }),
          QStringLiteral("venue picture warm-up"));
  });
  PersonPhotoCache::setUrlLoader([warmer](QString url) {
    return CheckedPicture::warm(std::move(url),
                                [warmer](QString own) { return warmer->load(std::move(own)); });
  });
}

void fillRegistry() {
  ServiceRegistry& registry = ServiceRegistry::instance();
  registry.put(std::make_shared<MarovineRouter>(std::make_shared<UserGuardSession>(registry)),
               PutOptions{.permanent = true});
  registerMemberSession(registry, MemberSessionDependencies::fromPlugins());
  registry.find<SessionSecurityService>().onRemoteLoginDetected = handleRemoteLogin;
  registry.put(
      std::make_shared<FollowedStoresService>(FollowedStoresService::Dependencies::fromApp()));
  registry.put(std::make_shared<AppIconBadgeService>(AppIconBadgeDependencies::fromApp()));
  registry.put(std::make_shared<InvitationService>(InvitationService::Dependencies{
      .signedInUid = [] { return ServiceRegistry::instance().find<UserService>().uid(); }}));
  registry.put(std::make_shared<MessagingService>(MessagingDependencies::fromApp()));
  // Reminders set in an earlier run come at their time in this one.
  registry.put(
      std::make_shared<ScheduledNotifications>(ScheduledNotificationsDependencies::fromApp()));
  registry.put(TelegramAuthService::fromPlugins(), PutOptions{.permanent = true});
  registry.put(std::make_shared<TranslationService>());
  registry.put(std::make_shared<SpeechToTextService>());
  registry.put(std::make_shared<PerformanceReporterService>());
  registry.put(std::make_shared<AppAudioSession>(
      PluginRegistry::instance().tryGet<platform::audio::AudioSession>()));
  // The wallet, then the root screen's controller (which checks the wallet), then the location
  // service (lazy).
  registry.put(std::make_shared<WalletLogic>(WalletLogic::Dependencies::fromApp()));
  registry.put(std::make_shared<RootLogic>(RootLogicDependencies::fromApp()));
  registry.lazyPut<LocationService>([] { return std::make_unique<LocationService>(); });
  // The direct rooms of member pairs, remembered for the run (a removed friend's is forgotten).
  registry.lazyPut<DirectChatService>(
      [] { return std::make_unique<DirectChatService>(RoomOpenerDependencies::fromApp()); });
  // The venues' group rooms read ahead by the venue pages, remembered for the run.
  registry.lazyPut<PresenceChatService>(
      [] { return std::make_unique<PresenceChatService>(RoomOpenerDependencies::fromApp()); });
  // Link previews for the rooms and the composer, with the run's cache of answers.
  registry.lazyPut<ChatLinkPreviewService>([] {
    return std::make_unique<ChatLinkPreviewService>(
        ChatLinkPreviewService::Dependencies::fromApp());
  });
  installShareLinkNavigator();
  installImageWarmers();
}

void startPendingLogin() {
  const auto auth = PluginRegistry::instance().get<platform::auth::Auth>();
  if (!auth->currentUser()) return;
  Completer<> done;
  ServiceRegistry::instance().find<LaunchHintsService>().setPendingStartupLogin(done);
  spawn(
      [](Completer<> finished) -> QCoro::Task<> {
        auto chain = runNativeStartupLoginChain();
        co_await std::move(chain);
        finished.complete();
      }(done),
      QStringLiteral("startup login"));
}

}  // namespace

QCoro::Task<> activateAppCheck() {
  try {
    auto activate = PluginRegistry::instance().get<platform::appcheck::AppCheck>()->activate();
    co_await std::move(activate);
    qDebug().noquote() << "App attestation activated";
  } catch (...) {
    qDebug().noquote()
        << QStringLiteral("App attestation activate failed: %1\n").arg(describeCurrent());
  }
}

QCoro::Task<> ensureAppCheckTokenReady() {
  try {
    auto token =
        withTimeout(PluginRegistry::instance().get<platform::appcheck::AppCheck>()->getToken(),
                    kAppCheckTokenLimit);
    const QString value = co_await std::move(token);
    if (value.isEmpty()) {
      qDebug().noquote() << "⚠️ App attestation: getToken returned empty";
    } else {
      qDebug().noquote()
          << QStringLiteral("App attestation: first token ready (length=%1)").arg(value.size());
    }
  } catch (const TimeoutError&) {
    qDebug().noquote() << "⚠️ App attestation: getToken timed out";
  } catch (...) {
    qDebug().noquote() << QStringLiteral("App attestation getToken: %1\n").arg(describeCurrent());
  }
}

void setAuthLanguage(const QLocale& deviceLocale) {
  try {
    const auto prefs = PluginRegistry::instance().get<platform::Preferences>();
    const auto auth = PluginRegistry::instance().get<platform::auth::Auth>();
    const std::optional<QString> saved = prefs->getString(QString::fromLatin1(kLocalePrefKey));
    if (saved && !saved->isEmpty()) {
      const QString language = saved->section(u'-', 0, 0);
      auth->setLanguageCode(language);
      qDebug().noquote() << QStringLiteral("✅ Account service language set to: %1").arg(language);
    } else {
      const QString language = fromQLocale(deviceLocale).language;
      auth->setLanguageCode(language);
      qDebug().noquote()
          << QStringLiteral("✅ Account service language set to device default: %1").arg(language);
    }
  } catch (...) {
    qDebug().noquote() << QStringLiteral("⚠️ Failed to set the account service language: %1")
                              .arg(describeCurrent());
  }
}

QCoro::Task<> runNativeStartupLoginChain() {
  const auto auth = PluginRegistry::instance().get<platform::auth::Auth>();
  std::optional<QString> rememberedUid;
  if (const auto& user = auth->currentUser()) rememberedUid = user->uid;
  std::exception_ptr failure;
  try {
    auto login =
        ServiceRegistry::instance().find<UserService>().login({.issueSessionToken = false});
    co_await std::move(login);
    if (const auto& user = auth->currentUser()) {
      auto monitor =
          ServiceRegistry::instance().find<SessionSecurityService>().startMonitoring(user->uid);
      co_await std::move(monitor);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  qDebug().noquote() << QStringLiteral("Startup login: %1").arg(describeException(failure));
  if (!rememberedUid) co_return;
  try {
    auto monitor =
        ServiceRegistry::instance().find<SessionSecurityService>().startMonitoring(*rememberedUid);
    co_await std::move(monitor);
  } catch (...) {
  }
}

QCoro::Task<> handleRemoteLogin(QString uid) {
  Q_UNUSED(uid);
  auto logout = ServiceRegistry::instance().find<UserService>().forceRemoteLogout();
  co_await std::move(logout);
  if (ServiceRegistry::instance().isRegistered<MarovineRouter>())
    ServiceRegistry::instance().find<MarovineRouter>().replaceAll({LandingRoute()});
}

QCoro::Task<> refreshSavedLanguagePack() {
  auto pause = clock().sleep(kLanguagePackRefreshDelay);
  co_await std::move(pause);
  // The backend builds packs only for a signed-in member: a start-up sign-in still on its way
  // (a slow network server) would make the refresh fail for this whole run.
  auto signIn = LaunchHintsService::awaitRegisteredStartupLogin();
  co_await std::move(signIn);
  const auto* prefs = ServiceRegistry::instance().tryFind<platform::Preferences>();
  if (!prefs) co_return;
  auto refresh =
      LocalePackService::refreshIfStale(prefs->getString(QString::fromLatin1(kLocalePrefKey)));
  co_await std::move(refresh);
}

QCoro::Task<bool> runAppStartup(AppStartupOptions options) {
  PerformanceReporterService::setAppStartTime();
  std::exception_ptr failure;
  // The guarded zone: failures of everything started from here reach the sink.
  configureGlobalErrorHandlers();
  try {
    auto backend = ensureBackend();
    co_await std::move(backend);
    // No background push handler is set here: MessagingService sets it when it starts, before it
    // asks for the push that launched the app, so the pushes that waited for this profile reach it.
    const auto prefs = PluginRegistry::instance().get<platform::Preferences>();
    auto activate = activateAppCheck();
    co_await std::move(activate);
    auto token = ensureAppCheckTokenReady();
    co_await std::move(token);
    setAuthLanguage(options.deviceLocale);

    ServiceRegistry& registry = ServiceRegistry::instance();
    registry.put(prefs, PutOptions{.permanent = true});
    auto& restore = registry.put(std::make_shared<SessionRestoreService>(
        registry, PluginRegistry::instance().get<platform::auth::Auth>()));
    // Installed language packs are registered with the translations here, before the first frame.
    LocalePackService::registerInstalled(*prefs);
    try {
      auto prepare = restore.prepareForLaunch(options.buildNumber);
      co_await std::move(prepare);
    } catch (...) {
      qDebug().noquote()
          << QStringLiteral("Session restore version check: %1").arg(describeCurrent());
    }
    fillRegistry();
    startPendingLogin();
    if (options.showRoot) options.showRoot();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (options.showFailure) options.showFailure(errorStringForLog(failure));
    auto record = recordFlutterError(failure, QString::fromLatin1(kGuardedZoneSource));
    co_await std::move(record);
    co_return false;
  }
  // The saved language's pack catches up with texts this build changed, once the start is over.
  spawn(refreshSavedLanguagePack(), QStringLiteral("refreshIfStale"));
  co_return true;
}

}  // namespace mrv
