/*
 * Turns a link in a chat text into a small card and fetches the card's picture.
 * extractPreviewableUrls picks the link; previewForUrl answers from the cache, joins a lookup
 * already under way or starts resolve, which sends the link to the store reads of resolveOwn or
 * the web fetch of resolveWeb. A miss is an empty result and is remembered like a card, while a
 * thrown error is not. Pictures take a separate path, pictureFile, which ends in a file on disk.
 * The lookups do not consult the on/off switch, so asking previewsEnabled is the caller's part.
 */
#include "app/services/chat_link_preview_service.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QtDebug>

#include "app/models/activity.h"
#include "app/models/venue.h"
#include "app/services/share_link_navigator.h"
#include "app/services/venue_cache.h"
#include "app/services/web_deeplink_service.h"
#include "app/utils/share_link_config.h"
#include "app/utils/web_share_url.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/off_thread.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/auth/auth.h"
#include "platform/files/file_storage.h"
#include "platform/files/storage_network_access.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"
#include "platform/store/query_shape.h"

namespace mrv {

using platform::http::fetchLimited;
using platform::http::isFetchableWebUrl;
using platform::store::DocumentSnapshot;

namespace {

constexpr auto kSiteName = "Marovine";
// Both limits count QString's UTF-16 units and cut text taken from foreign pages, which can be of
// any length. The site name shares the title's limit.
constexpr qsizetype kMaxTitle = 300;
constexpr qsizetype kMaxDescription = 600;

// Replaces character references in one pass, so text that a replacement produces is not decoded
// again: "&amp;lt;" becomes "&lt;", not "<". White space is collapsed at the end, which also turns
// line breaks inside a title into single spaces.
QString decodeEntities(const QString& text) {
  static const QRegularExpression entity(QStringLiteral("&(#x[0-9a-fA-F]+|#[0-9]+|[a-zA-Z]+);"));
  static const QHash<QString, QString> named{
      {QStringLiteral("amp"), QStringLiteral("&")},  {QStringLiteral("lt"), QStringLiteral("<")},
      {QStringLiteral("gt"), QStringLiteral(">")},   {QStringLiteral("quot"), QStringLiteral("\"")},
      {QStringLiteral("apos"), QStringLiteral("'")}, {QStringLiteral("nbsp"), QStringLiteral(" ")}};
  QString out;
  qsizetype at = 0;
  auto matches = entity.globalMatch(text);
  while (matches.hasNext()) {
    const auto m = matches.next();
    out += text.mid(at, m.capturedStart() - at);
    const QString name = m.captured(1);
    // Starts as the reference itself, so an unknown name such as "&copy;" or a number out of range
    // stays as it was written.
    QString replacement = m.captured(0);
    if (name.startsWith(QLatin1Char('#'))) {
      bool ok = false;
      // "&#x41;" captures "#x41" and reads "41" in base 16; "&#65;" reads "65" in base 10. Both
      // give 65, the letter A. A number too large for uint clears ok.
      const uint code = name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive)
                            ? name.mid(2).toUInt(&ok, 16)
                            : name.mid(1).toUInt(&ok, 10);
      // 0x10FFFF is the last Unicode code point; zero would put a null character into the text.
      if (ok && code > 0 && code <= 0x10FFFF) {
        const char32_t c = code;
        replacement = QString::fromUcs4(&c, 1);
      }
    } else if (named.contains(name.toLower())) {
      replacement = named.value(name.toLower());
    }
    out += replacement;
    at = m.capturedEnd();
  }
  out += text.mid(at);
  return out.simplified();
}

// Previews built from the app's own cards carry a picture made for other apps; it says nothing
// inside this one.
ChatLinkPreview withoutShareCardPicture(ChatLinkPreview preview) {
  // The path is compared in lower case; the second test also finds the exact spelling elsewhere in
  // the address, such as in its query. Only the picture is dropped; title and description stay.
  const QString image = preview.imageUrl.trimmed();
  if (image.isEmpty()) return preview;
  if (QUrl(image).path().toLower().contains(QLatin1String("shareogcard")) ||
      image.contains(QLatin1String("shareOgCard"))) {
    preview.imageUrl.clear();
    if (preview.siteName.isEmpty()) preview.siteName = QString::fromLatin1(kSiteName);
  }
  return preview;
}

// The common shape of the cards for the app's own links. The activity, host and presence ids stay
// unset, for the caller to add where they apply.
ChatLinkPreview ownCard(const QUrl& url, QString title, QString description, QString image = {}) {
  return ChatLinkPreview{.url = url.toString(),
                         .title = std::move(title),
                         .description = std::move(description),
                         .imageUrl = std::move(image),
                         .siteName = QString::fromLatin1(kSiteName)};
}

// The order of the keys is the order of preference. A value that is missing, empty or not https is
// passed over, so a later key can still supply the picture.
QString firstHttps(const platform::store::MapValue& data, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const QString value = data.value(QString::fromLatin1(key)).toString().trimmed();
    if (value.startsWith(QLatin1String("https://"))) return value;
  }
  return {};
}

