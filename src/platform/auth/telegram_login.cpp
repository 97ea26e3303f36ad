/*
 * Signs a member in through the Telegram login page in the system browser and returns the fields
 * it hands back. The page returns its answer in the address's fragment, which browsers do not send
 * to a server, so a small script served at "/" passes the whole address on to "/auth-check" as a
 * query. The listener's test extracts the data from that address, and the first address that
 * yields it ends the wait.
 */
#include "platform/auth/telegram_login.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include "engine/error.h"

namespace mrv::platform::auth {
namespace {

constexpr auto kResultKey = "tgAuthResult";

// Watches the page's address, as the login page may change it without loading a page, and hands
// it to the listener once it holds a fragment or a query.
constexpr auto kRelayScript =
    "(function(){var last='';function check(){var h=location.href;if(h===last)return;last=h;"
    "if(location.hash.length>1||location.search.length>1){"
    "location.replace('/auth-check?url='+encodeURIComponent(h));}}"
    "check();setInterval(check,500);})();";

// Expects text that is still percent-encoded: decoding before the split would turn an escaped "&"
// inside a value into a separator. Only the first "=" divides a pair, so "a=b=c" gives "b=c"; a
// key without one gets an empty value, and a repeated key keeps its last.
std::optional<QVariantMap> fromQueryString(const QString& text) {
  QVariantMap data;
  for (const QString& pair : text.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
    const qsizetype equals = pair.indexOf(QLatin1Char('='));
    const QString key = equals < 0 ? pair : pair.left(equals);
    const QString value = equals < 0 ? QString() : pair.mid(equals + 1);
    auto decode = [](QString part) {
      return QUrl::fromPercentEncoding(part.replace(QLatin1Char('+'), QLatin1Char(' ')).toUtf8());
    };
    data.insert(decode(key), decode(value));
  }
  if (!isValidTelegramAuthData(data)) return std::nullopt;
  return data;
}

}  // namespace

// Origin and return address are encoded before they enter the query. The "#" must travel as "%23",
// or it would cut the query short and start a fragment of the login address itself.
QUrl telegramLoginUrl(const TelegramLoginSettings& settings, const QUrl& origin) {
  const QString site = origin.toString(QUrl::StripTrailingSlash);
  QUrl url = settings.loginHost;
  url.setPath(QStringLiteral("/auth"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("bot_id"), settings.botId);
  query.addQueryItem(QStringLiteral("origin"), QString::fromLatin1(QUrl::toPercentEncoding(site)));
  query.addQueryItem(QStringLiteral("return_to"),
                     QString::fromLatin1(QUrl::toPercentEncoding(site + QStringLiteral("/#") +
                                                                 QLatin1String(kResultKey))));
  query.addQueryItem(QStringLiteral("request_access"), QStringLiteral("write"));
  url.setQuery(query.toString(QUrl::FullyEncoded), QUrl::StrictMode);
  return url;
}

// Tests that the three keys are present, not what they hold; the hash is not verified here.
bool isValidTelegramAuthData(const QVariantMap& data) {
  return data.contains(QStringLiteral("id")) && data.contains(QStringLiteral("auth_date")) &&
         data.contains(QStringLiteral("hash"));
}

// Tries three forms in turn: base64 JSON after the marker in the fragment, the fragment as
// key-value pairs, then the query. A form that does not yield the required keys falls through to
// the next.
std::optional<QVariantMap> extractTelegramAuthData(const QUrl& url) {
  if (!url.isValid()) return std::nullopt;
  QString fragment = url.fragment(QUrl::FullyEncoded);
  if (!fragment.isEmpty()) {
    const QString marker = QLatin1String(kResultKey) + QLatin1Char('=');
    const qsizetype at = fragment.lastIndexOf(marker);
    if (at >= 0) {
      // Padding may be missing, so it is restored to a multiple of four: 10 characters get two
      // "=".
      QByteArray encoded =
          QUrl::fromPercentEncoding(fragment.mid(at + marker.size()).toUtf8()).toLatin1();
      while (encoded.size() % 4 != 0) encoded.append('=');
      encoded.replace('-', '+').replace('_', '/');
      // Strict decoding makes a damaged text fail as a whole instead of skipping the bad
      // characters.
      const auto decoded =
          QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
      const QJsonDocument json = decoded ? QJsonDocument::fromJson(*decoded) : QJsonDocument();
      if (json.isObject() && isValidTelegramAuthData(json.object().toVariantMap())) {
        return json.object().toVariantMap();
      }
      qDebug().noquote() << "Telegram login: the result in the address could not be read";
    }
    const auto removeFirst = [&fragment](QLatin1String what) {
      if (const qsizetype i = fragment.indexOf(what); i >= 0) fragment.remove(i, what.size());
    };
    // The longer prefix goes first: "tgAuthResult?id=1&hash=x" becomes "id=1&hash=x" in one step.
    removeFirst(QLatin1String("tgAuthResult?"));
    removeFirst(QLatin1String(kResultKey));
    removeFirst(QLatin1String("?"));
    if (!fragment.isEmpty()) {
      if (auto data = fromQueryString(fragment)) return data;
    }
  }
  if (url.hasQuery()) return fromQueryString(url.query(QUrl::FullyEncoded));
  return std::nullopt;
}

TelegramLogin::TelegramLogin(TelegramLoginSettings settings, BrowserOpener opener)
    : m_settings(std::move(settings)), m_opener(std::move(opener)) {}

TelegramLogin::~TelegramLogin() {
  cancel();
}

void TelegramLogin::cancel() {
  if (m_redirect) m_redirect->cancel();
}

QCoro::Task<std::optional<QVariantMap>> TelegramLogin::signIn(QString returnPageText) {
  if (!m_settings.isSet()) {
    throw Error(errc::kOperationNotAllowed, QStringLiteral("messenger sign-in is not set up"));
  }
  LoopbackRedirect redirect;
  const ActiveRedirect active(m_redirect, redirect);
  // The relay page must sit at "/", the path that the return address names.
  redirect.servePage(QStringLiteral("/"), browserPage({}, QLatin1String(kRelayScript)));
  std::optional<QVariantMap> found;
  // Writes to a local of the coroutine, which stays alive while the listener can call this. After
  // an accepted request the test is not called again, so the result stays put.
  const auto carries = [&found](const QUrl& check) {
    // Full decoding undoes the script's encodeURIComponent once, giving back the page's address
    // with its own escapes intact.
    const QUrl page(QUrlQuery(check).queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded));
    found = extractTelegramAuthData(page);
    return found.has_value();
  };
  redirect.expect(QStringLiteral("/auth-check"), carries, browserPage(returnPageText),
                  browserPage({}));
  if (!m_opener || !m_opener(telegramLoginUrl(m_settings, redirect.origin()))) {
    throw Error(errc::kUnavailable, QStringLiteral("no browser took the login page"));
  }
  try {
    auto waiting = redirect.wait(m_timeout);
    // The returned address is not needed, as the test has already stored the data.
    co_await std::move(waiting);
  } catch (const Error& error) {
    // This wait() reports its time-out as "cancelled" too, so both a cancel and a browser that
    // never returns give an empty result rather than an error.
    if (error.code() == QLatin1String(errc::kCancelled)) co_return std::nullopt;
    throw;
  }
  co_return found;
}

}  // namespace mrv::platform::auth
