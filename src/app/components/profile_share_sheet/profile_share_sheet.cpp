/*
 * Shares a member, an activity or a venue by one route: each operation builds a link, handOut
 * records it in the index, puts it on the clipboard and reports whether the asking screen still
 * exists, and only then does a QR dialog open. The dialog works with a ShareSheetLogic held on a
 * coroutine frame that waits for the dialog to close, because the dialog's properties carry raw
 * pointers to it. Through that object the dialog copies or mails the link and turns the card into
 * a picture for the gallery or the clipboard. The link comes back empty when there was no id to
 * share.
 */
#include "profile_share_sheet.h"

#include <QBuffer>
#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <cmath>

#include "app/components/describe_icon.h"
#include "app/components/profile_share_sheet/person_name_card_logic.h"
#include "app/i18n/translator.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/share_link_index_service.h"
#include "app/utils/module_url.h"
#include "app/utils/open_link.h"
#include "app/utils/share_link_attribution.h"
#include "engine/async.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/functions/callable_functions.h"
#include "platform/images/image_gallery.h"

namespace mrv {
namespace {

using platform::functions::CallableFunctions;

// Null when the service is not registered, so callers test the result and go on without it. The
// shared pointer keeps the service alive across their waits.
std::shared_ptr<CallableFunctions> functions() {
  return PluginRegistry::instance().tryGet<CallableFunctions>();
}

// The one way every share goes out: the link recorded in the index (awaited, so that a click on
// it right away is counted), then handed to the desktop, which has no share sheet of its own: the
// clipboard, with a notice. True when the screen that shared is still there.
QCoro::Task<bool> handOut(QString sourceId, QString sourceType, QUrl link,
                          QPointer<QObject> context, QString avatar = {}) {
  // Without the functions service the record is skipped and the link still goes out. `context` is
  // looked at only on the last line, so a screen that closes during the wait still has its link
  // copied, but gets no dialog.
  if (const auto calls = functions()) {
    auto indexing =
        ShareLinkIndexService::upsertGeneratedLink(sourceId, sourceType, link, calls, avatar);
    co_await std::move(indexing);
  }
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(link.toString());
  OverlayService::instance().showToast(mrv::tr(QStringLiteral("copiedLink")));
  co_return !context.isNull();
}

// The QR presentations are dialogs of their own over the screen blurred behind them; they answer
// when they close. A bare one is a card of its own on the scrim.
constexpr double kBackdropBlur = 5;

// Ends only when the dialog has closed. Callers rely on this: the objects `properties` points to
// are locals of theirs and are destroyed soon after this wait.
QCoro::Task<> showShareDialog(QString source, QVariantMap properties, bool bare = true,
                              double maxHeightRatio = 1) {
  DialogRequest request{.source = appModuleUrl(source),
                        .properties = std::move(properties),
                        .bare = bare,
                        .backdropBlur = kBackdropBlur,
                        .maxHeightRatio = maxHeightRatio};
  auto showing = OverlayService::instance().showDialog(std::move(request));
  co_await std::move(showing);
}

// The name card scrolls within this share of the window's height.
constexpr double kNameCardHeightRatio = 0.92;

// The texts are translated when the sheet is made and stay fixed for as long as it lives.
ShareSheetLogic::Saving galleryNotices() {
  return {.pixelRatio = ShareSheetLogic::kCapturePixelRatio,
          .savedText = mrv::tr(QStringLiteral("profileShareQrSavedToGallery")),
          .failedText = mrv::tr(QStringLiteral("profileShareQrSaveFailed"))};
}

// The dialogs' properties, made outside the coroutines (whose frames do not take braced lists of
// pairs).
QVariantMap brandedProperties(ShareSheetLogic* sheet, const QString& title, const QString& caption,
                              const BrandedShareQrStyle& style) {
  // `sheet` goes in as a plain pointer, without ownership, so the caller must keep it until the
  // dialog has closed.
  return {{QStringLiteral("sheet"), QVariant::fromValue(sheet)},
          {QStringLiteral("title"), title},
          {QStringLiteral("caption"), caption},
          {QStringLiteral("coverUrl"), style.coverUrl.trimmed()},
          {QStringLiteral("icon"), style.icon}};
}

QVariantMap nameCardProperties(ShareSheetLogic* sheet, PersonNameCardLogic* card) {
  return {{QStringLiteral("sheet"), QVariant::fromValue(sheet)},
          {QStringLiteral("card"), QVariant::fromValue(card)}};
}

// The venue card keeps its own fixed notices and is kept at its size on screen.
ShareSheetLogic::Saving venueNotices() {
  // At ratio 1 an area of 320 by 400 is saved as 320 by 400 pixels; the branded and name cards
  // would give 960 by 1200.
  return {.pixelRatio = 1,
          .savedText = QStringLiteral("Downloaded to gallery"),
          .failedText = QStringLiteral("Failed to download image")};
}

QVariantMap venueProperties(ShareSheetLogic* sheet, const QString& label, const QString& logo) {
  return {{QStringLiteral("sheet"), QVariant::fromValue(sheet)},
          {QStringLiteral("label"), label},
          {QStringLiteral("hint"), mrv::tr(QStringLiteral("commercialProfileShareQrHint"))},
          {QStringLiteral("logoUrl"), logo}};
}

}  // namespace

ShareSheetLogic::ShareSheetLogic(QString link, QString subject, Saving saving, QObject* parent)
    : QObject(parent),
      m_link(std::move(link)),
      m_subject(std::move(subject)),
      m_saving(std::move(saving)) {}

void ShareSheetLogic::setPictureName(const QString& name) {
  // An unchanged name emits nothing, so a binding that writes the same value back cannot set off
  // another round of updates.
  if (m_pictureName == name) return;
  m_pictureName = name;
  emit pictureNameChanged();
}

void ShareSheetLogic::copyLink() {
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(m_link);
  OverlayService::instance().showToast(mrv::tr(QStringLiteral("copiedLink")));
}

// With the encoding, "a=1&b=2" inside the link becomes "a%3D1%26b%3D2", and fromEncoded takes
// these escapes as they are. A plain "&" would end the body there and start another mail field.
QUrl ShareSheetLogic::mailUrl() const {
  // Encoded by hand: a link's own "&" and "=" must stay inside the body.
  return QUrl::fromEncoded("mailto:?subject=" + QUrl::toPercentEncoding(m_subject) +
                           "&body=" + QUrl::toPercentEncoding(m_link));
}

void ShareSheetLogic::sendByEmail() {
  spawn(openExternalUri(mailUrl()), QStringLiteral("share by e-mail"));
}

void ShareSheetLogic::savePicture(QQuickItem* area) {
  // The pointers are parameters and not captures: parameters are copied into the coroutine's
  // frame, while captures would die with the temporary lambda at the first suspension. As
  // QPointers they read null once their object is gone, which is tested before the work starts.
  spawn(
      [](QPointer<ShareSheetLogic> self, QPointer<QQuickItem> area) -> QCoro::Task<> {
        if (self) co_await self->save(area);
      }(this, area),
      QStringLiteral("save share picture"));
}

void ShareSheetLogic::copyPicture(QQuickItem* area) {
  // Passed as parameters for the same reason as in savePicture: the frame outlives the lambda.
  spawn(
      [](QPointer<ShareSheetLogic> self, QPointer<QQuickItem> area) -> QCoro::Task<> {
        if (self) co_await self->copy(area);
      }(this, area),
      QStringLiteral("copy share picture"));
}

QCoro::Task<QImage> ShareSheetLogic::capture(QPointer<QQuickItem> item, qreal pixelRatio) {
  // Only an item in a window and with a real size can be drawn; anything else gives a null image,
  // which callers must test for.
  if (!item || !item->window() || item->width() <= 0 || item->height() <= 0) co_return QImage();
  // The target size is in pixels and each side is rounded on its own: 360.5 by 480 at ratio 3 is
  // 1081.5 by 1440, asked for as 1082 by 1440.
  const QSize target(int(std::round(item->width() * pixelRatio)),
                     int(std::round(item->height() * pixelRatio)));
  // The grab finishes later, on a rendered frame. This local shared pointer keeps the result
  // object alive until then.
  const QSharedPointer<QQuickItemGrabResult> grab = item->grabToImage(target);
  if (!grab) co_return QImage();
  Completer<QImage> done;
  // The lambda holds the raw pointer because a shared one, stored in the result's own connection,
  // would keep the result alive forever. The connection is in place before the wait begins, so
  // `ready` cannot be missed.
  QObject::connect(grab.data(), &QQuickItemGrabResult::ready, grab.data(),
                   [done, raw = grab.data()]() mutable { done.complete(raw->image()); });
  co_return co_await done;
}

QByteArray ShareSheetLogic::pngOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // A null image also fails to encode, so a failed capture arrives in save() as empty bytes.
  if (!image.save(&buffer, "PNG")) return {};
  return bytes;
}