// The member document of a public id, or nothing when no member has it. The query gives up by
// its own (longer) limit; the caller bounds the whole lookup.
QCoro::Task<std::optional<platform::store::DocumentSnapshot>> publicMember(
    QString publicId, std::shared_ptr<platform::store::DocumentStore> store) {
  // The parameters are taken by value because the coroutine uses the store again after this wait.
  auto looking = uidForPublicId(publicId, store);
  const std::optional<QString> uid = co_await std::move(looking);
  if (!uid) co_return std::nullopt;
  auto reading = store->collection(QStringLiteral("users")).doc(*uid).get();
  co_return co_await std::move(reading);
}

}  // namespace

// ---- the record ----

bool ChatLinkPreview::hasVisual() const {
  // Whether there is anything to show: a text, a picture, or an id the card can open. The address
  // and the site name alone do not count, so resolveWeb turns such a page into a miss.
  return !title.trimmed().isEmpty() || !description.trimmed().isEmpty() ||
         !imageUrl.trimmed().isEmpty() || !activityId.value_or(QString()).isEmpty() ||
         !presenceId.value_or(QString()).isEmpty();
}

// presenceId is not carried over, so a card read back through fromMessage has none, even if it was
// built for a venue.
models::MessageLinkPreview ChatLinkPreview::toMessage() const {
  return models::MessageLinkPreview{.url = url,
                                    .title = title,
                                    .description = description,
                                    .imageUrl = imageUrl,
                                    .siteName = siteName,
                                    .activityId = activityId,
                                    .hostUid = hostUid};
}

ChatLinkPreview ChatLinkPreview::fromMessage(const models::MessageLinkPreview& stored) {
  return ChatLinkPreview{.url = stored.url,
                         .title = stored.title,
                         .description = stored.description,
                         .imageUrl = stored.imageUrl,
                         .siteName = stored.siteName,
                         .activityId = stored.activityId,
                         .hostUid = stored.hostUid};
}

// ---- the service ----

ChatLinkPreviewService::Dependencies ChatLinkPreviewService::Dependencies::fromApp() {
  // Each of these may be absent. Without a store, own links still get a general card; without
  // preferences, previews count as on; without an auth service, nobody counts as signed in and
  // foreign pages are not fetched.
  const auto files = PluginRegistry::instance().tryGet<platform::files::FileStorage>();
  const auto auth = PluginRegistry::instance().tryGet<platform::auth::Auth>();
  return {.store = PluginRegistry::instance().tryGet<platform::store::DocumentStore>(),
          .preferences = PluginRegistry::instance().tryGet<platform::Preferences>(),
          // The app's own manager: pictures of the backend's files load like any other.
          .network = std::make_shared<platform::files::StorageNetworkAccessManager>(
              files ? files->downloadServer() : nullptr),
          .pictureFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                           QStringLiteral("/link_preview_pictures"),
          .signedIn = [auth] { return auth && auth->currentUser().has_value(); }};
}

ChatLinkPreviewService::ChatLinkPreviewService(Dependencies dependencies)
    : m_deps(std::move(dependencies)) {}

ChatLinkPreviewService::~ChatLinkPreviewService() = default;

// Made on first use and owned by the registry. It has to be held by a shared_ptr, since
// holdWhileWorking calls shared_from_this.
ChatLinkPreviewService& ChatLinkPreviewService::instance() {
  ServiceRegistry& registry = ServiceRegistry::instance();
  if (auto* service = registry.tryFind<ChatLinkPreviewService>()) return *service;
  return registry.put(std::make_shared<ChatLinkPreviewService>(Dependencies::fromApp()));
}

