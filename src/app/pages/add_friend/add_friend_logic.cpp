/*
 * Shows the member's own QR card and turns a scanned card into a friendship or an opened profile.
 * A picture passes from scanFrom to handleScannedBarcode, which takes an ID and token out of the
 * codes, then to openUserById, which finds the member, and connectScannedUser, which connects the
 * two or opens the profile. These coroutines may outlive the screen, so they hold weak pointers to
 * m_alive and test them after a wait before touching members again.
 */
#include "app/pages/add_friend/add_friend_logic.h"

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include "app/components/profile_share_sheet/profile_share_sheet.h"
#include "app/i18n/translator.h"
#include "app/navigation/navigator.h"
#include "app/navigation/routes.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/share_link_navigator.h"
#include "app/utils/share_link_attribution.h"
#include "app/utils/web_share_url.h"
#include "engine/async.h"
#include "engine/plugin_registry.h"
#include "platform/images/image_codec.h"
#include "platform/images/image_picker.h"
#include "platform/qr/qr_codes.h"

namespace mrv {
namespace {

using platform::qr::ScannedCode;

// A member without a public ID gets the bare uid as card text, with no token: extractPublicId
// hands such text back whole and openUserById looks it up as a document ID. Otherwise the token
// joins whatever query the share link already has.
QString cardUrl(const models::Person& member, const QString& token) {
  if (member.publicId.isEmpty()) return member.uid;
  QUrl url = ShareLinkAttribution::profileShare(member.publicId);
  if (!token.isEmpty()) {
    QUrlQuery query(url);
    query.addQueryItem(QString::fromLatin1(AddFriendLogic::kTokenParameter), token);
    url.setQuery(query);
  }
  return url.toString(QUrl::FullyEncoded);
}

// A text that can name a document of its own: no path separator, not a path step.
bool canBeDocumentId(const QString& id) {
  return !id.isEmpty() && !id.contains(QLatin1Char('/')) && id != QLatin1String(".") &&
         id != QLatin1String("..");
}

}  // namespace

// The member service is looked up anew at each call, so these functions follow a service
// registered or removed later, while the QR reader, the picker and the camera flag are fixed here.
AddFriendLogic::Dependencies AddFriendLogic::Dependencies::fromApp() {
  auto& plugins = PluginRegistry::instance();
  const auto users = [] { return ServiceRegistry::instance().tryFind<UserService>(); };
  return {.member = [users]() -> std::optional<models::Person> {
            auto* service = users();
            return service ? service->current() : std::nullopt;
          },
          .signedInUid = [users]() -> std::optional<QString> {
            auto* service = users();
            return service ? service->uid() : std::nullopt;
          },
          .connect = [users](models::Person target, QString token) -> QCoro::Task<ConnectOutcome> {
            auto* service = users();
            if (!service)
              throw Error(QString::fromLatin1(errc::kUnavailable), "User not logged in");
            auto connecting = service->connectOrAsk(std::move(target), std::move(token));
            co_return co_await std::move(connecting);
          },
          .connectToken = [users]() -> QCoro::Task<QString> {
            auto* service = users();
            if (!service) co_return QString();
            auto reading = service->connectToken();
            co_return co_await std::move(reading);
          },
          .codes = plugins.tryGet<platform::qr::QrCodes>(),
          .picker = plugins.tryGet<platform::images::ImagePicker>(),
          .hasCamera = platform::images::DesktopImagePicker::hasCamera()};
}

AddFriendLogic::AddFriendLogic(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {}

// m_alive is the last member declared and so the first destroyed, right after this body; from then
// on the weak pointers held by running tasks have expired.
AddFriendLogic::~AddFriendLogic() {
  *m_alive = false;
}

void AddFriendLogic::onInit() {
  track(loadCard());
}

// m_closed keeps a scan that is still being handled from switching the scanner on again when it
// ends, since restartScanner tests it.
void AddFriendLogic::onClose() {
  m_closed = true;
  stopScanner();
}

QString AddFriendLogic::publicIdLine() const {
  const auto member = m_deps.member ? m_deps.member() : std::nullopt;
  return QStringLiteral("ID: ") + (member ? member->publicId : QString());
}

QString AddFriendLogic::cardTitle() const {
  const auto member = m_deps.member ? m_deps.member() : std::nullopt;
  const QString name = member ? member->username.trimmed() : QString();
  return name.isEmpty() ? QStringLiteral("Marovine ID") : member->username;
}

QString AddFriendLogic::coverPhoto() const {
  const auto member = m_deps.member ? m_deps.member() : std::nullopt;
  return member ? avatarSlotPhoto(*member) : QString();
}

// The card text is set only after the token read, so no card lacking the token is shown while the
// read is under way; if the read throws, m_cardData stays empty. Without a public ID the read is
// skipped, as cardUrl would not use the token.
QCoro::Task<> AddFriendLogic::loadCard() {
  const auto member = m_deps.member ? m_deps.member() : std::nullopt;
  if (!member) co_return;
  const std::weak_ptr<bool> alive = m_alive;
  QString token;
  if (!member->publicId.isEmpty() && m_deps.connectToken) {
    auto reading = m_deps.connectToken();
    token = co_await std::move(reading);
    if (alive.expired()) co_return;
  }
  m_cardData = cardUrl(*member, token);
  emit cardChanged();
}

void AddFriendLogic::stopScanner() {
  if (!m_scannerActive) return;
  m_scannerActive = false;
  emit scannerChanged();
}

void AddFriendLogic::restartScanner() {
  if (m_hasConnected || m_closed || m_scannerActive) return;
  m_scannerActive = true;
  emit scannerChanged();
}

void AddFriendLogic::scanPicture() {
  track(scanFrom(false));
}

void AddFriendLogic::scanWithCamera() {
  track(scanFrom(true));
}

// The scanner stays active while a picture is being chosen; if another scan is being handled by
// the time this one has its codes, handleScannedBarcode drops them.
QCoro::Task<> AddFriendLogic::scanFrom(bool camera) {
  if (!m_deps.picker || !m_deps.codes || !m_scannerActive || m_isHandlingScan) co_return;
  const std::weak_ptr<bool> alive = m_alive;
  auto picking =
      m_deps.picker->pickImage({.source = camera ? platform::images::ImageSource::Camera
                                                 : platform::images::ImageSource::Gallery});
  const auto picked = co_await std::move(picking);
  if (!picked || alive.expired()) co_return;
  const auto decoded = platform::images::decodeImage(picked->readBytes());
  if (!decoded.ok()) throw Error(QString::fromLatin1(errc::kInvalidArgument), decoded.error);
  auto scanning = m_deps.codes->scan(decoded.image);
  QList<ScannedCode> codes = co_await std::move(scanning);
  if (alive.expired()) co_return;
  auto handling = handleScannedBarcode(std::move(codes));
  co_await std::move(handling);
}

QCoro::Task<> AddFriendLogic::handleScannedBarcode(QList<ScannedCode> codes) {
  if (m_isHandlingScan || codes.isEmpty()) co_return;
  const std::weak_ptr<bool> alive = m_alive;
  m_isHandlingScan = true;
  try {
    stopScanner();
    QString id, token;
    for (const ScannedCode& code : codes) {
      // rawValue counts only when displayValue is absent; a displayValue that is present but blank
      // skips the code.
      const std::optional<QString> value = code.displayValue ? code.displayValue : code.rawValue;
      if (!value || value->trimmed().isEmpty()) continue;
      const QString normalized = normalizeScanValue(*value);
      id = extractPublicId(normalized);
      if (!id.isEmpty()) {
        // The first code that yields an ID wins, and the token is read from the same text, so an
        // ID is not paired with another card's token. A code holding just "id:" normalizes to
        // nothing and the search goes on.
        token = extractConnectToken(normalized);
        break;
      }
    }
    if (id.isEmpty()) {
      m_isHandlingScan = false;
      restartScanner();
      co_return;
    }
    auto opening = openUserById(id, token);
    co_await std::move(opening);
    if (alive.expired()) co_return;
    m_isHandlingScan = false;
    // With a new friend the screen is closing: the scanner stays off.
    restartScanner();
  } catch (...) {
    // With the controller gone its members must not be touched, so the error goes straight on;
    // otherwise the scanner is freed first.
    if (alive.expired()) throw;
    m_isHandlingScan = false;
    restartScanner();
    throw;
  }
}

// Whitespace goes first, inside the text too, so the prefix test sees a compact form: "ID: ab 12"
// becomes "ID:ab12" and then "ab12". The rest keeps its case, because openUserById tries it as a
// document ID before lower-casing it.
QString AddFriendLogic::normalizeScanValue(const QString& scanned) {
  static const QRegularExpression space(QStringLiteral("\\s+"));
  QString text = scanned.trimmed().remove(space);
  const QString head = text.left(3).toLower();
  if (head == QLatin1String("id:") || head == QLatin1String("id=")) text = text.mid(3);
  return text;
}

// Tries the id query parameter, then the path of a link the app opens itself, then a looser
// pattern, and at last takes the whole text. That last step lets a plain ID or a bare uid through;
// unrelated text passes too and is turned down only when openUserById finds nobody.
QString AddFriendLogic::extractPublicId(const QString& normalized) {
  const QUrl uri(normalized, QUrl::TolerantMode);
  if (uri.isValid()) {
    const QUrlQuery query(uri);
    const QString id = query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
    if (!id.isEmpty()) return id;
    if (shouldOpenShareLinkInApp(uri)) {
      const WebSharePathIds ids = parseWebSharePathIds(uri);
      if (ids.uid && !ids.uid->isEmpty()) return *ids.uid;
    }
  }
  // QUrlQuery matches names by exact case, so "?ID=ab12&x=1" gets past the lookup above; this
  // pattern ignores case, stops at the next & and yields "ab12".
  static const QRegularExpression idParameter(QStringLiteral("(?:^|[?&])id=([^&]+)"),
                                              QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = idParameter.match(normalized);
  if (match.hasMatch()) return QUrl::fromPercentEncoding(match.captured(1).toUtf8());
  return normalized;
}

QString AddFriendLogic::extractConnectToken(const QString& normalized) {
  const QUrl uri(normalized, QUrl::TolerantMode);
  if (!uri.isValid()) return {};
  return QUrlQuery(uri).queryItemValue(QString::fromLatin1(kTokenParameter), QUrl::FullyDecoded);
}

QCoro::Task<> AddFriendLogic::openUserById(QString id, QString token) {
  const QString trimmed = id.trimmed();
  const std::weak_ptr<bool> alive = m_alive;
  // The unchanged text is tried as a document ID first, which finds a card that holds a uid;
  // without such a document it is read as a public ID.
  if (canBeDocumentId(trimmed)) {
    auto reading = models::personsRef().doc(trimmed).get();
    const auto found = co_await std::move(reading);
    if (alive.expired()) co_return;
    if (found.data()) {
      auto connecting = connectScannedUser(*found.data(), token);
      co_await std::move(connecting);
      co_return;
    }
  }
  static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9]"));
  // Public IDs are looked up without punctuation and in lower case: "AB-12" becomes "ab12". Text
  // with no ASCII letter or digit would leave an empty key, so the trimmed text stands in.
  QString key = QString(trimmed).remove(other).toLower();
  if (key.isEmpty()) key = trimmed;
  auto query = models::personsRef().wherePublicId({.isEqualTo = key}).limit(1).get();
  const auto hits = co_await std::move(query);
  if (alive.expired()) co_return;
  if (hits.isEmpty()) {
    OverlayService::instance().showToast(mrv::tr(QStringLiteral("searchIdNotFound")));
    co_return;
  }
  auto connecting = connectScannedUser(hits.docs().first().data(), token);
  co_await std::move(connecting);
}

// One's own card, or a scan with nobody signed in, goes straight to the profile. A failed attempt
// is logged and leaves outcome empty, which matches none of the cases below, so the profile opens
// then too.
QCoro::Task<> AddFriendLogic::connectScannedUser(models::Person scanned, QString token) {
  const std::weak_ptr<bool> alive = m_alive;
  const auto me = m_deps.signedInUid ? m_deps.signedInUid() : std::nullopt;
  if (me && *me != scanned.uid && m_deps.connect) {
    OverlayService& overlays = OverlayService::instance();
    const int loading = overlays.showLoading();
    std::optional<ConnectOutcome> outcome;
    try {
      auto connecting = m_deps.connect(scanned, token);
      outcome = co_await std::move(connecting);
    } catch (const std::exception& e) {
      qDebug().noquote() << "connectDirectly: " << e.what();
    }
    // Comes before the alive test, because the loading overlay belongs to the app-wide service and
    // must go even if this screen has gone.
    overlays.dismissLoading(loading);
    if (alive.expired()) co_return;
    if (outcome == ConnectOutcome::Connected) {
      overlays.showToast(mrv::tr(QStringLiteral("connectedTemplate"), {scanned.username}));
      // handleScannedBarcode calls restartScanner after this returns, and this flag is what keeps
      // the scanner off then. Nothing after pop() uses a member, as leaving the page may release
      // the controller.
      m_hasConnected = true;
      stopScanner();
      if (Navigator* navigator = registeredNavigator()) navigator->pop();
      co_return;
    }
    if (outcome == ConnectOutcome::AlreadyFriends)
      overlays.showToast(mrv::tr(QStringLiteral("youAreNowFriends")));
    // A card without the member's own token asks instead: the member answers the request.
    if (outcome == ConnectOutcome::Requested)
      overlays.showToast(mrv::tr(QStringLiteral("connectHasSent")));
  }
  auto opening = openProfile(scanned.uid);
  co_await std::move(opening);
}

QCoro::Task<> AddFriendLogic::openProfile(QString uid) {
  if (Navigator* navigator = registeredNavigator())
    navigator->push(UserInfoRoute(uid, std::nullopt, std::nullopt, /*fromScanner=*/true));
  co_return;
}

// Only the first entry of each list is looked at: with merged photos "" and "b" the "b" is passed
// over and the member's own first photo is tried, then photoUrl(). The result can still be empty.
QString AddFriendLogic::avatarSlotPhoto(const models::Person& member) {
  const QStringList merged =
      models::Person::mergePhotosOverSchemeSlots(member.photos, member.rawActiveSchemeSlots());
  if (!merged.isEmpty() && !merged.first().trimmed().isEmpty()) return merged.first().trimmed();
  if (!member.photos.isEmpty() && !member.photos.first().trimmed().isEmpty())
    return member.photos.first().trimmed();
  return member.photoUrl().trimmed();
}

void AddFriendLogic::shareProfileLink() {
  track(copyDocumentToActivitiesWeb());
}

QCoro::Task<> AddFriendLogic::copyDocumentToActivitiesWeb() {
  const auto member = m_deps.member ? m_deps.member() : std::nullopt;
  if (!member) co_return;
  // The shared card carries the bare profile link: the connect token stays on the card shown here.
  BrandedShareQrStyle style;
  style.coverUrl = coverPhoto();
  style.icon = kCardIcon;
  auto sharing = ProfileShareSheet::openForOwnCard(*member, cardTitle(), style, this);
  co_await std::move(sharing);
}

// The task comes in as a parameter, not a capture, because coroutine parameters live in the
// coroutine's own frame while captures would go with the temporary lambda. Done lowers m_pending
// when the wrapper ends, after an error too.
void AddFriendLogic::track(QCoro::Task<> work) {
  ++m_pending;
  spawn([](QCoro::Task<> task, std::weak_ptr<bool> alive, AddFriendLogic* self) -> QCoro::Task<> {
    struct Done {
      std::weak_ptr<bool> alive;
      AddFriendLogic* self;
      ~Done() {
        if (!alive.expired()) --self->m_pending;
      }
    } done{alive, self};
    co_await std::move(task);
  }(std::move(work), m_alive, this));
}

}  // namespace mrv