QCoro::Task<bool> ShareSheetLogic::save(QQuickItem* area) {
  const QPointer<ShareSheetLogic> self(this);
  // The notices and the name are copied before the first wait: the sheet may be destroyed while
  // the grab or the chooser is pending, and a page turn meanwhile must not rename this picture.
  const Saving saving = m_saving;
  const QString name = m_pictureName;
  bool saved = false;
  try {
    auto capturing = capture(area, saving.pixelRatio);
    const QByteArray png = pngOf(co_await std::move(capturing));
    // Thrown so that an empty capture takes the same path as a failing gallery: logged below, then
    // the failure notice.
    if (png.isEmpty()) throw Error(errc::kInternal, QStringLiteral("the card gave no picture"));
    const auto gallery = PluginRegistry::instance().get<platform::images::ImageGallery>();
    auto keeping = gallery->savePng(png, name);
    // A member who closes the chooser without a name chose not to keep it: no notice.
    if (!co_await std::move(keeping)) co_return false;
    // Reached only after the gallery has confirmed. Any exception before this leaves `saved`
    // false, which selects the failure text and the error look.
    saved = true;
  } catch (...) {
    qDebug().noquote() << "share picture: " + describeException(std::current_exception());
  }
  OverlayService::instance().showToast(
      saved ? saving.savedText : saving.failedText,
      saved ? OverlayService::ToastKind::Success : OverlayService::ToastKind::Error);
  co_return saved;
}