// Shared by extracting and stripping, so both see the same links. A match can still end in
// sentence punctuation; callers pass it through trimTrailingPunctuation.
const QRegularExpression& ChatLinkPreviewService::linkPattern() {
  // A closing bracket of the CJK scripts never belongs to a link: "「https://x.example/a」です"
  // names https://x.example/a.
  static const QRegularExpression pattern(
      QStringLiteral(R"(https?://[^\s<>\[\]{}|\\^`"」』】）]+)"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

QString ChatLinkPreviewService::trimTrailingPunctuation(QString text) {
  static const QString marks = QStringLiteral(".,);:!?'\"»」』】）");
  while (!text.isEmpty() && marks.contains(text.back())) text.chop(1);
  return text;
}

// Judges by the host alone, after dropping surrounding white space and closing punctuation. The
// path does not matter, so an own link of an unknown kind counts too.
bool ChatLinkPreviewService::isOwnAppShareUrl(const QString& text) {
  return isOwnShareHost(QUrl(trimTrailingPunctuation(text.trimmed()), QUrl::StrictMode));
}

// Takes the app's own links out of a message, for showing the text beside a card. With `only` set,
// just the links equal to it go; other own links and foreign ones stay in place.
QString ChatLinkPreviewService::stripOwnAppShareUrlsForDisplay(const QString& text,
                                                               const QString& only) {
  if (text.isEmpty()) return text;
  QString out;
  qsizetype at = 0;
  auto matches = linkPattern().globalMatch(text);
  while (matches.hasNext()) {
    const QRegularExpressionMatch m = matches.next();
    // The punctuation after a link stays in the text.
    const QString link = trimTrailingPunctuation(m.captured(0));
    if (!isOwnAppShareUrl(link)) continue;
    if (!only.isEmpty() && QUrl(link) != QUrl(only)) continue;
    out += text.mid(at, m.capturedStart() - at);
    at = m.capturedStart() + link.size();
  }
  out += text.mid(at);
  return tidyWhiteSpace(std::move(out));
}

// Closes the gaps that removed links leave. Blanks before breaks go first: "a \n \n \nb" has no
// run of three breaks until they are gone, then becomes "a\n\nb".
QString ChatLinkPreviewService::tidyWhiteSpace(QString text) {
  static const QRegularExpression spacesBeforeBreak(QStringLiteral("[ \t]+\n"));
  static const QRegularExpression manyBreaks(QStringLiteral("\n{3,}"));
  static const QRegularExpression manySpaces(QStringLiteral("[ \t]{2,}"));
  text.replace(spacesBeforeBreak, QStringLiteral("\n"));
  text.replace(manyBreaks, QStringLiteral("\n\n"));
  text.replace(manySpaces, QStringLiteral(" "));
  return text.trimmed();
}

QString ChatLinkPreviewService::fetchUrl(const QString& url) {
  QUrl parsed(url, QUrl::StrictMode);
  // compare() gives 0 for equal texts, so a non-zero result means the scheme is not http.
  if (!parsed.isValid() || parsed.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive))
    return url;
  parsed.setScheme(QStringLiteral("https"));
  // The port named for http is not the one of https.
  if (parsed.port() == 80) parsed.setPort(-1);
  return parsed.toString();
}

// Gives at most one link, the first that may be fetched, though it returns a list. Links that fail
// the test are skipped, and only the first kScanLength characters are searched.
QStringList ChatLinkPreviewService::extractPreviewableUrls(const QString& text) {
  auto matches = linkPattern().globalMatch(text.left(kScanLength));
  while (matches.hasNext()) {
    const QString link = trimTrailingPunctuation(matches.next().captured(0));
    if (isFetchableWebUrl(QUrl(link, QUrl::StrictMode))) return {link};
  }
  return {};
}

// For a card that arrives inside a message: its link and its picture must both pass the same test
// as a link to be fetched. Having no picture is fine; having no link is not.
bool ChatLinkPreviewService::storedPreviewIsSafe(const models::MessageLinkPreview& stored) {
  const QString image = stored.imageUrl.trimmed();
  return isFetchableWebUrl(QUrl(stored.url.trimmed(), QUrl::StrictMode)) &&
         (image.isEmpty() || isFetchableWebUrl(QUrl(image, QUrl::StrictMode)));
}

