// The member service's writes of the social graph: follows, friend requests and their answers,
// direct connections and removals. What concerns two members at once (making or ending a
// friendship, the notices of a direct connection) is done by the backend's social steps; the
// backend's rules let a member write a follow edge only in its checked form.

#include <QDebug>
#include <QRandomGenerator>
#include <array>

#include "app/i18n/translator.h"
#include "app/models/friend.h"
#include "app/models/notification.h"
#include "app/models/secret.h"
#include "app/services/direct_chat_service.h"
#include "app/services/user_service.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"

namespace mrv {

using models::Friend;
using models::FriendshipKind;
using models::Notification;
using models::Person;
using platform::store::MapValue;
using platform::store::SetOptions;

namespace {

const QString kSelfConnect = QStringLiteral("Self connect is not allowed");
constexpr auto kConnectTokenKey = "connect_token";

QCoro::Task<QVariantMap> callStep(QString name, QVariantMap payload) {
  const auto functions = PluginRegistry::instance().get<platform::functions::CallableFunctions>();
  auto call = functions->call(name, payload);
  co_return (co_await std::move(call)).toMap();
}

// Whether a member asks to be told of its connections answered: a member whose document is gone
// is told.
QCoro::Task<bool> wantsConnectNotices(models::PersonDocumentReference member) {
  auto read = member.get();
  const auto snapshot = co_await std::move(read);
  co_return !snapshot.data() || snapshot.data()->settings.requestToConnectAcceptedOrRejected;
}

QCoro::Task<> addNotification(Notification notification) {
  auto add = models::notificationsRef().add(notification);
  co_await std::move(add);
}

}  // namespace

QCoro::Task<> UserService::followUser(Person target) {
  const auto me = uid();
  if (!me) throw notLoggedIn();
  if (target.uid == *me) throw memberServiceError(QStringLiteral("cannot_follow_self"));
  // As the target's document is now, not as the caller last saw it. The backend withholds the
  // document of a member who blocks the caller (it reads as missing) and never tells another
  // member whom one hides from.
  auto readTarget = models::personsRef().doc(target.uid).get();
  const auto fresh = co_await std::move(readTarget);
  if (!fresh.data() || fresh.data()->hidesProfileFromSearchFor(*me))
    throw memberServiceError(QStringLiteral("follow_blocked_by_target"));
  auto readFriendship = models::friendsRef().doc(Friend::mutualFriendDocId(*me, target.uid)).get();
  const auto friendship = co_await std::move(readFriendship);
  if (friendship.data() && friendship.data()->friendshipKind != FriendshipKind::follow)
    throw memberServiceError(QStringLiteral("already_friend"));
  const auto follow = models::friendsRef().doc(Friend::followDocId(*me, target.uid));
  auto readFollow = follow.get();
  if ((co_await std::move(readFollow)).exists()) co_return;
  auto write = follow.set(Friend{.users = {*me, target.uid},
                                 .createdAt = platform::store::DateTime::now(true),
                                 .friendshipKind = FriendshipKind::follow});
  co_await std::move(write);
}

QCoro::Task<> UserService::sendFriendLetter(Person target, QString letter) {
  const auto me = uid();
  if (!me) throw notLoggedIn();
  // Awaited, so that the member learns when the request did not go out.
  auto add = addNotification(Notification::connect(*me, target.uid, letter));
  co_await std::move(add);
}

QCoro::Task<UserService::ConnectOutcome> UserService::connectOrAsk(Person target, QString token) {
  const auto me = uid();
  if (!me || !m_current) throw notLoggedIn();
  if (target.uid == *me) throw memberServiceError(kSelfConnect);
  if (!token.isEmpty()) {
    try {
      const QString connected = QStringLiteral("connectedTemplate");
      auto call =
          callStep(QStringLiteral("actionConnectDirectly"),
                   {{QStringLiteral("uid"), target.uid},
                    {QStringLiteral("token"), token},
                    {QStringLiteral("notice_to_target"), mrv::tr(connected, {m_current->username})},
                    {QStringLiteral("notice_to_caller"), mrv::tr(connected, {target.username})}});
      const bool made = (co_await std::move(call)).value(QStringLiteral("connected")).toBool();
      co_return made ? ConnectOutcome::Connected : ConnectOutcome::AlreadyFriends;
    } catch (const Error& e) {
      // A token that is not (or no longer) the target's: the target decides after all.
      if (e.code() != QLatin1String(errc::kPermissionDenied)) throw;
      qInfo().noquote() << "connectDirectly: the token was refused, sending a request";
    }
  }
  auto ask = sendFriendLetter(std::move(target), QString());
  co_await std::move(ask);
  co_return ConnectOutcome::Requested;
}

QCoro::Task<bool> UserService::connectDirectly(Person target, QString token) {
  auto connecting = connectOrAsk(std::move(target), std::move(token));
  co_return (co_await std::move(connecting)) == ConnectOutcome::Connected;
}

QCoro::Task<> UserService::acceptFriendLetter(Notification letter) {
  if (!uid()) throw notLoggedIn();
  if (letter.id.value_or(QString()).isEmpty())
    throw memberServiceError(QStringLiteral("Invalid notification id"));
  if (letter.senderUid.value_or(QString()).isEmpty())
    throw memberServiceError(QStringLiteral("Invalid sender uid"));
  QString sender;
  try {
    // The backend takes the sender from the stored request, whatever the letter here says.
    auto call = callStep(QStringLiteral("actionAcceptFriendRequest"),
                         {{QStringLiteral("nid"), *letter.id}});
    sender = (co_await std::move(call)).value(QStringLiteral("sender_uid")).toString();
  } catch (const Error& e) {
    if (e.message() == kSelfConnect) throw memberServiceError(kSelfConnect);
    throw;
  }
  const auto me = reference();
  if (!me) throw notLoggedIn();
  auto wants = wantsConnectNotices(*me);
  if (!co_await std::move(wants)) co_return;
  const QString name = m_current ? m_current->username : QString();
  auto add = addNotification(Notification::connectAccepted(
      me->id(), mrv::tr(QStringLiteral("connectedTemplate"), {name}), sender));
  co_await std::move(add);
}

QCoro::Task<> UserService::rejectFriendLetter(Notification letter) {
  if (letter.id.value_or(QString()).isEmpty())
    throw memberServiceError(QStringLiteral("Invalid notification id"));
  if (letter.senderUid.value_or(QString()).isEmpty())
    throw memberServiceError(QStringLiteral("Invalid sender uid"));
  auto mark = models::notificationsRef()
                  .doc(*letter.id)
                  .update({.accepted = false,
                           .reactedAtFieldValue = platform::store::FieldValue::serverTimestamp()});
  co_await std::move(mark);
  const auto me = reference();
  if (!me) throw notLoggedIn();
  auto wants = wantsConnectNotices(*me);
  if (!co_await std::move(wants)) co_return;
  const QString text =
      mrv::tr(QStringLiteral("connectRejectedTemplate"), {m_current ? m_current->username : ""});
  m_background.track(addNotification(Notification::notice(me->id(), *letter.senderUid, text)),
                     QStringLiteral("rejected notice:"));
}

QCoro::Task<> UserService::removeFriend(Person target) {
  if (!uid()) throw notLoggedIn();
  // Both members' groups and their direct chat change with a friendship: the backend ends it.
  auto call = callStep(QStringLiteral("actionRemoveFriend"), {{QStringLiteral("uid"), target.uid}});
  const QVariantMap answer = co_await std::move(call);
  // The pair's direct room went with the friendship: the next chat finds or makes a new one.
  if (answer.value(QStringLiteral("removed")).toString() != QLatin1String("friend")) co_return;
  if (auto* chats = ServiceRegistry::instance().tryFind<DirectChatService>())
    chats->invalidatePeer(target.uid);
}

QCoro::Task<QString> UserService::connectToken() {
  const auto me = uid();
  if (!me) throw notLoggedIn();
  // In the member's own secrets document, which nobody else reads.
  const auto document = models::secretsRef().doc(*me).reference();
  auto read = document.get();
  const auto snapshot = co_await std::move(read);
  const QString held = snapshot.data().value(QLatin1String(kConnectTokenKey)).toString();
  if (!held.isEmpty()) co_return held;
  std::array<quint32, 4> random{};
  QRandomGenerator::system()->generate(random.begin(), random.end());
  QString token;
  for (const quint32 part : random)
    token += QStringLiteral("%1").arg(part, 8, 16, QLatin1Char('0'));
  auto write =
      document.set(MapValue{{QLatin1String(kConnectTokenKey), token}}, SetOptions::merged());
  co_await std::move(write);
  co_return token;
}

}  // namespace mrv
