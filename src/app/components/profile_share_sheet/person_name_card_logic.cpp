#include "person_name_card_logic.h"

#include <algorithm>

#include "app/components/profile_share_sheet/profile_share_sheet.h"
#include "app/i18n/translator.h"
#include "app/theme/fonts.h"
#include "app/widgets/profile_chips.h"
#include "engine/async.h"

namespace mrv {
namespace {

// Material Symbols code points of the chips and marks.
constexpr int kMaleSymbol = 0xE58E;
constexpr int kFemaleSymbol = 0xE590;
constexpr int kMaleFemaleSymbol = 0xE58D;
constexpr int kPsychologySymbol = 0xEA4A;

QVariantMap chip(int symbol, const QString& family, const QString& label) {
  return {{QStringLiteral("symbol"), symbol},
          {QStringLiteral("family"), family},
          {QStringLiteral("label"), label}};
}

}  // namespace

PersonNameCardLogic::PersonNameCardLogic(models::Person person, ShareSheetLogic* sheet,
                                         QObject* parent)
    : QObject(parent),
      m_person(std::move(person)),
      m_photos(m_person.resolvedProfilePhotoUrls()),
      m_sheet(sheet) {
  if (m_sheet) m_sheet->setPictureName(pictureName());
}

PersonNameCardLogic::~PersonNameCardLogic() = default;

QString PersonNameCardLogic::username() const {
  const QString name = m_person.username.trimmed();
  return name.isEmpty() ? QStringLiteral("—") : name;
}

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

QString PersonNameCardLogic::pictureName() const {
  QString id = m_person.publicId.trimmed();
  if (id.isEmpty()) id = m_person.uid;
  return QStringLiteral("marovine_card_%1_p%2").arg(id).arg(m_currentPage + 1);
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
  const int index = count == 0 ? 0 : std::clamp(loaded.photoIndex, 0, count - 1);
  m_settings = loaded.copyWith(index);
  m_loaded = true;
  if (m_saveWaiting) {
    // The member turned pages before the settings came: their page wins, saved with the switches
    // as stored.
    m_saveWaiting = false;
    scheduleSave();
    co_return;
  }
  if (m_currentPage != index) {
    m_currentPage = index;
    if (m_sheet) m_sheet->setPictureName(pictureName());
    emit currentPageChanged();
  }
}

void PersonNameCardLogic::setCurrentPage(int page) {
  if (m_closed || page < 0 || page >= std::max<qsizetype>(1, m_photos.size())) return;
  // The pager echoes the page it stands on (its first page as it is built, the saved page once it
  // has jumped there): only another page is a turn.
  if (page == m_currentPage) return;
  m_currentPage = page;
  if (m_sheet) m_sheet->setPictureName(pictureName());
  emit currentPageChanged();
  if (!m_loaded) {
    m_saveWaiting = true;
    return;
  }
  scheduleSave();
}

void PersonNameCardLogic::scheduleSave() {
  m_saveTimer = clock().singleShot(kSaveDelay, [this] {
    spawn(ProfileCardSettingsService::save(m_settings.copyWith(m_currentPage)),
          QStringLiteral("name card settings save"));
  });
}

void PersonNameCardLogic::close() {
  m_closed = true;
  m_saveTimer.cancel();
}

}  // namespace mrv