// Reads a card out of a page with patterns, without building a document tree. The tags are
// gathered into a table first and the fields chosen afterwards, so the order of tags in the page
// does not decide between og: and twitter: values. `pageUrl` is the base for a relative picture
// address.
ChatLinkPreview ChatLinkPreviewService::parsePage(const QByteArray& html, const QUrl& pageUrl) {
  QString page = QString::fromUtf8(html);
  // What a card needs stands in the head; the body is not read.
  const qsizetype headEnd = page.indexOf(QLatin1String("</head"), 0, Qt::CaseInsensitive);
  // With no closing head tag in the text, the whole of it is searched.
  if (headEnd >= 0) page.truncate(headEnd);
  static const QRegularExpression metaTag(QStringLiteral(R"(<meta\b[^>]*>)"),
                                          QRegularExpression::CaseInsensitiveOption);
  // The value is captured by one of three groups: double-quoted, single-quoted or bare.
  static const QRegularExpression attribute(
      QStringLiteral(R"re(([a-zA-Z_:.-]+)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"));
  static const QRegularExpression titleTag(QStringLiteral(R"(<title[^>]*>([^<]*)<)"),
                                           QRegularExpression::CaseInsensitiveOption);
  QHash<QString, QString> meta;
  auto tags = metaTag.globalMatch(page);
  while (tags.hasNext()) {
    const QString tag = tags.next().captured(0);
    QString key;
    QString content;
    auto attributes = attribute.globalMatch(tag);
    while (attributes.hasNext()) {
      const auto a = attributes.next();
      const QString name = a.captured(1).toLower();
      // Only one of the groups can match and the others are empty, so joining them gives the value
      // whichever quoting was used.
      const QString value = a.captured(2) + a.captured(3) + a.captured(4);
      if (name == QLatin1String("property") || name == QLatin1String("name"))
        key = value.trimmed().toLower();
      else if (name == QLatin1String("content"))
        content = value;
    }
    // The first tag of a name wins; later ones, such as further og:image entries, are ignored.
    if (!key.isEmpty() && !meta.contains(key)) meta.insert(key, decodeEntities(content));
  }
  // Returns the first value that is not empty, so a tag with empty content falls through to the
  // next name.
  const auto first = [&meta](std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
      const QString value = meta.value(QString::fromLatin1(key));
      if (!value.isEmpty()) return value;
    }
    return QString();
  };
  QString title = first({"og:title", "twitter:title"});
  // The title element is the last resort. Its text has not been decoded yet, unlike the values in
  // the table.
  if (title.isEmpty()) title = decodeEntities(titleTag.match(page).captured(1));
  ChatLinkPreview preview{
      .url = pageUrl.toString(),
      .title = title.left(kMaxTitle),
      .description =
          first({"og:description", "twitter:description", "description"}).left(kMaxDescription),
      .siteName = first({"og:site_name"}).left(kMaxTitle)};
  const QString image = first({"og:image:secure_url", "og:image", "twitter:image"});
  if (!image.isEmpty()) {
    const QUrl resolved = pageUrl.resolved(QUrl(image, QUrl::TolerantMode));
    if (isFetchableWebUrl(resolved)) preview.imageUrl = resolved.toString();
  }
  return preview;
}

std::shared_ptr<void> ChatLinkPreviewService::holdWhileWorking() {
  // The service outlives the work it started: it may be let go (the app quitting, the tests'
  // next service) while a page is on its way. The last hold ends from the event loop, never
  // inside a reply's own signal, as the service's network and its replies end with it.
  return std::shared_ptr<void>(nullptr, [self = shared_from_this()](void*) mutable {
    if (QCoreApplication* app = QCoreApplication::instance())
      QTimer::singleShot(0, app, [self = std::move(self)] {});
  });
}

// Answers at once and starts nothing. An empty result means either a remembered miss or a link not
// looked up yet; the two cannot be told apart here.
std::optional<ChatLinkPreview> ChatLinkPreviewService::cachedPreviewForUrl(
    const QString& url) const {
  return m_cache.value(url, std::nullopt);
}

