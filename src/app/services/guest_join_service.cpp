/*
 * Sends a guest's answer to the backend through one callable, submitWebGuestJoin, and turns its
 * reply into a result or a translated error. The three public methods differ in the kind they
 * send, the refusal for a blank target and whether a photo is required; submit() does the shared
 * work. It trims and checks the input first, so a refusal made here costs no call. A refusal by
 * the backend passes through translatedRefusal(), which picks the text from kServerRefusals.
 */
#include "app/services/guest_join_service.h"

#include <QDebug>
#include <QVariantMap>

#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/functions/callable_functions.h"

namespace mrv {
namespace {

// `key` names the refusal's text in the translation table.
Error refusal(const char* key) {
  // Uses the same code that submit() looks for in backend errors, so a caller handles local and
  // remote refusals alike.
  return Error(QString::fromLatin1(errc::kFailedPrecondition), mrv::tr(QLatin1String(key)));
}

// The backend's refusals of a guest join, by their fixed text, and the table key the member sees.
struct ServerRefusal {
  const char* text;
  const char* key;
};
// The texts are compared whole and case-sensitively, so they must stay identical to what the
// backend sends. A text that differs by one character falls through to the general error.
constexpr ServerRefusal kServerRefusals[] = {
    {"Invalid invitation", "guestInvalidInvitation"},
    {"Invalid venue", "guestInvalidVenue"},
    {"This venue does not exist", "guestVenueNotFound"},
    {"Invalid profile", "guestInvalidProfile"},
    {"This member does not exist", "guestProfileNotFound"},
    {"This invitation is not open to strangers", "guestNotOpenToStrangers"},
    {"Please enter your name.", "guestNameRequired"},
    {"Please add a photo of your face.", "guestPhotoRequired"},
};

// A refusal of the backend in the member's language; the server's own wording is never shown.
Error translatedRefusal(const Error& error) {
  // For example, "Invalid venue" gives the text of guestInvalidVenue.
  for (const ServerRefusal& known : kServerRefusals) {
    if (error.message() == QLatin1String(known.text)) return refusal(known.key);
  }
  // Unknown wording is kept in the log, since the visitor sees just the general text.
  qWarning().noquote() << "Web guest join refused:" << error.message();
  return refusal("unknownError");
}

// The strings and the photo are taken by value so that they live in the coroutine while it waits
// for the backend.
QCoro::Task<WebGuestShareRsvpResult> submit(const char* kind, QString targetId, QString name,
                                            QByteArray photo, const char* invalidTarget,
                                            bool photoChecked) {
  targetId = targetId.trimmed();
  if (targetId.isEmpty()) throw refusal(invalidTarget);
  name = name.trimmed();
  if (name.isEmpty()) throw refusal("guestNameRequired");
  // With photoChecked false an empty photo is sent on as an empty photo_base64 string.
  if (photoChecked && photo.isEmpty()) throw refusal("guestPhotoRequired");
  auto functions = PluginRegistry::instance().get<platform::functions::CallableFunctions>();
  auto call = functions->call(
      QStringLiteral("submitWebGuestJoin"),
      QVariantMap{{QStringLiteral("kind"), QString::fromLatin1(kind)},
                  {QStringLiteral("target_id"), targetId},
                  {QStringLiteral("guest_name"), name},
                  {QStringLiteral("photo_base64"), QString::fromLatin1(photo.toBase64())}});
  // A reply that is not a map becomes an empty one, and its missing fields become empty strings
  // rather than an error.
  QVariantMap answer;
  try {
    answer = (co_await std::move(call)).toMap();
  } catch (const Error& error) {
    // Other codes are rethrown unchanged, so the caller can still tell them from a refusal.
    if (error.code() != QLatin1String(errc::kFailedPrecondition)) throw;
    throw translatedRefusal(error);
  }
  WebGuestShareRsvpResult result{answer.value(QStringLiteral("photo_url")).toString(),
                                 answer.value(QStringLiteral("document_id")).toString(),
                                 answer.value(QStringLiteral("link_secret")).toString()};
  // The secret never goes to the log.
  qDebug().noquote() << QStringLiteral("Web guest %1: target=%2 id=%3")
                            .arg(QLatin1String(kind), targetId, result.documentId);
  co_return result;
}

}  // namespace

QCoro::Task<WebGuestShareRsvpResult> GuestJoinService::submitWebGuestShareRsvp(
    models::Activity activity, QString guestName, QByteArray photo) {
  // The id is tested before it is dereferenced below, and a missing id is reported ahead of a
  // closed activity.
  if (!activity.id || activity.id->trimmed().isEmpty()) throw refusal("guestInvalidInvitation");
  if (!activity.allowStrangersToSee) throw refusal("guestNotOpenToStrangers");
  auto submitting = submit("activity", *activity.id, std::move(guestName), std::move(photo),
                           "guestInvalidInvitation", false);
  co_return co_await std::move(submitting);
}

QCoro::Task<WebGuestShareRsvpResult> GuestJoinService::submitPresenceWebGuestJoin(
    QString guestName, QByteArray photo, QString presenceId) {
  auto submitting = submit("presence", std::move(presenceId), std::move(guestName),
                           std::move(photo), "guestInvalidVenue", true);
  co_return co_await std::move(submitting);
}

QCoro::Task<WebGuestShareRsvpResult> GuestJoinService::submitProfileWebGuestFriendIntent(
    QString guestName, QByteArray photo, QString targetUid) {
  auto submitting = submit("profile", std::move(targetUid), std::move(guestName), std::move(photo),
                           "guestInvalidProfile", true);
  co_return co_await std::move(submitting);
}

}  // namespace mrv
