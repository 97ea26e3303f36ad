/*
 * Holds the state of a member's name card: its texts and chips, the photo page it stands on and
 * that page's saved setting. hydrate loads the settings, and page turns made before they arrive
 * are kept and saved afterwards. On the signed-in member's own card, loading and page turns also
 * schedule uploadShot, which captures the shot area and stores it as a PNG unless the stored
 * signature still matches. Since work can outlast the card, coroutines check m_alive and m_closed
 * after waiting, and close ends the timers and any photo wait.
 */
#include "person_name_card_logic.h"

#include <algorithm>

#include <QDebug>
#include <QQuickItem>

#include "app/components/profile_share_sheet/profile_share_sheet.h"
#include "app/i18n/translator.h"
#include "app/theme/fonts.h"
#include "app/theme/theme.h"
#include "app/widgets/profile_chips.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/files/file_storage.h"

namespace mrv {
namespace {

// Material Symbols code points of the chips and marks.
constexpr int kMaleSymbol = 0xE58E;
constexpr int kFemaleSymbol = 0xE590;
constexpr int kMaleFemaleSymbol = 0xE58D;
constexpr int kPsychologySymbol = 0xEA4A;

// Nothing when there is no auth plugin, no user or an empty uid.
std::optional<QString> signedInUid() {
  const auto auth = PluginRegistry::instance().tryGet<platform::auth::Auth>();
  if (!auth || !auth->currentUser() || auth->currentUser()->uid.isEmpty()) return std::nullopt;
  return auth->currentUser()->uid;
}

QVariantMap chip(int symbol, const QString& family, const QString& label) {
  return {{QStringLiteral("symbol"), symbol},
          {QStringLiteral("family"), family},
          {QStringLiteral("label"), label}};
}

}  // namespace

// m_photos is built from m_person, so m_person has to be initialised first. The sheet may be null,
// hence the test before each use.
PersonNameCardLogic::PersonNameCardLogic(models::Person person, ShareSheetLogic* sheet,
                                         QObject* parent)
    : QObject(parent),
      m_person(std::move(person)),
      m_photos(m_person.resolvedProfilePhotoUrls()),
      m_sheet(sheet) {
  if (m_sheet) m_sheet->setPictureName(pictureName());
}

PersonNameCardLogic::~PersonNameCardLogic() {
  close();
}

QString PersonNameCardLogic::username() const {
  const QString name = m_person.username.trimmed();
  return name.isEmpty() ? QStringLiteral("—") : name;
}

// Gender and age are each optional: both give "male · 30" (with the gender translated), one gives
// just itself, and neither gives nothing, so that chips leaves the chip out.
std::optional<QString> PersonNameCardLogic::genderAgeLabel(const models::Person& person) {
  QString gender;
  if (person.gender == models::Gender::male) gender = mrv::tr(QStringLiteral("male"));
  if (person.gender == models::Gender::female) gender = mrv::tr(QStringLiteral("female"));
  if (!person.birthday) return gender.isEmpty() ? std::nullopt : std::optional(gender);
  const QString age = QString::number(person.age());
  return gender.isEmpty() ? age : gender + QStringLiteral(" · ") + age;
}

QVariantList PersonNameCardLogic::chips() const {
  QVariantList out;
  if (const auto label = genderAgeLabel(m_person)) {
    // Any other gender takes the combined symbol; the chip then shows the age alone.
    const int symbol = m_person.gender == models::Gender::male     ? kMaleSymbol
                       : m_person.gender == models::Gender::female ? kFemaleSymbol
                                                                   : kMaleFemaleSymbol;
    out.append(chip(symbol, QString(), *label));
  }
  if (const auto zodiac = zodiacChip(m_person.constellation())) {
    out.append(chip(zodiac->codePoint, zodiac->iconFamily, zodiac->label));
  }
  if (const QString mbti = m_person.mbti.trimmed(); !mbti.isEmpty()) {
    out.append(chip(kPsychologySymbol, QString(), mbti.toUpper()));
  }
  return out;
}

// Pages count from 0 but names from 1, so page 0 ends in "_p1". A blank public id is replaced by
// the uid.
QString PersonNameCardLogic::pictureName() const {
  QString id = m_person.publicId.trimmed();
  if (id.isEmpty()) id = m_person.uid;
  return QStringLiteral("marovine_card_%1_p%2").arg(id).arg(m_currentPage + 1);
}

bool PersonNameCardLogic::isOwnCard() const {
  const auto uid = signedInUid();
  return uid && *uid == m_person.uid;
}

QString PersonNameCardLogic::shotPhotoUrl() const {
  if (m_photos.isEmpty()) return {};
  return m_photos.at(std::clamp<qsizetype>(m_currentPage, 0, m_photos.size() - 1));
}

QQuickItem* PersonNameCardLogic::shotArea() const {
  return m_shotArea;
}

void PersonNameCardLogic::setShotArea(QQuickItem* area) {
  if (m_shotArea == area) return;
  m_shotArea = area;
  emit shotAreaChanged();
}

QString PersonNameCardLogic::shotPath(const QString& uid) {
  return QStringLiteral("users/") + uid + QStringLiteral("/share_card/profile.png");
}

// uploadShot keeps the stored picture when this string is unchanged, so whatever should cause a
// new picture has to be part of it, the theme included.
QString PersonNameCardLogic::shotSignature() const {
  const auto zodiac = zodiacChip(m_person.constellation());
  return QStringList{shotPhotoUrl(),
                     m_person.username.trimmed(),
                     m_person.isVerified ? QStringLiteral("true") : QStringLiteral("false"),
                     genderAgeLabel(m_person).value_or(QString()),
                     zodiac ? zodiac->label : QString(),
                     m_person.mbti.trimmed(),
                     Theme::instance().isDark() ? QStringLiteral("dark") : QStringLiteral("light")}
      .join(QLatin1Char('|'));
}

// The outcome is remembered even when nobody waits, so shotPhotoLoaded can answer at once for a
// photo that settled earlier.
void PersonNameCardLogic::shotPhotoSettled(const QString& url, bool loaded) {
  m_settledPhoto = url;
  m_settledLoaded = loaded;
  if (m_photoWait && url == m_awaitedPhoto) {
    // Moved out and cleared before completing, so that code resumed by the completion finds no
    // stale wait.
    auto wait = std::move(*m_photoWait);
    m_photoWait.reset();
    wait.complete(loaded);
  }
}

QCoro::Task<bool> PersonNameCardLogic::shotPhotoLoaded(QString url) {
  if (m_settledPhoto == url) co_return m_settledLoaded;
  // There is one waiter at a time: a new request releases the previous one with false.
  if (m_photoWait) m_photoWait->complete(false);
  m_awaitedPhoto = url;
  m_photoWait.emplace();
  // A copy in the coroutine's own frame, because m_photoWait can be reset or replaced while this
  // waits.
  const Completer<bool> wait = *m_photoWait;
  co_return co_await wait;
}

void PersonNameCardLogic::scheduleShot(Millis delay) {
  if (m_closed || !isOwnCard()) return;
  m_shotTimer =
      clock().singleShot(delay, [this] { spawn(uploadShot(), QStringLiteral("share card shot")); });
}

// Waits for the photo, compares signatures, then captures and uploads. Failures are only logged; a
// failed metadata read does not stop the upload.
QCoro::Task<> PersonNameCardLogic::uploadShot() {
  const std::weak_ptr<bool> alive = m_alive;
  try {
    const auto uid = signedInUid();
    // Checked again although scheduleShot did so, since the account may have changed during the
    // delay.
    if (!uid || *uid != m_person.uid || m_closed) co_return;
    const QString photo = shotPhotoUrl();
    if (!photo.isEmpty()) {
      auto loading = shotPhotoLoaded(photo);
      // The order matters: m_closed belongs to the card and may be read only once `alive` shows
      // that the card still exists. A false that comes from closing is no error.
      if (!co_await std::move(loading) && !alive.expired() && !m_closed)
        throw Error(errc::kUnavailable, QStringLiteral("the photo %1 did not load").arg(photo));
    }
    if (alive.expired() || m_closed) co_return;
    // From here on the card may close: the upload goes on with what it holds.
    const QPointer<QQuickItem> area = m_shotArea;
    // A zero width would also make the capture scale below a division by zero.
    if (!area || area->width() <= 0) co_return;
    const QString signature = shotSignature();
    const auto storage = PluginRegistry::instance().get<platform::files::FileStorage>();
    const platform::files::StorageReference ref = storage->ref(shotPath(*uid));
    bool unchanged = false;
    try {
      auto reading = ref.getMetadata();
      const platform::files::ObjectMetadata stored = co_await std::move(reading);
      unchanged = stored.customMetadata.contains(QStringLiteral("sig")) &&
                  stored.customMetadata.value(QStringLiteral("sig")) == signature;
    } catch (...) {
      // No picture yet, or none that can be read: made again.
    }
    // The card may have closed while the stored picture was read: nothing is left to take.
    if (unchanged || !area || area->width() <= 0) co_return;
    // The scale is the wanted width over the item's width, so an item 400 wide is captured at
    // kShotWidth / 400.
    auto capturing = ShareSheetLogic::capture(area, kShotWidth / area->width());
    const QImage shot = co_await std::move(capturing);
    const QByteArray png = ShareSheetLogic::pngOf(shot);
    if (png.isEmpty()) co_return;
    platform::files::SettableMetadata metadata;
    metadata.contentType = QStringLiteral("image/png");
    metadata.customMetadata = {{QStringLiteral("sig"), signature},
                               {QStringLiteral("width"), QString::number(shot.width())},
                               {QStringLiteral("height"), QString::number(shot.height())}};
    auto uploading = ref.putData(png, metadata);
    co_await std::move(uploading);
  } catch (...) {
    qDebug().noquote() << "ProfileShareSheet share card shot: " +
                              describeException(std::current_exception());
  }
}

void PersonNameCardLogic::hydrate() {
  spawn(load(), QStringLiteral("name card settings"));
}

QCoro::Task<> PersonNameCardLogic::load() {
  const std::weak_ptr<bool> alive = m_alive;
  auto loading = ProfileCardSettingsService::load();
  const ProfileCardSettings loaded = co_await std::move(loading);
  if (alive.expired() || m_closed) co_return;
  const int count = static_cast<int>(m_photos.size());
  // A stored index may exceed the photos there are now: 7 with three photos becomes 2, and without
  // photos it is 0.
  const int index = count == 0 ? 0 : std::clamp(loaded.photoIndex, 0, count - 1);
  m_settings = loaded.copyWith(index);
  m_loaded = true;
  if (m_saveWaiting) {
    // The member turned pages before the settings came: their page wins, saved with the switches
    // as stored.
    m_saveWaiting = false;
    scheduleSave();
  } else if (m_currentPage != index) {
    m_currentPage = index;
    if (m_sheet) m_sheet->setPictureName(pictureName());
    emit currentPageChanged();
  }
  scheduleShot(Millis{0});
}

void PersonNameCardLogic::setCurrentPage(int page) {
  // Without photos one page still counts, so page 0 stays valid.
  if (m_closed || page < 0 || page >= std::max<qsizetype>(1, m_photos.size())) return;
  // The pager echoes the page it stands on (its first page as it is built, the saved page once it
  // has jumped there): only another page is a turn.
  if (page == m_currentPage) return;
  m_currentPage = page;
  if (m_sheet) m_sheet->setPictureName(pictureName());
  emit currentPageChanged();
  scheduleShot(kShotDelay);
  // Until the settings have loaded, m_settings does not hold the stored values, and saving it
  // would overwrite them; load does the save instead.
  if (!m_loaded) {
    m_saveWaiting = true;
    return;
  }
  scheduleSave();
}

// The page is read when the timer fires, so the save takes the page shown at that moment.
void PersonNameCardLogic::scheduleSave() {
  m_saveTimer = clock().singleShot(kSaveDelay, [this] {
    spawn(ProfileCardSettingsService::save(m_settings.copyWith(m_currentPage)),
          QStringLiteral("name card settings save"));
  });
}

// May run more than once, as the destructor calls it too. m_closed is set before the photo wait is
// released, so a resumed uploadShot sees it and stops quietly.
void PersonNameCardLogic::close() {
  m_closed = true;
  m_saveTimer.cancel();
  m_shotTimer.cancel();
  if (m_photoWait) {
    auto wait = std::move(*m_photoWait);
    m_photoWait.reset();
    wait.complete(false);
  }
}

}  // namespace mrv
