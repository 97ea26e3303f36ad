/*
 * Turns one JSON file into the settings of the outside sign-ins. Reading goes from the permission
 * check through parsing to the single entries, and a failure on the way returns a default
 * SignInSettings, in which nothing is set. Past that point entries stand alone: one that is
 * missing leaves only its own provider empty.
 */
#include "platform/config/sign_in_settings.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace mrv::platform {
namespace {

// A missing provider arrives as an empty object, and a missing or non-text field becomes an empty
// string, so no error is raised for either.
auth::OidcClientSettings oidc(const QJsonObject& entry) {
  return {.issuer = entry.value(QStringLiteral("issuer")).toString().trimmed(),
          .clientId = entry.value(QStringLiteral("client_id")).toString().trimmed(),
          .clientSecret = entry.value(QStringLiteral("client_secret")).toString().trimmed()};
}

}  // namespace

QString SignInSettings::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/marovine/sign_in.json");
}

SignInSettings SignInSettings::readFrom(const QString& path) {
  QFile file(path);
  if (!file.exists()) return {};
  constexpr auto kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                           QFileDevice::ReadOther | QFileDevice::WriteOther;
  if (file.permissions() & kOthers) {
    qWarning().noquote() << "The sign-in settings file" << path
                         << "may be read by other users; outside sign-in stays off until only its "
                            "user may";
    return {};
  }
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  // Malformed JSON gives a null document, so this test catches it as well as a top-level array.
  if (!document.isObject()) {
    qWarning().noquote() << "The sign-in settings file" << path << "holds no JSON object";
    return {};
  }
  const QJsonObject root = document.object();
  SignInSettings settings;
  settings.google = oidc(root.value(QStringLiteral("google")).toObject());
  settings.apple = oidc(root.value(QStringLiteral("apple")).toObject());
  settings.facebook = oidc(root.value(QStringLiteral("facebook")).toObject());
  const QJsonObject telegram = root.value(QStringLiteral("telegram")).toObject();
  const QJsonValue botId = telegram.value(QStringLiteral("bot_id"));
  // The id may be written as a number or as text. The cast to an integer keeps all digits: 1234567
  // formatted as a double would become "1.23457e+06". A missing id ends as an empty text, for
  // which isSet() is false.
  settings.telegram.botId = botId.isDouble()
                                ? QString::number(static_cast<qint64>(botId.toDouble()))
                                : botId.toString().trimmed();
  return settings;
}

}  // namespace mrv::platform
