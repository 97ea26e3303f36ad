/*
 * Supplies the sheet of earlier virtual places with its rows. start() works out the country code
 * of the real location and subscribes to the member's history; each snapshot goes through apply(),
 * which sorts it, cuts it to kShown rows and signals the change, and entries() turns those rows
 * into maps for QML. Whether a row is selected is asked of the registered ExploreLogic first, with
 * the member read at construction as the fallback. entryOf() goes the other way and makes an entry
 * from a shown map.
 */
#include "virtual_location_history_logic.h"

#include <QDebug>
#include <QLocale>
#include <QPointer>
#include <algorithm>

#include "app/services/user_service.h"
#include "app/utils/crash_reports.h"
#include "app/utils/user_facing_error.h"
#include "engine/error.h"
#include "engine/service_registry.h"
#include "explore_logic.h"

namespace mrv {
namespace {

// Serves two tables. In the second one, name holds the retired region code and code its
// replacement.
struct CountryName {
  const char* name;
  const char* code;
};
// Matched by exact spelling and case: "Japan" gives JP, "japan" gives nothing.
constexpr CountryName kCountryNames[] = {
    {"United States", "US"}, {"China", "CN"},     {"Japan", "JP"},       {"United Kingdom", "GB"},
    {"Germany", "DE"},       {"France", "FR"},    {"Canada", "CA"},      {"Brazil", "BR"},
    {"Mexico", "MX"},        {"Russia", "RU"},    {"South Korea", "KR"}, {"Singapore", "SG"},
    {"Hong Kong", "HK"},     {"Australia", "AU"}, {"Taiwan", "TW"},      {"Malaysia", "MY"},
    {"Thailand", "TH"},      {"Indonesia", "ID"}, {"Philippines", "PH"}, {"Vietnam", "VN"},
    {"India", "IN"},
};

// Region codes that a locale may still carry, by the codes that replaced them.
constexpr CountryName kRetiredRegions[] = {{"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"},
                                           {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"}};

// Looked up at each use and not stored, so a controller that goes away leaves no dangling pointer
// here. Gives null when none is registered.
ExploreLogic* registeredExplore() {
  return ServiceRegistry::instance().tryFind<ExploreLogic>();
}

// When a controller is registered its answer stands, even if it has no member; the user service is
// asked only without one.
std::optional<models::Person> signedInMember() {
  if (const ExploreLogic* explore = registeredExplore()) return explore->currentMember();
  if (auto* users = ServiceRegistry::instance().tryFind<UserService>()) return users->current();
  return std::nullopt;
}

// An entry without a creation time counts as 0 and so sorts behind the dated ones.
qint64 createdMicros(const models::VirtualLocationHistory& entry) {
  return entry.createdAt ? entry.createdAt->microsSinceEpoch() : 0;
}

}  // namespace

VirtualLocationHistoryLogic::VirtualLocationHistoryLogic(QObject* parent)
    : VirtualLocationHistoryLogic(Dependencies{}, parent) {}

// The member is read once, here. A later change of the signed-in member does not reach this
// object.
VirtualLocationHistoryLogic::VirtualLocationHistoryLogic(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_member(dependencies.member ? dependencies.member() : signedInMember()) {}

VirtualLocationHistoryLogic::~VirtualLocationHistoryLogic() = default;

QString VirtualLocationHistoryLogic::countryCodeOfName(const QString& country) {
  for (const CountryName& known : kCountryNames) {
    if (country == QLatin1String(known.name)) return QString::fromLatin1(known.code);
  }
  return {};
}

// Finds the country of the real location, from the best source to the weakest: the controller's
// code, the country in the member's record, then the region of the locale. Without a member the
// last two are not tried, and the result is empty.
QString VirtualLocationHistoryLogic::realLocationCountryCode(
    const ExploreLogic* explore, const std::optional<models::Person>& member,
    const QLocale& locale) {
  // While a virtual location is on, the controller's code belongs to that place and says nothing
  // about the real one.
  if (explore && !explore->virtualLocationEnabled() && !explore->countryCode().trimmed().isEmpty())
    return explore->countryCode();
  if (!member) return {};
  // Logs and nothing more; the search goes on the same way with or without coordinates.
  if (member->locationCoordinates.size() >= 2) {
    // The desktop has no device reverse geocoder: the member's own record answers instead.
    qDebug().noquote() << QStringLiteral("⚠️ 获取真实位置国家代码失败: ") +
                              QStringLiteral("no reverse geocoder on this desktop");
  }
  if (!member->country.isEmpty()) {
    QString code = countryCodeOfName(member->country);
    // A two-letter value is taken to be a code already, so "jp" becomes "JP". A longer name
    // outside the table, such as "Spain", gives nothing and leaves the answer to the locale.
    if (code.isEmpty() && member->country.size() == 2) code = member->country.toUpper();
    if (!code.isEmpty()) return code;
  }
  if (locale.territory() == QLocale::AnyTerritory) return {};
  QString code = QLocale::territoryToCode(locale.territory());
  // A locale region of "ZR" comes out as "CD". No replacement is itself listed as retired, so the
  // order of the table does not matter.
  for (const CountryName& retired : kRetiredRegions) {
    if (code == QLatin1String(retired.name)) code = QString::fromLatin1(retired.code);
  }
  return code;
}

bool VirtualLocationHistoryLogic::virtualLocationEnabled() const {
  if (const ExploreLogic* explore = registeredExplore()) return explore->virtualLocationEnabled();
  return m_member && m_member->virtualLocationEnabled;
}

bool VirtualLocationHistoryLogic::isSelected(const models::VirtualLocationHistory& entry) const {
  if (!virtualLocationEnabled()) return false;
  // The very point, not the address: two places may share a name.
  if (const ExploreLogic* explore = registeredExplore(); explore && explore->exploreLocation()) {
    // Exact comparison of doubles works because setVirtualLocationFromHistory takes over the
    // entry's point unrounded.
    return explore->exploreLocation()->latitude == entry.location.latitude &&
           explore->exploreLocation()->longitude == entry.location.longitude;
  }
  // A member without stored coordinates matches no entry, since an empty optional never equals a
  // number.
  return m_member && m_member->virtualLatitude == entry.location.latitude &&
         m_member->virtualLongitude == entry.location.longitude;
}

// Builds the rows anew at each call, so "selected" follows the location in force at that moment.
// Absent texts become empty strings, which entryOf() turns back.
QVariantList VirtualLocationHistoryLogic::entries() const {
  QVariantList out;
  for (qsizetype i = 0; i < m_shown.size(); ++i) {
    const models::VirtualLocationHistory& entry = m_shown[i];
    out.append(QVariantMap{{QStringLiteral("index"), static_cast<int>(i)},
                           {QStringLiteral("id"), entry.id.value_or(QString())},
                           {QStringLiteral("address"), entry.address},
                           {QStringLiteral("countryCode"), entry.countryCode.value_or(QString())},
                           {QStringLiteral("countryName"), entry.countryName.value_or(QString())},
                           {QStringLiteral("latitude"), entry.location.latitude},
                           {QStringLiteral("longitude"), entry.location.longitude},
                           {QStringLiteral("selected"), isSelected(entry)}});
  }
  return out;
}

void VirtualLocationHistoryLogic::start() {
  m_realCountryCode = realLocationCountryCode(registeredExplore(), m_member, QLocale());
  // Without a member there is no uid to query by, so the country code is announced and no
  // subscription is made.
  if (!m_member) {
    emit changed();
    return;
  }
  // Both callbacks may arrive after this object has gone, so they hold a guarded pointer and check
  // it first.
  const QPointer<VirtualLocationHistoryLogic> self(this);
  m_live = models::virtualLocationHistoryRef()
               .whereUid({.isEqualTo = m_member->uid})
               .snapshots(
                   [self](const auto& snapshot) {
                     if (!self) return;
                     QList<models::VirtualLocationHistory> entries;
                     for (const auto& doc : snapshot.docs()) {
                       models::VirtualLocationHistory entry = doc.data();
                       entry.id = doc.id();
                       entries.append(entry);
                     }
                     self->apply(std::move(entries));
                   },
                   [self](const Error& error) {
                     if (!self) return;
                     const QString stack = QStringLiteral("virtual_location_history live query");
                     qDebug().noquote()
                         << QStringLiteral("❌ 虚拟位置历史记录查询错误: ") + error.message();
                     qDebug().noquote() << QStringLiteral("   堆栈: ") + stack;
                     recordNonFatalError(error.message(), stack);
                     // The rows of the last good snapshot stay in m_shown; just the loading and
                     // error state change.
                     self->m_loading = false;
                     self->m_error = QVariant::fromValue(
                         CaughtError::fromException(std::make_exception_ptr(error)));
                     self->m_errorStack = stack;
                     emit self->changed();
                   });
}

void VirtualLocationHistoryLogic::apply(QList<models::VirtualLocationHistory> entries) {
  // Newest first, whatever order the snapshot had: times 5, none and 9 become 9, 5, none. The sort
  // is stable, so entries with equal times keep the snapshot's order. It must come before the cut,
  // or newer entries could be lost.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return createdMicros(a) > createdMicros(b);
  });
  const qsizetype total = entries.size();
  m_shown = entries.mid(0, kShown);
  qDebug().noquote()
      << QStringLiteral("📋 虚拟位置历史记录总数: %1, 显示: %2").arg(total).arg(m_shown.size());
  for (qsizetype i = 0; i < m_shown.size(); ++i) {
    qDebug().noquote() << QStringLiteral("📍 历史记录 %1: %2 (%3)")
                              .arg(i)
                              .arg(m_shown[i].address, m_shown[i].countryCode.value_or(QString()));
  }
  // A good snapshot also ends an earlier error, so the sheet recovers without another start().
  m_loading = false;
  m_error = QVariant();
  m_errorStack.clear();
  emit changed();
}

// Reverses entries(): an empty id or country text becomes nullopt again, so a row without an id is
// applied without touching a document. The index and selected keys are ignored, and the creation
// time is not carried over.
models::VirtualLocationHistory VirtualLocationHistoryLogic::entryOf(const QVariantMap& shown) {
  const auto text = [&](const char* key) -> std::optional<QString> {
    const QString value = shown.value(QLatin1String(key)).toString();
    return value.isEmpty() ? std::nullopt : std::optional(value);
  };
  models::VirtualLocationHistory entry;
  entry.id = text("id");
  entry.address = shown.value(QStringLiteral("address")).toString();
  entry.countryCode = text("countryCode");
  entry.countryName = text("countryName");
  entry.location = platform::store::GeoPoint{shown.value(QStringLiteral("latitude")).toDouble(),
                                             shown.value(QStringLiteral("longitude")).toDouble()};
  return entry;
}

}  // namespace mrv
