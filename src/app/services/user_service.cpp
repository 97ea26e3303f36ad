#include "app/services/user_service.h"

#include <QCoreApplication>
#include <QDebug>
#include <QRegularExpression>

#include "app/models/room.h"
#include "app/models/secret.h"
#include "app/services/session_restore_service.h"
#include "app/services/session_security_service.h"
#include "app/utils/app_version.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/messaging/push_client.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"

namespace mrv {

using models::Person;
using models::PersonDocumentReference;
using models::PersonDocumentSnapshot;
using platform::store::FieldPath;
using platform::store::FieldValue;
using platform::store::MapValue;
using platform::store::SetOptions;
using platform::store::Value;

namespace {

constexpr auto kProfileReadyKey = "profile_ready_for_root";
constexpr auto kCurrentUidKey = "current_user_uid";
constexpr auto kAvatarUrlKey = "current_user_avatar_url";
constexpr auto kAvatarPathKey = "current_user_avatar_path";
constexpr auto kPushTokenPrefKey = "fcm_token";
constexpr int kPhotoSchemeCount = 5;
constexpr int kMinPublicIdLength = 3;
constexpr int kPublicIdBaseLength = 6;
constexpr Millis kRoomsQueryLimit{4000};
constexpr Millis kTopicCallLimit{2000};
constexpr Millis kTokenDeleteLimit{4000};
constexpr Millis kSecretsClearLimit{4000};
constexpr Millis kSignOutRetryPause{150};
constexpr int kSignOutTries = 3;

QString key(const char* name) {
  return QString::fromLatin1(name);
}

Error notLoggedIn() {
  return Error(key(errc::kFailedPrecondition), QStringLiteral("User not logged in"));
}

QString describe() {
  return describeException(std::current_exception());
}

QString topicOf(const QString& roomId) {
  return QStringLiteral("room_") + roomId;
}

models::RoomQuery chatRoomsOf(const QString& uid) {
  return models::roomsRef()
      .whereParticipants({.arrayContains = uid})
      .whereIntent({.isEqualTo = models::RoomIntent::chat})
      .whereDeletedAt({.isNull = true});
}

}  // namespace

bool UserService::profileReadyHint = false;
std::optional<bool> UserService::exploreNavSeed;
std::function<void(bool)> UserService::exploreNavSeedListener;
std::optional<Completer<>> UserService::pendingStartupLogin;

UserService::UserService() : UserService(Dependencies{}) {}

UserService::UserService(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {}

UserService::~UserService() = default;

UserService& UserService::to() {
  return ServiceRegistry::instance().find<UserService>();
}

std::shared_ptr<platform::auth::Auth> UserService::auth() const {
  if (m_deps.auth) return m_deps.auth;
  return PluginRegistry::instance().tryGet<platform::auth::Auth>();
}

std::shared_ptr<platform::Preferences> UserService::prefs() const {
  return m_deps.prefs ? m_deps.prefs : PluginRegistry::instance().get<platform::Preferences>();
}

std::shared_ptr<platform::PushClient> UserService::push() const {
  if (m_deps.push) return m_deps.push;
  return PluginRegistry::instance().tryGet<platform::PushClient>();
}

SessionSecurityService& UserService::sessionSecurity() const {
  return m_deps.sessionSecurity ? *m_deps.sessionSecurity : SessionSecurityService::instance();
}

void UserService::setCurrent(std::optional<Person> person) {
  m_current = std::move(person);
  emit currentChanged();
}

std::optional<QString> UserService::uid() const {
  const auto client = auth();
  if (!client || !client->currentUser()) return std::nullopt;
  return client->currentUser()->uid;
}

std::optional<PersonDocumentReference> UserService::reference() const {
  const auto signedIn = uid();
  if (!signedIn) return std::nullopt;
  return models::personsRef().doc(*signedIn);
}

void UserService::track(QCoro::Task<> task, const QString& what) {
  ++m_running;
  const AliveFlag::Guard alive = m_alive.guard();
  [](UserService* self, AliveFlag::Guard alive, QCoro::Task<> work,
     QString label) -> QCoro::Task<> {
    try {
      co_await std::move(work);
    } catch (...) {
      qWarning().noquote() << label << describe();
    }
    if (!alive) co_return;
    if (--self->m_running == 0) {
      const auto waiters = std::exchange(self->m_settledWaiters, {});
      for (auto waiter : waiters) waiter.complete();
    }
  }(this, alive, std::move(task), what);
}

QCoro::Task<> UserService::settled() {
  if (m_running == 0) co_return;
  Completer<> done;
  m_settledWaiters.append(done);
  co_await done;
}

// ---- Lifecycle ----

void UserService::onInit() {
  if (m_heartbeat.isActive()) return;
  m_heartbeat = clock().periodic(kHeartbeatInterval, [this] {
    const auto target = reference();
    if (!m_current || !target) return;
    // Presence is best effort: a missed beat is made up by the next one.
    [](PersonDocumentReference document) -> QCoro::Task<> {
      try {
        auto write = document.update({.onlinedAtFieldValue = FieldValue::serverTimestamp()});
        co_await std::move(write);
      } catch (...) {
      }
    }(*target);
  });
}

void UserService::onClose() {
  m_heartbeat.cancel();
  m_publicIdTimer.cancel();
  m_memberSubscription.cancel();
  m_roomsSubscription.cancel();
  m_tokenRefreshSubscription.cancel();
}

// ---- Sign-in ----

QCoro::Task<> UserService::login(LoginOptions options) {
  const QString id = options.overrideUid ? *options.overrideUid : uid().value_or(QString());
  if (id.isEmpty()) throw notLoggedIn();

  const QStringList rememberedPhotos = m_current ? m_current->photos : QStringList();
  const QList<QStringList> rememberedSchemes =
      m_current ? m_current->photoSchemes : QList<QStringList>();
  setCurrent(std::nullopt);

  const auto client = auth();
  const auto appleUid = [client]() -> QString {
    if (!client || !client->currentUser()) return {};
    for (const auto& info : client->currentUser()->providerData) {
      if (info.providerId == key(platform::auth::kAppleProvider)) return info.uid;
    }
    return {};
  };

  const PersonDocumentReference document = models::personsRef().doc(id);
  auto firstRead = document.get();
  PersonDocumentSnapshot snapshot = co_await std::move(firstRead);
  if (!snapshot.exists()) {
    const QString apple = appleUid();
    if (!apple.isEmpty()) {
      try {
        auto query =
            models::personsRef().whereAppleProviderUid({.isEqualTo = apple}).limit(1).get();
        const auto found = co_await std::move(query);
        if (!found.isEmpty() && found.docs().first().data().isFulfill()) {
          Person copy = found.docs().first().data();
          copy.uid = id;
          copy.appleProviderUid = apple;
          auto write = document.reference().set(copy.toJson());
          co_await std::move(write);
          auto reread = document.get();
          snapshot = co_await std::move(reread);
        }
      } catch (...) {
        qWarning().noquote() << "⚠️  Apple 账户迁移查询失败（继续走新建）:"
                             << describe();
      }
    }
    if (!snapshot.exists()) {
      qInfo().noquote() << "⚠️  User document does not exist, creating...";
      Person fresh{.uid = id};
      fresh.navExploreInstalled = false;
      auto write = document.reference().set(fresh.toJson());
      co_await std::move(write);
      rememberExploreNavChoice(id);
      auto reread = document.get();
      snapshot = co_await std::move(reread);
    }
  }
  const std::optional<Person> loaded = snapshot.data();
  setCurrent(loaded);
  // The document was just read: the seed takes it from this read rather than a second one.
  if (!seedExploreNavFromDevice(id)) seedExploreNavFromDocument(id, &snapshot.raw());

  if (!m_current) {
    qWarning().noquote() << "❌ Failed to load user data, using default";
    setCurrent(Person{.uid = id});
  } else {
    qInfo().noquote() << "Loaded member" << m_current->username << "with"
                      << m_current->photos.size() << "photos";
    const bool rememberedUsable =
        std::any_of(rememberedPhotos.begin(), rememberedPhotos.end(), Person::isUsablePhotoUrl) ||
        std::any_of(rememberedSchemes.begin(), rememberedSchemes.end(),
                    Person::schemeHasUsablePhoto);
    const auto target = reference();
    if (!m_current->hasUsableProfilePhotos() && rememberedUsable && target) {
      qInfo().noquote() << "⚠️ 恢复资料中的相片（订阅刷新后可能被覆盖）";
      Person restored = *m_current;
      restored.photos = rememberedPhotos.isEmpty() ? m_current->photos : rememberedPhotos;
      restored.photoSchemes =
          rememberedSchemes.isEmpty() ? m_current->photoSchemes : rememberedSchemes;
      try {
        auto write =
            target->update({.photos = restored.photos, .photoSchemes = restored.photoSchemes});
        co_await std::move(write);
        setCurrent(restored);
      } catch (...) {
        qWarning().noquote() << "❌ 恢复相片写回 Firestore 失败:" << describe();
      }
    }
  }

  m_memberSubscription.cancel();
  if (const auto target = reference()) {
    m_memberSubscription =
        target->snapshots([this](const PersonDocumentSnapshot& next) { onMemberSnapshot(next); });
  }

  if (m_current) {
    co_await migratePhotosToSchemesIfNeeded(*m_current);
    cacheCurrentUserAvatar(*m_current);
    persistProfileReadyHint(*m_current);
    const QString apple = appleUid();
    const auto target = reference();
    if (!apple.isEmpty() && target && m_current->appleProviderUid != apple) {
      try {
        auto write = target->update({.appleProviderUid = apple});
        co_await std::move(write);
        Person withApple = *m_current;
        withApple.appleProviderUid = apple;
        setCurrent(withApple);
      } catch (...) {
        qWarning().noquote() << "⚠️ 写入 appleProviderUid 失败:" << describe();
      }
    }
  }

  co_await syncPushToken();
  m_tokenRefreshSubscription.cancel();
  if (const auto client = push()) {
    const AliveFlag::Guard alive = m_alive.guard();
    m_tokenRefreshSubscription = client->onTokenRefresh([this, alive](const QString& token) {
      if (!alive) return;
      qInfo().noquote() << "Push token refreshed, length" << token.size();
      track(savePushToken(token), QStringLiteral("push token refresh:"));
    });
  }

  try {
    const MapValue meta{{QStringLiteral("app_version"), appVersion()},
                        {QStringLiteral("app_build_number"), appBuildNumber()},
                        {QStringLiteral("app_version_reported_at"), FieldValue::serverTimestamp()},
                        {QStringLiteral("platform"), QStringLiteral("android")}};
    auto write = document.reference().set(meta, SetOptions::merged());
    co_await std::move(write);
  } catch (...) {
    qWarning().noquote() << "⚠️ 写入客户端元数据（版本/平台）失败:"
                         << describe();
  }

  if (options.issueSessionToken) co_await sessionSecurity().registerLogin(id);
  // The growth-attribution flush belongs here once the sharing subsystem provides it.

  bindRoomTopics(id);

  const bool needsPublicId = !loaded || loaded->publicId.isEmpty() ||
                             loaded->publicId.size() < kMinPublicIdLength || loaded->publicId == id;
  if (!needsPublicId) co_return;
  const QString candidate = co_await freePublicId(m_current->username);
  m_publicIdTimer = clock().singleShot(kPublicIdDelay, [this, candidate] {
    // A member who signed out meanwhile has no document to write it to.
    const auto target = reference();
    if (!target) return;
    auto write = [](PersonDocumentReference document, QString value) -> QCoro::Task<> {
      auto update = document.update({.publicId = value});
      co_await std::move(update);
    }(*target, candidate);
    track(std::move(write), QStringLiteral("public id write failed:"));
  });
}

QString UserService::publicIdBase(const QString& username) {
  static const QRegularExpression kOther(QStringLiteral("[^a-zA-Z0-9]"));
  QString base = QString(username).remove(kOther).toLower();
  if (base.size() < kPublicIdBaseLength) base = base.leftJustified(kPublicIdBaseLength, u'0');
  return base;
}

QCoro::Task<QString> UserService::freePublicId(QString username) {
  const QString base = publicIdBase(username);
  QString candidate = base;
  for (int suffix = 1;; ++suffix) {
    auto query = models::personsRef().wherePublicId({.isEqualTo = candidate}).limit(1).get();
    const auto taken = co_await std::move(query);
    if (taken.isEmpty()) co_return candidate;
    candidate = base + QString::number(suffix);
  }
}

void UserService::onMemberSnapshot(const PersonDocumentSnapshot& snapshot) {
  if (!snapshot.data()) return;
  setCurrent(*snapshot.data());
  track(refreshFrom(*snapshot.data()), QStringLiteral("member document refresh:"));
}

QCoro::Task<> UserService::refreshFrom(Person person) {
  const AliveFlag::Guard alive = m_alive.guard();
  const auto client = auth();
  const QString photo = person.photoUrl();
  if (!photo.isEmpty() && client && client->currentUser() &&
      client->currentUser()->photoUrl != photo) {
    auto write = client->updateProfile({.photoUrl = photo});
    co_await std::move(write);
    if (!alive) co_return;
  }
  co_await migratePhotosToSchemesIfNeeded(person);
  if (!alive || !m_current) co_return;
  cacheCurrentUserAvatar(*m_current);
  persistProfileReadyHint(*m_current);
}

QCoro::Task<> UserService::migratePhotosToSchemesIfNeeded(Person person) {
  const auto target = reference();
  if (!target || !person.photoSchemes.isEmpty() || person.resolvedProfilePhotoUrls().isEmpty())
    co_return;
  QStringList first = person.photos;
  while (first.size() < 6) first.append(QString());
  QList<QStringList> schemes{first};
  while (schemes.size() < kPhotoSchemeCount) schemes.append(QStringList(6, QString()));
  qInfo().noquote() << "🔁 迁移旧照片到照片方案0（会员升级）";
  const AliveFlag::Guard alive = m_alive.guard();
  auto write =
      target->update({.photos = first, .photoSchemes = schemes, .activePhotoSchemeIndex = 0});
  co_await std::move(write);
  auto reread = target->get();
  const PersonDocumentSnapshot fresh = co_await std::move(reread);
  if (alive) setCurrent(fresh.data());
}

QCoro::Task<> UserService::createUser(Person person) {
  person.navExploreInstalled = false;
  auto write =
      models::personsRef().doc(person.uid).reference().set(person.toJson(), SetOptions::merged());
  co_await std::move(write);
  const QString id = person.uid;
  setCurrent(std::move(person));
  rememberExploreNavChoice(id);
}

// The keys in which two records of one member differ, a key dropped by `after` included (a
// masked merge removes it).
static QList<FieldPath> changedFields(const Person& before, const Person& after) {
  const MapValue old = before.toJson();
  const MapValue next = after.toJson();
  QList<FieldPath> changed;
  for (const auto& [name, value] : next) {
    if (!old.contains(name) || old.value(name) != value) changed.append(FieldPath(name));
  }
  for (const auto& [name, value] : old) {
    Q_UNUSED(value);
    if (!next.contains(name)) changed.append(FieldPath(name));
  }
  return changed;
}

QCoro::Task<> UserService::updateUser(Person person) {
  const auto document = models::personsRef().doc(person.uid).reference();
  if (m_current && m_current->uid == person.uid) {
    // Only what this record changes: writing its unchanged fields back from a held copy would
    // undo changes made meanwhile on another device or by another write of this one.
    const QList<FieldPath> changed = changedFields(*m_current, person);
    if (!changed.isEmpty()) {
      auto write = document.set(person.toJson(), SetOptions::mergeOnly(changed));
      co_await std::move(write);
    }
  } else {
    auto write = document.set(person.toJson(), SetOptions::merged());
    co_await std::move(write);
  }
  setCurrent(std::move(person));
}

QCoro::Task<> UserService::updateUser(Person::Changes changes) {
  if (!m_current) throw notLoggedIn();
  const Person after = m_current->copyWith(changes);
  const QList<FieldPath> changed = changedFields(*m_current, after);
  if (!changed.isEmpty()) {
    auto write = models::personsRef().doc(after.uid).reference().set(
        after.toJson(), SetOptions::mergeOnly(changed));
    co_await std::move(write);
  }
  // The document may have moved on while the write ran; apply the change to what is held now.
  if (m_current && m_current->uid == after.uid) setCurrent(m_current->copyWith(changes));
}

// ---- Local hints ----

bool UserService::restoreProfileReadyHint(const platform::Preferences& store) {
  profileReadyHint = store.getBool(key(kProfileReadyKey)).value_or(false);
  return profileReadyHint;
}

QString UserService::exploreNavPrefKey(const QString& uid) {
  return QStringLiteral("nav_explore_installed_") + uid;
}

QCoro::Task<> UserService::awaitPendingStartupLoginIfAny() {
  if (!pendingStartupLogin) co_return;
  const Completer<> pending = *pendingStartupLogin;
  co_await pending;
}

void UserService::publishExploreNavSeed(bool value) {
  exploreNavSeed = value;
  if (exploreNavSeedListener) exploreNavSeedListener(value);
}

void UserService::persistProfileReadyHint(const Person& person) {
  try {
    const auto store = prefs();
    profileReadyHint = person.hasCompletedRootProfile();
    if (!store->setBool(key(kProfileReadyKey), profileReadyHint))
      throw Error(key(errc::kUnavailable), QStringLiteral("preferences not written"));
  } catch (...) {
    qWarning().noquote() << "⚠️ 写入 profile_ready_for_root 失败:" << describe();
  }
}

void UserService::cacheCurrentUserAvatar(const Person& person) {
  try {
    const auto store = prefs();
    store->setString(key(kCurrentUidKey), person.uid);
    QString url = person.photoUrl();
    if (url.isEmpty() && !person.photos.isEmpty()) url = person.photos.first();
    if (url.isEmpty()) {
      store->remove(key(kAvatarUrlKey));
      store->remove(key(kAvatarPathKey));
      return;
    }
    store->setString(key(kAvatarUrlKey), url);
    // The local icon file for push notifications (current_user_avatar_path) is made by the
    // notification avatar service of the messaging subsystem; it is written here once that exists.
  } catch (...) {
    qWarning().noquote() << "❌ 缓存用户头像失败:" << describe();
  }
}

QCoro::Task<> UserService::prepareExploreNavSeed(QString uid) {
  if (seedExploreNavFromDevice(uid)) co_return;
  std::optional<platform::store::DocumentSnapshot> member;
  try {
    // Raw: the record's default hides whether the member document holds the field at all.
    auto read = models::personsRef().doc(uid).reference().get();
    member = co_await std::move(read);
  } catch (...) {
    qWarning().noquote() << "prepareExploreNavSeed:" << describe();
  }
  seedExploreNavFromDocument(uid, member ? &*member : nullptr);
}

bool UserService::seedExploreNavFromDevice(const QString& uid) {
  const auto store = prefs();
  const QString prefKey = exploreNavPrefKey(uid);
  if (!store->containsKey(prefKey)) return false;
  publishExploreNavSeed(store->getBool(prefKey).value_or(true));
  return true;
}

void UserService::seedExploreNavFromDocument(const QString& uid,
                                             const platform::store::DocumentSnapshot* member) {
  const QString field = QStringLiteral("nav_explore_installed");
  if (member && member->exists() && member->data().contains(field)) {
    const bool installed = member->data().value(field) == Value(true);
    publishExploreNavSeed(installed);
    prefs()->setBool(exploreNavPrefKey(uid), installed);
    return;
  }
  publishExploreNavSeed(exploreNavSeed.value_or(true));
}

void UserService::rememberExploreNavChoice(const QString& uid) {
  publishExploreNavSeed(false);
  if (!prefs()->setBool(exploreNavPrefKey(uid), false)) {
    throw Error(key(errc::kUnavailable), QStringLiteral("preferences not written"));
  }
}

void UserService::clearProfileReadyHint() {
  profileReadyHint = false;
  try {
    prefs()->remove(key(kProfileReadyKey));
  } catch (...) {
    qWarning().noquote() << "⚠️ 清除 profile_ready_for_root 失败:" << describe();
  }
}

void UserService::clearPushSessionPrefs() {
  try {
    const auto store = prefs();
    for (const char* name : {kCurrentUidKey, kAvatarUrlKey, kAvatarPathKey, kPushTokenPrefKey})
      store->remove(key(name));
  } catch (...) {
    qWarning().noquote() << "⚠️ clear push session prefs:" << describe();
  }
}

// ---- Push binding ----

QCoro::Task<> UserService::syncPushToken() {
  const auto client = push();
  if (!client) co_return;  // no push-messaging plug-in on this host
  try {
    auto request = client->token();
    const std::optional<QString> token = co_await std::move(request);
    if (!token || token->isEmpty()) {
      qWarning().noquote() << "❌ Failed to get FCM Token";
      co_return;
    }
    qInfo().noquote() << "=== FCM Token 获取成功 ===";
    qInfo().noquote() << "Token 长度:" << token->size();
    qInfo().noquote() << "平台: Android";
    co_await savePushToken(*token);
  } catch (...) {
    qWarning().noquote() << "❌ FCM Token 获取失败:" << describe();
  }
}

QCoro::Task<> UserService::savePushToken(QString token) {
  try {
    const auto id = uid();
    if (!id) co_return;
    const auto document = models::secretsRef().doc(*id);
    auto read = document.get();
    const auto snapshot = co_await std::move(read);
    if (!snapshot.exists()) {
      auto write = document.set(models::Secret{.androidNotificationToken = token});
      co_await std::move(write);
      qInfo().noquote() << "✅ Android FCM Token 已创建到 Firestore";
    } else {
      auto write = document.update({.androidNotificationToken = token});
      co_await std::move(write);
      qInfo().noquote() << "✅ Android FCM Token 已更新到 Firestore";
    }
    qInfo().noquote() << "=== FCM Token 处理完成 ===";
  } catch (...) {
    qWarning().noquote() << "❌ FCM Token Firestore操作失败:" << describe();
  }
}

void UserService::bindRoomTopics(const QString& uid) {
  const auto client = push();
  if (!client) return;
  const models::RoomQuery query = chatRoomsOf(uid);

  track(
      [](std::shared_ptr<platform::PushClient> client, models::RoomQuery query) -> QCoro::Task<> {
        auto read = query.get();
        const auto rooms = co_await std::move(read);
        qInfo().noquote() << "=== 开始订阅房间Topic ===";
        qInfo().noquote() << "Found" << rooms.size() << "rooms to subscribe to";
        for (const auto& room : rooms.docs()) {
          const QString topic = topicOf(room.id());
          try {
            auto call = client->subscribeToTopic(topic);
            co_await std::move(call);
            qInfo().noquote() << "✅ Successfully subscribed to" << topic;
          } catch (...) {
            qWarning().noquote() << "❌ Failed to subscribe to" << topic + QStringLiteral(":")
                                 << describe();
          }
        }
        qInfo().noquote() << "=== 房间Topic订阅完成 ===";
      }(client, query),
      QStringLiteral("room topics:"));

  m_roomsSubscription.cancel();
  auto previous = std::make_shared<std::optional<Completer<>>>();
  m_roomsSubscription =
      query.snapshots([this, client, previous](const models::RoomQuerySnapshot& snapshot) {
        // Changes are applied one after another, across snapshots too, so that a room added and
        // then removed ends unsubscribed.
        Completer<> done;
        const std::optional<Completer<>> before = std::exchange(*previous, done);
        track(
            [](std::shared_ptr<platform::PushClient> client,
               QList<platform::store::DocumentChange> changes, std::optional<Completer<>> before,
               Completer<> done) -> QCoro::Task<> {
              if (before) co_await *before;
              for (const auto& change : changes) {
                const QString topic = topicOf(change.document.id());
                try {
                  using Type = platform::store::DocumentChange::Type;
                  const bool deleted =
                      change.document.exists() &&
                      change.document.data().contains(QStringLiteral("deleted_at")) &&
                      !change.document.data().value(QStringLiteral("deleted_at")).isNull();
                  if (change.type == Type::Added) {
                    auto call = client->subscribeToTopic(topic);
                    co_await std::move(call);
                    qInfo().noquote() << "✅ Successfully subscribed to" << topic;
                  } else if (change.type == Type::Removed || deleted) {
                    auto call = client->unsubscribeFromTopic(topic);
                    co_await std::move(call);
                    qInfo().noquote() << "✅ Successfully unsubscribed from" << topic;
                  }
                  qInfo().noquote() << "track subscription to" << topic;
                } catch (...) {
                  qWarning().noquote()
                      << "❌ Failed to subscribe to" << topic + QStringLiteral(":") << describe();
                }
              }
              done.complete();
            }(client, snapshot.raw().docChanges(), before, done),
            QStringLiteral("room topic tracking:"));
      });
}

QCoro::Task<> UserService::remoteLogoutCleanup(QString uid) {
  if (const auto client = push()) {
    try {
      auto read = withTimeout(chatRoomsOf(uid).get(), kRoomsQueryLimit);
      const auto rooms = co_await std::move(read);
      for (const auto& room : rooms.docs()) {
        try {
          auto call =
              withTimeout(client->unsubscribeFromTopic(topicOf(room.id())), kTopicCallLimit);
          co_await std::move(call);
        } catch (...) {
          qWarning().noquote() << "❌ Failed to unsubscribe from room_" + room.id() +
                                      QStringLiteral(":")
                               << describe();
        }
      }
    } catch (...) {
      qWarning().noquote() << "⚠️ Failed to unsubscribe from rooms:" << describe();
    }
    try {
      auto call = withTimeout(client->deleteToken(), kTokenDeleteLimit);
      co_await std::move(call);
      qInfo().noquote() << "✅ FCM device token invalidated";
    } catch (...) {
      qWarning().noquote() << "⚠️ deleteToken on logout failed:" << describe();
    }
  }
  try {
    auto write = withTimeout(models::secretsRef().doc(uid).update({
                                 .androidNotificationTokenFieldValue = FieldValue::deleteField(),
                                 .iosNotificationTokenFieldValue = FieldValue::deleteField(),
                                 .webNotificationTokenFieldValue = FieldValue::deleteField(),
                             }),
                             kSecretsClearLimit);
    co_await std::move(write);
    qInfo().noquote() << "✅ secrets push tokens cleared";
  } catch (...) {
    qWarning().noquote() << "⚠️ Failed to clear secrets push tokens:" << describe();
  }
  // Cancelling the shown local notifications belongs here once the local-notification client of
  // the messaging subsystem exists.
}

// ---- Sign-out ----

void UserService::cancelUserListeners() {
  m_memberSubscription.cancel();
  m_tokenRefreshSubscription.cancel();
  m_roomsSubscription.cancel();
  m_publicIdTimer.cancel();
}

QCoro::Task<> UserService::localTeardown(bool clearPushPrefs) {
  setCurrent(std::nullopt);
  cancelUserListeners();
  clearProfileReadyHint();
  auto forgetRestore = SessionRestoreService::clear();
  co_await std::move(forgetRestore);
  co_await sessionSecurity().clearLocal();
  if (clearPushPrefs) clearPushSessionPrefs();
  // The app-icon badge service is stopped here (not awaited) once the messaging subsystem exists.
}

QCoro::Task<> UserService::signOutAuth() {
  if (const auto client = auth()) {
    auto call = client->signOut();
    co_await std::move(call);
  }
}

QCoro::Task<> UserService::signOutAuthWithRetries() {
  const auto client = auth();
  if (!client) co_return;
  for (int attempt = 1; attempt <= kSignOutTries; ++attempt) {
    try {
      auto call = withTimeout(client->signOut(), kAuthSignOutLimit);
      co_await std::move(call);
    } catch (const TimeoutError&) {
      qWarning().noquote() << "⚠️ FirebaseAuth.signOut try" << attempt << "timed out";
    } catch (...) {
      qWarning().noquote() << "⚠️ FirebaseAuth.signOut try" << attempt << ":" << describe();
    }
    if (!client->currentUser()) break;
    qWarning().noquote() << "⚠️ signOut still has user" << client->currentUser()->uid;
    if (attempt < kSignOutTries) co_await clock().sleep(kSignOutRetryPause);
  }
  // Signing out of the Google and Facebook sign-in clients follows here once those plug-ins exist.
}

QCoro::Task<> UserService::logout() {
  bool failed = false;
  try {
    const QString who = m_current ? m_current->uid : uid().value_or(QString());
    qInfo().noquote() << "🔄 Starting logout process...";
    co_await localTeardown(true);
    try {
      auto signOut = withTimeout(signOutAuthWithRetries(), kSignOutLimit);
      co_await std::move(signOut);
    } catch (const TimeoutError&) {
      qWarning().noquote() << "⚠️ sign-out timed out, leaving remote cleanup in background";
    }
    if (!who.isEmpty()) track(remoteLogoutCleanup(who), QStringLiteral("logout cleanup:"));
    qInfo().noquote() << "✅ Logout successful (authUser=" + uid().value_or(QStringLiteral("null")) +
                             ")";
  } catch (...) {
    qWarning().noquote() << "❌ Logout failed:" << describe();
    failed = true;
  }
  if (!failed) co_return;
  setCurrent(std::nullopt);
  try {
    auto signOut = withTimeout(signOutAuth(), kAuthSignOutLimit);
    co_await std::move(signOut);
  } catch (...) {
  }
}

QCoro::Task<> UserService::forceRemoteLogout() {
  const QString who = uid().value_or(m_current ? m_current->uid : QString());
  qInfo().noquote() << "🔒 Remote login invalidation:" << who;
  co_await localTeardown(true);
  bool signedOut = true;
  try {
    auto signOut = withTimeout(signOutAuthWithRetries(), kSignOutLimit);
    co_await std::move(signOut);
  } catch (...) {
    signedOut = false;
  }
  if (signedOut) co_return;
  try {
    auto plain = withTimeout(signOutAuth(), kAuthSignOutLimit);
    co_await std::move(plain);
  } catch (...) {
  }
}

QCoro::Task<> UserService::ensureSignedOutIfZombie() {
  const auto signedIn = uid();
  if (!signedIn && !m_current) co_return;
  qInfo().noquote() << "🧹 ensureSignedOutIfZombie drop=" +
                           signedIn.value_or(m_current ? m_current->uid : QString());
  co_await localTeardown(false);
  co_await signOutAuthWithRetries();
}

QCoro::Task<> UserService::deleteAccount() {
  if (!m_current) throw notLoggedIn();
  const QString id = m_current->uid;
  auto mark =
      models::personsRef().doc(id).update({.deletedAtFieldValue = FieldValue::serverTimestamp()});
  co_await std::move(mark);
  // Cancelling the member's own scheduled activities and then leaving every activity that lists
  // the member come here, in that order, through the invitation service once it exists.
  m_roomsSubscription.cancel();
  setCurrent(std::nullopt);
  if (const auto client = auth(); client && client->currentUser()) {
    auto remove = client->deleteUser();
    co_await std::move(remove);
  }
}

}  // namespace mrv
