#pragma once

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <QVariantMap>

namespace mrv::test {

// Login data as the messenger signs it for a bot: `fields` and their hash, the HMAC-SHA256 of the
// sorted "key=value" lines keyed with the SHA-256 of the bot's token.
inline QVariantMap signedTelegramLogin(QVariantMap fields, const QString& botToken) {
  QStringList lines;
  for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
    lines.append(it.key() + QLatin1Char('=') + it.value().toString());
  fields.insert(QStringLiteral("hash"),
                QMessageAuthenticationCode::hash(
                    lines.join(QLatin1Char('\n')).toUtf8(),
                    QCryptographicHash::hash(botToken.toUtf8(), QCryptographicHash::Sha256),
                    QCryptographicHash::Sha256)
                    .toHex());
  return fields;
}

// Where the messenger's login page sends the browser back: its return address with `data` as
// unpadded base64url JSON after "tgAuthResult=".
inline QUrl telegramReturnAddress(const QUrl& loginPage, const QVariantMap& data) {
  const QUrl returnTo(
      QUrlQuery(loginPage).queryItemValue(QStringLiteral("return_to"), QUrl::FullyDecoded));
  return QUrl(returnTo.toString() + QLatin1Char('=') +
              QString::fromLatin1(
                  QJsonDocument::fromVariant(data)
                      .toJson(QJsonDocument::Compact)
                      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
}

// What the loopback page's script does with that address: hands it to the listener.
inline QUrl telegramAuthCheck(const QUrl& back) {
  QUrl check = back.resolved(QUrl(QStringLiteral("/auth-check")));
  check.setQuery(QStringLiteral("url=") +
                 QString::fromLatin1(QUrl::toPercentEncoding(back.toString())));
  return check;
}

}  // namespace mrv::test
