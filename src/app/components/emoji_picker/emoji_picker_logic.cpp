/*
 * Drives the emoji picker: it decides which emojis are shown, from the recents, a category or a
 * search, and records picks. The recents are read during construction, while the catalogue arrives
 * later from another thread, so the recents tab can fill before the other tabs do. The shown list
 * is not stored but worked out on each read from the tab, the search state and the catalogue,
 * which is why changes to any of them emit the same signal.
 */
#include "emoji_picker_logic.h"

#include <QPointer>

#include "emoji_catalog.h"
#include "engine/async.h"
#include "engine/off_thread.h"
#include "engine/plugin_registry.h"
#include "platform/prefs/preferences.h"

namespace mrv {
namespace {

// The bar's icons: history, then the emoji categories (Material Symbols code points).
constexpr std::pair<const char*, int> kTabs[] = {
    {"recents", 0xe889}, {"smileys", 0xea22}, {"people", 0xea1d},     {"animals", 0xea1c},
    {"food", 0xea1b},    {"travel", 0xea1f},  {"activities", 0xea23}, {"objects", 0xea24},
    {"symbols", 0xea1e}, {"flags", 0xea1a},
};
// Tab 0 is the recents and tab n shows category n - 1, so the table needs one row more than there
// are categories, in the order of the enum.
static_assert(std::size(kTabs) == EmojiCatalog::kCategoryCount + 1);

std::shared_ptr<platform::Preferences> preferences() {
  return PluginRegistry::instance().tryGet<platform::Preferences>();
}

}  // namespace

EmojiPickerLogic::EmojiPickerLogic(QObject* parent) : QObject(parent) {
  readRecents();
  spawn(load(), QStringLiteral("emoji catalogue"));
}

EmojiPickerLogic::~EmojiPickerLogic() = default;

QCoro::Task<> EmojiPickerLogic::load() {
  if (m_catalog) co_return;
  QPointer<EmojiPickerLogic> self(this);
  auto reading = runOffThread([] { return EmojiCatalog::shipped(); });
  auto catalog = co_await std::move(reading);
  // The picker may have been destroyed during the wait, so the pointer is tested before any member
  // is touched. The second test covers two overlapping loads: the later one to finish changes
  // nothing.
  if (!self || m_catalog) co_return;
  m_catalog = std::move(catalog);
  emit changed();
}

void EmojiPickerLogic::readRecents() {
  const auto prefs = preferences();
  m_recents = prefs ? prefs->getStringList(QLatin1String(kRecentsKey)).value_or(QStringList())
                    : QStringList();
  // A stored list longer than the limit loses its tail, which holds the oldest picks.
  if (m_recents.size() > kRecentsLimit) m_recents = m_recents.mid(0, kRecentsLimit);
}

QVariantList EmojiPickerLogic::tabs() const {
  QVariantList out;
  for (const auto& [id, icon] : kTabs)
    out.append(
        QVariantMap{{QStringLiteral("id"), QLatin1String(id)}, {QStringLiteral("icon"), icon}});
  return out;
}

void EmojiPickerLogic::setCurrentTab(int tab) {
  if (tab < 0 || tab > EmojiCatalog::kCategoryCount || tab == m_tab) return;
  m_tab = tab;
  emit changed();
}

QVariantList EmojiPickerLogic::emojis() const {
  QVariantList out;
  const auto add = [&out](const QString& text, bool hasTones) {
    out.append(QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("hasTones"), hasTones}});
  };
  if (!m_searching && m_tab == kRecentsTab) {
    // Recents are shown without the catalogue too, just with no tones marked; the signal sent
    // after loading makes the view read them again.
    for (const QString& emoji : m_recents)
      add(emoji, m_catalog && !m_catalog->tonesOf(emoji).isEmpty());
    return out;
  }
  if (!m_catalog) return out;
  // A search takes precedence over the selected tab, and an empty query shows nothing. With tab 1
  // and no search, category 0, the smileys, is shown.
  const QList<EmojiCatalog::Emoji> shown =
      m_searching ? m_catalog->search(m_query, kSearchLimit)
                  : m_catalog->category(static_cast<EmojiCatalog::Category>(m_tab - 1));
  for (const EmojiCatalog::Emoji& emoji : shown) add(emoji.text, !emoji.tones.isEmpty());
  return out;
}

void EmojiPickerLogic::setQuery(const QString& query) {
  if (query == m_query) return;
  m_query = query;
  emit changed();
}

void EmojiPickerLogic::openSearch() {
  if (m_searching) return;
  m_searching = true;
  m_query.clear();
  emit changed();
}

void EmojiPickerLogic::closeSearch() {
  if (!m_searching) return;
  // The tab is left as it was, so closing the search returns to the tab selected underneath.
  m_searching = false;
  m_query.clear();
  emit changed();
}

QStringList EmojiPickerLogic::variantsOf(const QString& emoji) const {
  QStringList variants{emoji};
  if (m_catalog) variants += m_catalog->tonesOf(emoji);
  return variants;
}

void EmojiPickerLogic::pick(const QString& emoji) {
  if (emoji.isEmpty()) return;
  const qsizetype at = m_recents.indexOf(emoji);
  if (at >= 0) {
    m_recents.move(at, 0);
  } else if (m_recents.size() < kRecentsLimit) {
    m_recents.prepend(emoji);
  }
  // Without preferences the new order lasts only as long as this object. The pick is announced in
  // either case, even when full recents did not take the emoji in.
  if (const auto prefs = preferences()) prefs->setStringList(QLatin1String(kRecentsKey), m_recents);
  emit changed();
  emit picked(emoji);
}

}  // namespace mrv
