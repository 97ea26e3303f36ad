// The Explore controller: what the filter dialog reads and what its controls do.
#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "app/components/venue_search/venue_search_logic.h"
#include "app/i18n/member_languages.h"
#include "app/i18n/translator.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/module_url.h"
#include "engine/async.h"
#include "explore_logic.h"

namespace mrv {
namespace {

using platform::store::DateTime;

// The date picker offers today up to this many days on.
constexpr int kChooseADateDays = 90;

// Precision 0 rounds to the nearest whole number, so 30.0 reads as 30. Ages are held as doubles,
// and setAgeRange has already rounded the ones it stores.
QString wholeNumber(double value) {
  return QString::number(value, 'f', 0);
}

// The weekday, then the day in the locale's short numeric form with the full year.
QString weekdayDateText(const QDate& date) {
  const QLocale locale;
  QString format = locale.dateFormat(QLocale::ShortFormat);
  // Some locales give a two-digit year here: M/d/yy becomes M/d/yyyy. The check comes first
  // because replacing yy inside yyyy would double it to eight letters.
  if (!format.contains(QStringLiteral("yyyy"))) format.replace(QStringLiteral("yy"), "yyyy");
  return locale.dayName(date.dayOfWeek(), QLocale::ShortFormat) + QStringLiteral(", ") +
         locale.toString(date, format);
}

// The date picker sheet takes its dates in this form, and chooseTime reads the same three keys
// from the day it hands back, so the names must agree in both places.
QVariantMap dateMap(const QDate& date) {
  return {{QStringLiteral("year"), date.year()},
          {QStringLiteral("month"), date.month()},
          {QStringLiteral("day"), date.day()}};
}

// The kind is the text removeFilterChip compares against. A new kind here needs a branch there, or
// removing its chip does nothing.
QVariantMap chip(const char* kind, const QString& label) {
  return {{QStringLiteral("kind"), QString::fromLatin1(kind)}, {QStringLiteral("label"), label}};
}

}  // namespace

// ---- what the dialog shows ----

QString ExploreLogic::ageText() const {
  QString text =
      wholeNumber(m_filters.ageMin) + QStringLiteral(" - ") + wholeNumber(m_filters.ageMax);
  // A maximum at kMaxAge stands for no upper limit, hence the plus. Exact comparison of doubles
  // works because setAgeRange clamps to that very constant.
  if (m_filters.ageMax == ExploreFilters::kMaxAge) text += QLatin1Char('+');
  return text;
}

QString ExploreLogic::languagesText() const {
  if (m_filters.languages.isEmpty()) return mrv::tr(QStringLiteral("allLanguages"));
  // Names at most the first two languages; mid copes with a list shorter than that. The stored
  // names are turned into the ones to show before they are joined.
  return memberLanguagesShown(m_filters.languages.mid(0, 2)).join(QStringLiteral(", ")) +
         QStringLiteral("...");
}

QString ExploreLogic::chosenDateText() const {
  const DateTime date = m_filters.timeLimitIn.value_or(DateTime::now());
  // The day is taken in local time because a picked date is kept as local midnight. Two hours east
  // of UTC that instant is 22:00 of the day before, so reading the day in UTC would show the wrong
  // one.
  return weekdayDateText(date.toQDateTime().toLocalTime().date());
}

// Adds a chip for each filter that differs from its unrestricted value. The conditions mirror the
// values removeFilterChip resets to, so a removed chip is gone the next time the list is built.
QVariantList ExploreLogic::filterChips() const {
  QVariantList chips;
  const ExploreFilters& f = m_filters;
  if (f.timeLimit != TimeFilter::allUpcoming) {
    chips.append(chip("time", f.timeLimit == TimeFilter::chooseADate
                                  ? chosenDateText()
                                  : mrv::tr(timeFilterKey(f.timeLimit))));
  }
  // All three audiences together mean no restriction, so a chip appears only when the list has
  // some other size.
  if (f.activityShow.size() != 3) {
    const QStringList titles = audienceTitles();
    QStringList names;
    for (const QString& entry : f.activityShow) {
      bool ok = false;
      const int audience = entry.toInt(&ok);
      // The number indexes titles, so an entry that is no number or lies outside 0 to 2 is skipped
      // before the lookup.
      if (ok && audience >= 0 && audience <= 2) names.append(mrv::tr(titles[audience]));
    }
    chips.append(chip("audience", names.join(QStringLiteral(", "))));
  }
  if (f.gender) {
    chips.append(
        chip("gender", mrv::tr(*f.gender == models::Gender::male ? QStringLiteral("onlyMen")
                                                                 : QStringLiteral("onlyWomen"))));
  }
  if (f.ageMin != ExploreFilters::kMinAge || f.ageMax != ExploreFilters::kMaxAge) {
    chips.append(chip("age", mrv::tr(QStringLiteral("ageRangeTemplate"), {ageText()})));
  }
  if (!f.languages.isEmpty()) {
    chips.append(chip("languages", mrv::tr(QStringLiteral("languagesSelectedTemplate"),
                                           {QString::number(f.languages.size())})));
  }
  // Interests and venues share one chip and one count: 3 interests and 2 venues read as 5. Venues
  // count whether or not they are switched on.
  if (!f.interests.isEmpty() || !f.venues.isEmpty()) {
    chips.append(
        chip("interests", mrv::tr(QStringLiteral("iconsSelectedTemplate"),
                                  {QString::number(f.interests.size() + f.venues.size())})));
  }
  if (f.distance < ExploreFilters::kNoDistanceLimit) {
    chips.append(chip(
        "distance", mrv::tr(QStringLiteral("withinMilesTemplate"), {QString::number(f.distance)})));
  }
  return chips;
}

// Lists every saved venue, including those switched off; the active flag tells them apart. A venue
// without a display name is labelled with its id.
QVariantList ExploreLogic::venueFilters() const {
  QVariantList out;
  for (const models::Venue& venue : m_filters.venues) {
    out.append(QVariantMap{
        {QStringLiteral("id"), venue.id},
        {QStringLiteral("label"), venue.displayName.isEmpty() ? venue.id : venue.displayName},
        {QStringLiteral("logoUrl"), venue.displayLogoUrl()},
        {QStringLiteral("active"), m_filters.activeVenueIds.contains(venue.id)}});
  }
  return out;
}

// ---- what its controls do ----

void ExploreLogic::removeFilterChip(const QString& kind) {
  // The change is made on a copy and handed over whole, so listeners to filtersChanged see one
  // finished state, even where a kind resets several fields.
  ExploreFilters next = m_filters;
  if (kind == QLatin1String("time")) {
    next.timeLimit = TimeFilter::allUpcoming;
    next.timeLimitIn.reset();
  } else if (kind == QLatin1String("audience")) {
    next.activityShow = ExploreFilters::kAllAudiences;
  } else if (kind == QLatin1String("gender")) {
    next.gender.reset();
  } else if (kind == QLatin1String("age")) {
    next.ageMin = ExploreFilters::kMinAge;
    next.ageMax = ExploreFilters::kMaxAge;
  } else if (kind == QLatin1String("languages")) {
    next.languages.clear();
  } else if (kind == QLatin1String("interests")) {
    // The chip counts interests and venues together, so removing it clears both. The active ids go
    // too, as they would otherwise name venues that are no longer saved.
    next.interests.clear();
    next.venues.clear();
    next.activeVenueIds.clear();
  } else if (kind == QLatin1String("distance")) {
    next.distance = ExploreFilters::kNoDistanceLimit;
  } else {
    // An unknown kind leaves before anything is announced or saved.
    return;
  }
  setFilters(next);
  saveState();
}

void ExploreLogic::setDistance(int miles) {
  ExploreFilters next = m_filters;
  // Held between 2 and kNoDistanceLimit, so 1 becomes 2, and the upper end means any distance.
  next.distance = std::clamp(miles, 2, ExploreFilters::kNoDistanceLimit);
  // A control that reports the value already set causes no signal. Nothing is saved here either;
  // filterSheetClosed does that for the changes made in the dialog.
  if (next == m_filters) return;
  setFilters(next);
}

void ExploreLogic::setAgeRange(double from, double to) {
  ExploreFilters next = m_filters;
  next.ageMin = std::clamp(std::ceil(from), ExploreFilters::kMinAge, ExploreFilters::kMaxAge);
  // The minimum is settled first because it is the lower bound here. It cannot exceed kMaxAge,
  // which keeps the bounds in the order std::clamp requires. Within the limits, 24.2 to 30 becomes
  // 25 to 30, and 40 to 35 becomes 40 to 40.
  next.ageMax = std::clamp(std::ceil(to), next.ageMin, ExploreFilters::kMaxAge);
  if (next == m_filters) return;
  setFilters(next);
}

void ExploreLogic::setGender(const QString& gender) {
  ExploreFilters next = m_filters;
  if (gender == QLatin1String("male")) {
    next.gender = models::Gender::male;
  } else if (gender == QLatin1String("female")) {
    next.gender = models::Gender::female;
  } else {
    // Any other text, the empty one included, lifts the gender filter.
    next.gender.reset();
  }
  if (next == m_filters) return;
  setFilters(next);
}

void ExploreLogic::setFilterAudienceSelected(int audience, bool selected) {
  if (audience < 0 || audience > 2) return;
  QStringList show;
  for (int a : audiencesOf(m_filters.activityShow)) show.append(QString::number(a));
  const QString value = QString::number(audience);
  if (selected == show.contains(value)) return;
  // The last audience left cannot be switched off, so this method does not leave the list empty.
  // The caller gets no answer; setAudienceSelected compares the list before and after to learn
  // whether anything changed.
  if (!selected && show.size() == 1) return;
  if (selected) {
    show.append(value);
  } else {
    show.removeAll(value);
  }
  ExploreFilters next = m_filters;
  next.activityShow = show;
  setFilters(next);
}

void ExploreLogic::chooseTimeFilter(const QString& key) {
  const auto filter = timeFilterFromKey(key);
  if (!filter) return;
  // Waits on the member's pick, so it is nobody's background work: spawned, not tracked.
  spawn(chooseTime(*filter), QStringLiteral("chooseTimeFilter"));
}

QCoro::Task<> ExploreLogic::chooseTime(TimeFilter filter) {
  const QPointer<ExploreLogic> self(this);
  // Choosing the filter already in force switches it off again. This holds for chooseADate too, so
  // picking another day takes a second choice to open the sheet.
  if (filter == m_filters.timeLimit) {
    ExploreFilters next = m_filters;
    next.timeLimit = TimeFilter::allUpcoming;
    next.timeLimitIn.reset();
    setFilters(next);
    co_return;
  }
  // Read once, before the wait, so that the range checked after the pick is the one the sheet was
  // given, even if midnight passes while it is open.
  const QDateTime now = DateTime::now().toQDateTime().toLocalTime();
  std::optional<DateTime> date = timeFilterDate(filter, now);
  if (filter == TimeFilter::chooseADate) {
    const QDate today = now.date();
    auto sheet = OverlayService::instance().showSheet(
        {.source = appModuleUrl(QStringLiteral("components/DatePickerSheet.qml")),
         .properties = {{QStringLiteral("firstDate"), dateMap(today)},
                        {QStringLiteral("lastDate"), dateMap(today.addDays(kChooseADateDays))},
                        {QStringLiteral("initialDate"), dateMap(today)}},
         .maxHeightRatio = 0.8});
    const QVariant picked = co_await std::move(sheet);
    // The controller may be destroyed while the sheet is open, so self is tested before any member
    // is touched. An invalid result means no day was picked, and the filters stay as they were.
    if (!self || !picked.isValid()) co_return;
    const QVariantMap day = picked.toMap();
    // A missing key reads as 0, which makes the date invalid, and the check below turns it away.
    const QDate chosen(day.value(QStringLiteral("year")).toInt(),
                       day.value(QStringLiteral("month")).toInt(),
                       day.value(QStringLiteral("day")).toInt());
    // The sheet offers nothing else; a day outside the range is no pick.
    if (!chosen.isValid() || chosen < today || chosen > today.addDays(kChooseADateDays)) co_return;
    date = DateTime::fromQDateTime(chosen.startOfDay());
  }
  // Copied after the wait, not before, so filters changed while the sheet was open are kept.
  ExploreFilters next = m_filters;
  next.timeLimitIn = date;
  next.timeLimit = filter;
  setFilters(next);
}

void ExploreLogic::pickLanguages() {
  // Waits on the member, so it is nobody's background work: spawned, not tracked.
  spawn(chooseLanguages(), QStringLiteral("pickLanguages"));
}

QCoro::Task<> ExploreLogic::chooseLanguages() {
  const QPointer<ExploreLogic> self(this);
  // The names profiles store, so that a chosen language finds the hosts who speak it.
  auto sheet = OverlayService::instance().showSheet(
      {.source = appModuleUrl(QStringLiteral("components/FreeSelectionSheet.qml")),
       .properties = {{QStringLiteral("suggestions"), memberLanguageNames()},
                      {QStringLiteral("initialSelection"), m_filters.languages},
                      {QStringLiteral("shownNames"), memberLanguageShownNames()}},
       .maxHeightRatio = 1.0});
  const QVariant picked = co_await std::move(sheet);
  if (!self || !picked.isValid()) co_return;
  ExploreFilters next = m_filters;
  // The pick replaces the old selection whole. Names without a stored form are dropped and repeats
  // are kept once, so an empty pick means all languages.
  next.languages.clear();
  for (const QString& name : picked.toStringList()) {
    const QString stored = memberLanguageName(name);
    if (!stored.isEmpty() && !next.languages.contains(stored)) next.languages.append(stored);
  }
  setFilters(next);
}

void ExploreLogic::toggleInterest(const QString& tag) {
  ExploreFilters next = m_filters;
  if (next.interests.contains(tag)) {
    next.interests.removeAll(tag);
  } else {
    next.interests.append(tag);
  }
  setFilters(next);
  saveState();
}

void ExploreLogic::toggleVenueFilter(const QString& venueId) {
  ExploreFilters next = m_filters;
  // Only switches the venue on or off; it stays in the saved list. The id should belong to a saved
  // venue, since loadState drops active ids that match none.
  if (next.activeVenueIds.contains(venueId)) {
    next.activeVenueIds.removeAll(venueId);
  } else {
    next.activeVenueIds.append(venueId);
  }
  setFilters(next);
  saveState();
}

void ExploreLogic::askRemoveVenueFilter(const QString& venueId) {
  // Waits on the member, so it is nobody's background work: spawned, not tracked.
  spawn(removeVenueFilter(venueId), QStringLiteral("removeVenueFilter"));
}

// The id is taken by value so that it lives in the coroutine's own frame. A reference could
// dangle, as askRemoveVenueFilter returns while the question is still open.
QCoro::Task<> ExploreLogic::removeVenueFilter(QString venueId) {
  const QPointer<ExploreLogic> self(this);
  QString name = venueId;
  for (const models::Venue& venue : m_filters.venues) {
    if (venue.id == venueId && !venue.displayName.isEmpty()) name = venue.displayName;
  }
  auto asking = OverlayService::instance().confirm(
      mrv::tr(QStringLiteral("commercialPresenceRemoveFilterTitle")),
      mrv::tr(QStringLiteral("commercialPresenceRemoveFilterBody"), {name}),
      mrv::tr(QStringLiteral("cancel")), mrv::tr(QStringLiteral("confirm")));
  const bool confirmed = co_await std::move(asking);
  if (!self || !confirmed) co_return;
  ExploreFilters next = m_filters;
  next.venues.removeIf([&](const models::Venue& venue) { return venue.id == venueId; });
  // The active id must go along with the venue, or the list would name a venue that is no longer
  // there.
  next.activeVenueIds.removeAll(venueId);
  setFilters(next);
  saveState();
}

void ExploreLogic::addVenueFilter() {
  // Waits on the member, so it is nobody's background work: spawned, not tracked.
  spawn(pickVenueForFilter(), QStringLiteral("pickVenueForFilter"));
}

QCoro::Task<> ExploreLogic::pickVenueForFilter() {
  const QPointer<ExploreLogic> self(this);
  const std::optional<models::Venue> venue = co_await VenueSearchLogic::show();
  if (!self || !venue) co_return;
  // Checked after the wait, against the filters as they are now. A venue already saved is left as
  // it is, so one that was switched off stays off.
  for (const models::Venue& saved : m_filters.venues) {
    if (saved.id == venue->id) co_return;
  }
  ExploreFilters next = m_filters;
  next.venues.append(*venue);
  // A newly added venue starts switched on.
  next.activeVenueIds.append(venue->id);
  setFilters(next);
  saveState();
}

void ExploreLogic::filterSheetClosed(const QVariant& how) {
  const QString exit = how.toString();
  // Both exits save what the dialog's setters changed only in memory, but just "done" loads the
  // activities anew. Any other exit does neither.
  if (exit != QLatin1String("done") && exit != QLatin1String("back")) return;
  saveState();
  if (exit == QLatin1String("done")) reload();
}

}  // namespace mrv