// Callers asking for the same link at the same time share one lookup: the first runs resolve, the
// others wait on its completer. The key is the text exactly as given, so two spellings of one
// address are looked up separately.
QCoro::Task<std::optional<ChatLinkPreview>> ChatLinkPreviewService::previewForUrl(QString url) {
  const auto keep = holdWhileWorking();
  if (m_cache.contains(url)) co_return m_cache.value(url);
  if (const auto pending = m_inFlight.value(url)) co_return co_await *pending;
  auto pending = std::make_shared<Completer<Result>>();
  m_inFlight.insert(url, pending);
  // A failure reaches every waiting caller and leaves the link unseen, to be tried again.
  try {
    auto resolving = resolve(url);
    const Result result = co_await std::move(resolving);
    // Removed before completing, so a caller resumed by it finds the result in the cache, where
    // resolve has already put it, and not a finished lookup.
    m_inFlight.remove(url);
    pending->complete(result);
    co_return result;
  } catch (...) {
    m_inFlight.remove(url);
    // The waiting callers get the error through the completer; the rethrow gives it to the caller
    // that started the lookup.
    pending->fail(std::current_exception());
    throw;
  }
}

// m_order lists each cached link once, in the order they were first stored. A link already present
// only has its result replaced, so it keeps its place in the queue.
void ChatLinkPreviewService::remember(const QString& url, const Result& result) {
  if (!m_cache.contains(url)) {
    // The oldest entry goes, however recently it was read.
    while (m_order.size() >= kCacheSize) m_cache.remove(m_order.takeFirst());
    m_order.append(url);
  }
  m_cache.insert(url, result);
}

// Chooses the source of a card. Own links are handled before the sign-in check, so they get a card
// even when nobody is signed in.
QCoro::Task<ChatLinkPreviewService::Result> ChatLinkPreviewService::resolve(QString url) {
  const QUrl parsed(url.trimmed(), QUrl::StrictMode);
  Result result;
  if (!isFetchableWebUrl(parsed)) {
    result = std::nullopt;
  } else if (isOwnShareHost(parsed)) {
    auto resolving = resolveOwn(parsed);
    result = co_await std::move(resolving);
  } else if (!m_deps.signedIn || !m_deps.signedIn()) {
    // Nobody to fetch for: a miss, kept like any other.
    result = std::nullopt;
  } else {
    auto resolving = resolveWeb(parsed);
    result = co_await std::move(resolving);
  }
  // Reached only when nothing was thrown; an error from resolveOwn passes over it, which leaves
  // the link open to another try.
  remember(url, result);
  co_return result;
}

// A foreign page, fetched over https within the limits; anything that is not a page (a picture, a
// file), answers that are not 200 and failures are misses. An http-only site gives none.
QCoro::Task<ChatLinkPreviewService::Result> ChatLinkPreviewService::resolveWeb(QUrl url) {
  if (!m_deps.network) co_return std::nullopt;
  try {
    // A copy, so the loopback setting does not alter the shared limits.
    platform::http::FetchLimits limits = kPageLimits;
    limits.allowLoopback = m_deps.reachLoopback;
    auto fetching =
        fetchLimited(*m_deps.network, QUrl(fetchUrl(url.toString()), QUrl::StrictMode), limits);
    const platform::http::LimitedReply reply = co_await std::move(fetching);
    // A truncated page is accepted, unlike a truncated picture, since the head may well have
    // arrived whole.
    if (reply.status != 200 ||
        (reply.contentType != "text/html" && reply.contentType != "application/xhtml+xml")) {
      // The query and the user part are left out of the log, as they can hold private values.
      qDebug().noquote() << "ChatLinkPreviewService: no page at"
                         << url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString()
                         << reply.status << reply.contentType;
      co_return std::nullopt;
    }
    // Relative pictures resolve against the address the reply reports, but the card then gets the
    // link that was asked for. The share-card picture goes before the hasVisual test, so a page
    // with nothing else is a miss.
    ChatLinkPreview preview = withoutShareCardPicture(parsePage(reply.body, reply.url));
    preview.url = url.toString();
    if (!preview.hasVisual()) co_return std::nullopt;
    co_return preview;
  } catch (const Error& e) {
    qDebug().noquote() << QStringLiteral("ChatLinkPreviewService: ") + e.message();
  }
  co_return std::nullopt;
}