QCoro::Task<bool> ShareSheetLogic::copy(QQuickItem* area) {
  // Uses the fixed capture ratio whatever the saving ratio is, so the venue card, saved at 1, is
  // still copied at 3.
  auto capturing = capture(area, kCapturePixelRatio);
  const QImage picture = co_await std::move(capturing);
  auto* clipboard = QGuiApplication::clipboard();
  // No picture or no clipboard ends here without a notice; the caller learns of it from the false
  // result.
  if (picture.isNull() || !clipboard) co_return false;
  clipboard->setImage(picture);
  OverlayService::instance().showToast(mrv::tr(QStringLiteral("copiedText")));
  co_return true;
}

QCoro::Task<> showBrandedShareQrDialog(QString link, BrandedShareQrStyle style, QString caption,
                                       QString title) {
  // Lives on this coroutine's frame, and so until the wait below is over. The trimmed title is the
  // mail subject, while the dialog shows the title as given.
  ShareSheetLogic sheet(link, title.trimmed(), galleryNotices());
  auto showing =
      showShareDialog(QStringLiteral("components/branded_share_qr/BrandedShareQrDialog.qml"),
                      brandedProperties(&sheet, title, caption, style));
  co_await std::move(showing);
}

namespace {

// A member's profile link handed out; nothing (with a notice) for a member without a public ID.
// The link is empty when nothing was handed out, and `shown` false when the screen is gone.
struct HandedOutProfile {
  QString link;
  bool shown = false;
};

QCoro::Task<HandedOutProfile> handOutProfile(models::Person person, QPointer<QObject> context) {
  const QString publicId = person.publicId.trimmed();
  // The default result has an empty link and `shown` false, so the callers' single test of `shown`
  // covers both a missing ID and a closed screen.
  if (publicId.isEmpty()) {
    OverlayService::instance().showToast(mrv::tr(QStringLiteral("profileSharePublicIdRequired")));
    co_return HandedOutProfile{};
  }
  const QUrl link = ShareLinkAttribution::profileShare(publicId);
  auto handing =
      handOut(publicId, QStringLiteral("profile"), link, context, person.photoUrl().trimmed());
  const bool shown = co_await std::move(handing);
  co_return HandedOutProfile{link.toString(), shown};
}

}  // namespace

