#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QRegularExpression;
#include <optional>

#include "app/models/message.h"
#include "engine/clock.h"
#include "engine/completer.h"
#include "platform/http/limited_fetch.h"

class QNetworkAccessManager;

namespace mrv {

namespace platform {
class Preferences;
namespace store {
class DocumentStore;
}
}  // namespace platform

// What a link in a message looks like as a card: a page's title, description, picture and site,
// or the app's own activity or venue that the link names.
struct ChatLinkPreview {
  QString url;
  QString title;
  QString description;
  QString imageUrl;
  QString siteName;
  QString faviconUrl;
  std::optional<QString> activityId;
  std::optional<QString> hostUid;
  std::optional<QString> presenceId;

  // Something to show: a title, a description, a picture, or an own activity or venue.
  bool hasVisual() const;
  // What a message carries of it (the icon and the venue stay behind).
  models::MessageLinkPreview toMessage() const;
  static ChatLinkPreview fromMessage(const models::MessageLinkPreview& stored);

  friend bool operator==(const ChatLinkPreview&, const ChatLinkPreview&) = default;
};

// Turns the links that members write into previews, for the message rows and the composer. A
// foreign page is fetched by the app itself, over https, for a signed-in member only, within
// limits (web links only, hosts on the public internet only, a time limit, a byte cap, few
// redirects and only on the web, no cookies), and read for its title, description, picture and
// site; the picture is fetched the same way before a card shows it. The app's own links are read
// from the store. Answers, misses included, are kept for the run (the 300 latest links); a link
// asked for while it is being resolved shares that one resolution.
class ChatLinkPreviewService : public std::enable_shared_from_this<ChatLinkPreviewService> {
 public:
  static constexpr qsizetype kCacheSize = 300;
  static constexpr qsizetype kScanLength = 4096;
  static constexpr platform::http::FetchLimits kPageLimits{
      .maxBytes = 512 * 1024, .maxRedirects = 3, .timeLimit = Millis(6'000)};
  static constexpr platform::http::FetchLimits kPictureLimits{
      .maxBytes = 5 * 1024 * 1024, .maxRedirects = 3, .timeLimit = Millis(10'000)};
  // A picture larger than this many pixels is not decoded for a card.
  static constexpr qint64 kPictureMaxPixels = 40'000'000;
  static constexpr Millis kOwnReadLimit{3'000};
  static constexpr auto kPreferenceKey = "chatLinkPreviewsEnabled";

  struct Dependencies {
    std::shared_ptr<platform::store::DocumentStore> store;
    std::shared_ptr<platform::Preferences> preferences;
    std::shared_ptr<QNetworkAccessManager> network;
    // Where checked pictures are kept for the cards.
    QString pictureFolder;
    // Whether a member is signed in: pages are fetched for a member only.
    std::function<bool()> signedIn;
    // Tests serve their web on this machine.
    bool reachLoopback = false;

    static Dependencies fromApp();
  };

  explicit ChatLinkPreviewService(Dependencies dependencies);
  ~ChatLinkPreviewService();

  // The process's one service, made at first use.
  static ChatLinkPreviewService& instance();

  // Web links as they stand in a text, before their trailing punctuation is left out.
  static const QRegularExpression& linkPattern();
  // A link without the punctuation that closes a sentence or a bracket after it, in several
  // scripts ("." "," ")" "」" "』" "】" "）" ...).
  static QString trimTrailingPunctuation(QString text);
  // The first web link of a text (of its first 4096 characters), trailing punctuation left out.
  static QStringList extractPreviewableUrls(const QString& text);
  // An http or https link on one of the app's own hosts.
  static bool isOwnAppShareUrl(const QString& text);
  // The text without the app's own links, its white space tidied (spaces before a line break
  // dropped, at most one empty line, one space between words, trimmed). With `only`, only the own
  // links that are that link go.
  static QString stripOwnAppShareUrlsForDisplay(const QString& text, const QString& only = {});
  // Spaces before a line break dropped, at most one empty line, one space between words, trimmed.
  static QString tidyWhiteSpace(QString text);
  // The link that is fetched for a preview: http goes as https; anything else is unchanged.
  static QString fetchUrl(const QString& url);
  // A stored preview from another member is shown only when its links would be fetched here.
  static bool storedPreviewIsSafe(const models::MessageLinkPreview& stored);
  // Reads a page's card from its HTML head (Open Graph, then the plain title and description);
  // the picture is kept only when it is a web link.
  static ChatLinkPreview parsePage(const QByteArray& html, const QUrl& pageUrl);

  // The preview of a link, or nothing when it has none.
  QCoro::Task<std::optional<ChatLinkPreview>> previewForUrl(QString url);
  // The preview of a link already resolved; never starts a resolution.
  std::optional<ChatLinkPreview> cachedPreviewForUrl(const QString& url) const;

  // A card's picture as a local file, fetched within the picture limits and checked to be a
  // picture of a sane size; fails otherwise.
  QCoro::Task<QString> pictureFile(QString url);

  // The member's switch for previews in the composer (on when never set), read once.
  QCoro::Task<bool> previewsEnabled();
  QCoro::Task<> setPreviewsEnabled(bool enabled);

 private:
  std::shared_ptr<void> holdWhileWorking();
  using Result = std::optional<ChatLinkPreview>;
  QCoro::Task<Result> resolve(QString url);
  QCoro::Task<Result> resolveOwn(QUrl url);
  QCoro::Task<Result> resolveWeb(QUrl url);
  void remember(const QString& url, const Result& result);

  Dependencies m_deps;
  QHash<QString, Result> m_cache;
  QList<QString> m_order;
  QHash<QString, std::shared_ptr<Completer<Result>>> m_inFlight;
  QHash<QString, QString> m_pictures;
  std::optional<bool> m_enabled;
};

}  // namespace mrv