// The app's own links are read from the store, never fetched.
QCoro::Task<ChatLinkPreviewService::Result> ChatLinkPreviewService::resolveOwn(QUrl url) {
  // Tries each kind of own link in turn: the download page, a profile, a venue, an activity. A
  // venue or activity that cannot be read falls through to the general card at the end.
  const QStringList segments = webSharePathSegments(url);
  if (!segments.isEmpty() &&
      segments.first().compare(QLatin1String("get-app"), Qt::CaseInsensitive) == 0) {
    co_return ownCard(
        url, QStringLiteral("Get Marovine"),
        QStringLiteral("Download on App Store or Google Play."),
        QStringLiteral("https://%1/get-app/og.jpg?v=getapp4").arg(shareLinkConfig().webHost));
  }
  const auto store = m_deps.store;
  const WebSharePathIds ids = parseWebSharePathIds(url);
  // A profile's public id is encoded twice in its link; one that does not decode the second time
  // is no id at all, and the link gets no card rather than one named after the raw text.
  std::optional<QString> publicIdOfLink;
  if (ids.uid) {
    publicIdOfLink = percentDecodeComponent(*ids.uid);
    if (!publicIdOfLink) {
      // Thrown outside the try blocks below, so it reaches the callers of previewForUrl and is not
      // remembered.
      throw Error(errc::kInvalidArgument,
                  QStringLiteral("ChatLinkPreviewService: a profile link's id does not decode"));
    }
  }
  if (publicIdOfLink && !publicIdOfLink->trimmed().isEmpty() && store) {
    const QString publicId = publicIdOfLink->trimmed();
    // The public id stands in as the title until a username is found, so an unknown member, a
    // timeout or a store error still gives a profile card.
    QString title = publicId;
    QString image;
    try {
      // The whole lookup, query and read, within the one limit: a card in the room never waits
      // on the slower limits that opening a link from outside allows.
      auto reading = withTimeout(publicMember(publicId, store), kOwnReadLimit);
      const std::optional<DocumentSnapshot> member = co_await std::move(reading);
      if (member) {
        const QString name = member->data().value(QStringLiteral("username")).toString().trimmed();
        if (!name.isEmpty()) title = name;
        image = firstHttps(member->data(), {"avatar_url", "photo_url", "avatarUrl", "photoUrl"});
      }
    } catch (const Error& e) {
      qDebug().noquote() << "ChatLinkPreviewService._tryMarovineProfile: " + e.message();
    }
    co_return ownCard(url, title, QStringLiteral("View profile and connect on Marovine"), image);
  }
  const ShareLinkTarget target = classifyShareLink(url);
  // The id comes from the link, so it is checked before it is used as a document name.
  if (target.kind == ShareLinkTarget::Kind::Presence && store &&
      platform::store::isValidDocumentId(target.id)) {
    try {
      auto reading =
          withTimeout(store->collection(QString::fromLatin1(models::Venue::kCollectionPath))
                          .doc(target.id)
                          .get(),
                      kOwnReadLimit);
      const DocumentSnapshot doc = co_await std::move(reading);
      if (doc.exists()) {
        const models::Venue venue = VenueCache::putFromMap(doc.id(), doc.data());
        // Falls back from display name to legal name to the id, so the title is not left empty.
        QString title = venue.displayName.trimmed();
        if (title.isEmpty()) title = venue.legalEntityName.trimmed();
        if (title.isEmpty()) title = target.id;
        QString description;
        // Only the first line with text is used: with an empty address and a headquarters of
        // "Oslo", the description is "Oslo".
        for (const QString& line : {venue.address, venue.headquarters, venue.country}) {
          if (!line.trimmed().isEmpty()) {
            description = line.trimmed();
            break;
          }
        }
        ChatLinkPreview card = ownCard(
            url, title, description,
            venue.galleryUrls.isEmpty() ? venue.displayLogoUrl() : venue.galleryUrls.first());
        card.presenceId = target.id;
        co_return card;
      }
    } catch (const Error& e) {
      qDebug().noquote() << "ChatLinkPreviewService._tryMarovinePresence: " + e.message();
    }
  }
  if (target.kind == ShareLinkTarget::Kind::Activity && store) {
    std::optional<models::Activity> activity;
    try {
      // Every read the lookup makes (public copy, activity, link name) within the one limit.
      auto reading = withTimeout(fetchActivityByIdForWeb(target.id, store), kOwnReadLimit);
      activity = co_await std::move(reading);
    } catch (const Error& e) {
      qDebug().noquote() << "ChatLinkPreviewService._tryMarovineActivity: " + e.message();
    }
    // The card refers to the activity by its id, so a result without one is treated as not found.
    if (activity && activity->id) {
      QStringList when;
      for (const auto& part :
           {activity->displayStartedAtStart(), activity->displayStartedAtEnd()}) {
        // Collecting the parts before joining avoids a stray space when only the start or only the
        // end is known.
        if (part && !part->isEmpty()) when.append(*part);
      }
      ChatLinkPreview card = ownCard(url, activity->name, when.join(QLatin1Char(' ')),
                                     activity->advancedCoverUrl.value_or(QString()));
      card.activityId = *activity->id;
      card.hostUid = activity->uid;
      co_return card;
    }
  }
  // Also the answer when there is no store or the link is of no known kind, so an own link that
  // decodes has a card in any case.
  co_return ownCard(url, QStringLiteral("Marovine"), QStringLiteral("Open on Marovine"));
}