QCoro::Task<QString> ProfileShareSheet::openForPerson(models::Person person,
                                                      QPointer<QObject> context) {
  auto handing = handOutProfile(person, context);
  const HandedOutProfile handed = co_await std::move(handing);
  // Gives the empty link for a member without a public ID, or the copied link when the screen has
  // gone.
  if (!handed.shown) co_return handed.link;
  // The card's state lives as long as its dialog.
  spawn(
      [](QString link, models::Person person) -> QCoro::Task<> {
        // Declared before the card, so destroyed after it: the card works with this sheet and
        // gives it the picture name of the page shown.
        ShareSheetLogic sheet(link, person.username.trimmed(), galleryNotices());
        PersonNameCardLogic card(person, &sheet);
        // Started before the dialog so that the member's settings are already on their way while
        // it opens.
        card.hydrate();
        auto showing = showShareDialog(
            QStringLiteral("components/profile_share_sheet/PersonNameCardDialog.qml"),
            nameCardProperties(&sheet, &card), /*bare=*/false, kNameCardHeightRatio);
        co_await std::move(showing);
        // Must follow the wait and precede the card's destruction, so that a page save still
        // pending is dropped.
        card.close();
      }(handed.link, std::move(person)),
      QStringLiteral("person name card"));
  co_return handed.link;
}

QCoro::Task<QString> ProfileShareSheet::openForOwnCard(models::Person person, QString title,
                                                       BrandedShareQrStyle style,
                                                       QPointer<QObject> context) {
  auto handing = handOutProfile(person, context);
  const HandedOutProfile handed = co_await std::move(handing);
  if (!handed.shown) co_return handed.link;
  // Awaited here and not spawned, so the caller gets its link only after the dialog closes, unlike
  // openForPerson.
  auto showing = showBrandedShareQrDialog(handed.link, std::move(style),
                                          QString::fromLatin1(kAddFriendCaption), title);
  co_await std::move(showing);
  co_return handed.link;
}

QCoro::Task<QString> ProfileShareSheet::openForActivity(models::Activity activity,
                                                        QPointer<QObject> context) {
  const QString id = activity.id.value_or(QString()).trimmed();
  if (id.isEmpty()) co_return QString();
  // Stays empty when the functions service is absent or no name could be made; the link is then
  // built from the id and an empty slug.
  std::optional<QString> slug;
  if (const auto calls = functions()) {
    auto naming = ActivityShareSlug::ensureForActivity(id, calls);
    slug = co_await std::move(naming);
  }
  const QString href = ShareLinkAttribution::activityShareHref(id, slug.value_or(QString()));
  auto handing = handOut(id, QStringLiteral("activity"), QUrl(href), context);
  if (!co_await std::move(handing)) co_return href;
  // The first icon picks the centre symbol; an activity without icons takes the one for "Outdoor".
  const QString tag = activity.icons.isEmpty() ? QStringLiteral("Outdoor") : activity.icons.first();
  BrandedShareQrStyle style;
  style.coverUrl = activity.advancedCoverUrl.value_or(QString()).trimmed();
  style.icon = iconDataForTag(tag);
  auto showing =
      showBrandedShareQrDialog(href, style, QString::fromLatin1(kActivityCaption), activity.name);
  co_await std::move(showing);
  co_return href;
}

// The first text that is not blank after trimming wins: a legal name of "  " and a shown name of "
// Harbour Cafe " give "Harbour Cafe".
QString ProfileShareSheet::venueLabel(const models::Venue& venue) {
  if (const QString legal = venue.legalEntityName.trimmed(); !legal.isEmpty()) return legal;
  if (const QString shown = venue.displayName.trimmed(); !shown.isEmpty()) return shown;
  return venue.id.trimmed();
}

QCoro::Task<QString> ProfileShareSheet::openForCommercialPresence(models::Venue venue,
                                                                  QPointer<QObject> context) {
  const QString id = venue.id.trimmed();
  if (id.isEmpty()) co_return QString();
  const QString label = venueLabel(venue);
  const QUrl link = ShareLinkAttribution::commercialShare(id);
  auto handing = handOut(id, QStringLiteral("commercial_presence"), link, context);
  if (!co_await std::move(handing)) co_return link.toString();
  // Spawned so that the link is returned while the card is still open. The texts are passed by
  // value, since `venue` ends with the outer coroutine.
  spawn(
      [](QString link, QString label, QString logo) -> QCoro::Task<> {
        // The venue card keeps its own fixed notices and is kept at its size on screen.
        ShareSheetLogic sheet(link, label, venueNotices());
        auto showing =
            showShareDialog(QStringLiteral("components/profile_share_sheet/CommercialQrDialog.qml"),
                            venueProperties(&sheet, label, logo));
        // Holds `sheet` in place until the dialog closes.
        co_await std::move(showing);
      }(link.toString(), label, venue.logoUrl.trimmed()),
      QStringLiteral("venue QR card"));
  co_return link.toString();
}

}  // namespace mrv
