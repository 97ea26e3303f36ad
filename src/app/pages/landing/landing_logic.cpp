/*
 * Turns the live configuration document into the state of the landing hero and keeps its slideshow
 * turning. Each snapshot is parsed into a LandingSlideshow, stored and applied: page and timer are
 * reset first, and only then is the view told. onInit clears a leftover overlay and starts the
 * listener; onClose cancels the listener and the timer, whose snapshot and tick callbacks both
 * capture the controller. Entries of the wrong type are skipped or replaced by defaults, so a
 * malformed document still gives a hero to show.
 */
#include "app/pages/landing/landing_logic.h"

#include <algorithm>

#include "app/i18n/translator.h"
#include "app/navigation/routes.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/user_service.h"
#include "app/utils/open_link.h"
#include "engine/async.h"
#include "engine/error_sink.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::MapValue;
using platform::store::Value;

namespace {

constexpr int kPaletteSize = 5;

// Clamps in 64 bits before narrowing, so a huge number cannot wrap into a valid-looking index:
// 4294967297 gives 4, where narrowing first would give 1.
int clampedIndex(qint64 index) {
  return static_cast<int>(std::clamp<qint64>(index, 0, kPaletteSize - 1));
}

}  // namespace

QList<bool> parseSlideshowFlags(const Value& value, int urlCount) {
  QList<bool> flags;
  for (const Value& entry : value.toArray()) {
    if (entry.isBool()) flags.append(entry.toBool());
  }
  while (flags.size() < urlCount) flags.append(true);
  // Cuts surplus flags: for 2 URLs, [false, "x", true, false] is read as false, true, false and
  // ends as false, true.
  flags.resize(urlCount);
  return flags;
}

LandingSlideshow LandingSlideshow::fromDocument(const MapValue& data) {
  QStringList urls;
  for (const Value& entry : data.value(QStringLiteral("image_urls")).toArray()) {
    if (!entry.isString()) continue;
    const QString url = entry.toString().trimmed();
    if (!url.isEmpty()) urls.append(url);
  }
  // Flags are matched to the URLs that survived the filter above, not to positions in the raw
  // array. With URLs ["a", "", "b"] and flags [true, false, true], "b" takes the second flag, so
  // only "a" is shown.
  const QList<bool> flags =
      parseSlideshowFlags(data.value(QStringLiteral("image_slideshow_enabled")), urls.size());
  LandingSlideshow slideshow;
  for (int i = 0; i < urls.size(); ++i) {
    if (flags[i]) slideshow.slideshowUrls.append(urls[i]);
  }
  const QString mode = data.value(QStringLiteral("background_mode")).toString();
  // A missing or unknown mode keeps the default "slideshow".
  if (mode == QLatin1String("solid")) slideshow.backgroundMode = mode;
  const Value index = data.value(QStringLiteral("solid_color_index"));
  if (index.isInteger()) slideshow.solidColorIndex = clampedIndex(index.toInt());
  return slideshow;
}

QColor LandingBackgroundPalette::colorAt(int index) {
  static const QColor colors[kPaletteSize] = {QColor(0xF5, 0xF7, 0xFD), QColor(0x14, 0x12, 0x18),
                                              QColor(0x1E, 0x2A, 0x3A), QColor(0x2D, 0x1F, 0x2E),
                                              QColor(0x15, 0x28, 0x25)};
  return colors[clampedIndex(index)];
}

LandingLogic::LandingLogic(QObject* parent) : QObject(parent) {}
LandingLogic::~LandingLogic() = default;

void LandingLogic::onInit() {
  // A loading overlay or dialog that the previous screen left behind.
  OverlayService& overlay = OverlayService::instance();
  // Only one of the two is done per entry: the top layer is left alone when a loading overlay was
  // up.
  if (overlay.loadingCount() > 0) {
    overlay.dismissLoading();
  } else {
    overlay.dismissTop();
  }
  const auto auth = PluginRegistry::instance().tryGet<platform::auth::Auth>();
  auto* users = ServiceRegistry::instance().tryFind<UserService>();
  if (auth && auth->currentUser() && users && !users->current()) {
    spawn(users->ensureSignedOutIfZombie(), QStringLiteral("UserService.ensureSignedOutIfZombie"));
  }
  // A flag still set would make signInWith return at once, leaving the button dead.
  if (m_appleBusy) {
    m_appleBusy = false;
    emit busyChanged();
  }
  listenLandingSlideshow();
}

void LandingLogic::onClose() {
  m_listener.cancel();
  m_advance.cancel();
  // Also turns a tick that still arrives into a no-op, since advance() tests this first.
  m_paged = false;
}

void LandingLogic::listenLandingSlideshow() {
  const auto store = PluginRegistry::instance().get<platform::store::DocumentStore>();
  m_listener = store->doc(QStringLiteral("app_config/landing_slideshow"))
                   .snapshots(
                       [this](const platform::store::DocumentSnapshot& snapshot) {
                         applyLandingSlideshow(LandingSlideshow::fromDocument(snapshot.data()));
                       },
                       [](const Error& error) {
                         // The hero keeps its last state.
                         reportError(std::make_exception_ptr(error));
                       });
}

void LandingLogic::applyLandingSlideshow(LandingSlideshow slideshow) {
  m_slideshow = std::move(slideshow);
  applyLandingSlideshowUrls();
  // Emitted last because paged shares this signal: the view reads the new URLs and the new m_paged
  // together.
  emit slideshowChanged();
}

void LandingLogic::applyLandingSlideshowUrls() {
  // The old page may lie past the end of the new list, so timer and page are reset before that
  // list is looked at.
  m_advance.cancel();
  m_paged = false;
  setCurrentPage(0);
  if (m_slideshow.backgroundMode == QLatin1String("solid") || m_slideshow.slideshowUrls.isEmpty()) {
    return;
  }
  m_paged = true;
  // A single image is paged but needs no timer.
  if (m_slideshow.slideshowUrls.size() > 1) {
    m_advance = clock().periodic(kAdvanceInterval, [this] { advance(); });
  }
}

void LandingLogic::advance() {
  if (!m_paged) return;
  const int next = m_currentPage + 1;
  // With 3 URLs, page 2 gives next = 3 and wraps to 0. setCurrentPage checks no range, so >= also
  // brings back a page beyond the end.
  setCurrentPage(next >= m_slideshow.slideshowUrls.size() ? 0 : next);
}

void LandingLogic::setCurrentPage(int page) {
  // Keeps the view's write-back of the same page from signalling again.
  if (page == m_currentPage) return;
  m_currentPage = page;
  emit currentPageChanged();
}

void LandingLogic::openEmailSignIn() {
  ServiceRegistry::instance().find<MarovineRouter>().push(EmailAuthRoute());
}

void LandingLogic::openPolicy() {
  const QUrl url(QString::fromLatin1(kPolicyUrl));
  // Only an https address leaves the app.
  if (url.scheme() != QLatin1String("https")) return;
  spawn(openExternalUri(url), QStringLiteral("LandingLogic.openPolicy"));
}

}  // namespace mrv