// ---- pictures ----

QCoro::Task<QString> ChatLinkPreviewService::pictureFile(QString url) {
  // Gives the path of a local copy of the picture. Unlike a preview, a failure is thrown and not
  // remembered, so the next call tries again; a success is kept under the link as given.
  const auto keep = holdWhileWorking();
  if (const QString known = m_pictures.value(url); !known.isEmpty()) co_return known;
  const QUrl parsed(fetchUrl(url.trimmed()), QUrl::StrictMode);
  if (!isFetchableWebUrl(parsed)) {
    throw Error(errc::kInvalidArgument, QStringLiteral("a card's picture must be a web link"));
  }
  if (!m_deps.network) throw Error(errc::kUnavailable, QStringLiteral("no network"));
  platform::http::FetchLimits limits = kPictureLimits;
  limits.allowLoopback = m_deps.reachLoopback;
  auto fetching = fetchLimited(*m_deps.network, parsed, limits);
  const platform::http::LimitedReply reply = co_await std::move(fetching);
  // SVG is turned away although its type begins with "image/". A truncated reply is refused
  // because part of a picture is no use.
  if (reply.status != 200 || !reply.contentType.startsWith("image/") ||
      reply.contentType == "image/svg+xml" || reply.truncated) {
    throw Error(errc::kInvalidArgument, QStringLiteral("the card's link gives no picture"));
  }
  const QString folder = m_deps.pictureFolder;
  // The hash gives a fixed-length name of 40 hex digits, free of characters a file name cannot
  // hold, and the same link leads to the same file.
  const QString name =
      QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex());
  // The header tells the size without decoding the picture; the file is written off the
  // interface thread.
  auto checking = runOffThread([body = reply.body, folder, name]() -> QString {
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The cast makes the product 64-bit: 50000 by 50000 is 2,500,000,000, more than a 32-bit int
    // holds. A picture whose header gives no size is refused, as its pixels cannot be counted.
    if (!reader.canRead() || !size.isValid() ||
        static_cast<qint64>(size.width()) * size.height() > kPictureMaxPixels) {
      return {};
    }
    if (!QDir().mkpath(folder)) return {};
    QFile file(folder + QLatin1Char('/') + name);
    // A short write, as on a full disk, counts as a failure. The empty path then becomes an error
    // after the wait, and the file is not entered in m_pictures.
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size()) return {};
    return file.fileName();
  });
  const QString path = co_await std::move(checking);
  if (path.isEmpty()) {
    throw Error(errc::kInvalidArgument, QStringLiteral("the card's picture cannot be shown"));
  }
  m_pictures.insert(url, path);
  co_return path;
}

// ---- the switch ----

QCoro::Task<bool> ChatLinkPreviewService::previewsEnabled() {
  // The stored choice is read once and then answered from memory. With no stored value or no
  // preferences store, previews are on.
  if (!m_enabled) {
    m_enabled =
        m_deps.preferences
            ? m_deps.preferences->getBool(QString::fromLatin1(kPreferenceKey)).value_or(true)
            : true;
  }
  co_return *m_enabled;
}

QCoro::Task<> ChatLinkPreviewService::setPreviewsEnabled(bool enabled) {
  // Set in memory first, so previewsEnabled follows the new choice even where there is no
  // preferences store to keep it.
  m_enabled = enabled;
  if (m_deps.preferences) m_deps.preferences->setBool(QString::fromLatin1(kPreferenceKey), enabled);
  co_return;
}

}  // namespace mrv
