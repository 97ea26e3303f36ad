/*
 * Makes random tokens locally: getToken() keeps one until a refresh is forced, while
 * getLimitedUseToken() makes a new one and leaves the kept one alone.
 */
#include "platform/appcheck/app_check.h"

#include <QRandomGenerator>

namespace mrv::platform::appcheck {
namespace {
QString randomToken() {
  // 24 bytes give exactly 32 Base64 characters, so a token has 38 with its prefix.
  QByteArray bytes(24, Qt::Uninitialized);
  for (char& b : bytes) b = static_cast<char>(QRandomGenerator::system()->bounded(256));
  return QStringLiteral("local.") +
         QString::fromLatin1(
             bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
}  // namespace

QCoro::Task<QString> LocalAppCheck::getToken(bool forceRefresh) {
  if (forceRefresh || m_token.isEmpty()) m_token = randomToken();
  co_return QString(m_token);  // a copy: the task library moves from what it is given
}

QCoro::Task<QString> LocalAppCheck::getLimitedUseToken() {
  co_return randomToken();
}

}  // namespace mrv::platform::appcheck
