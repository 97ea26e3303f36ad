/*
 * Spreads a list's card colours evenly over a fixed table of keys. assignForList rebuilds a shared
 * in-memory map, counting usable stored keys before it hands the least used ones to the remaining
 * activities. keyOf and pickForNew read that map, so their answers depend on the list assigned
 * last.
 */
#include "app/components/invitation_card/invitation_card_palette.h"

#include <QRandomGenerator>
#include <algorithm>

#include "app/models/activity.h"

namespace mrv {
namespace {

// Activity id → key of the last list assigned; process-wide, never stored.
QHash<QString, QString>& resolved() {
  static QHash<QString, QString> map;
  return map;
}

bool isKey(const QString& text) {
  const auto& all = InvitationCardPalette::entries();
  return std::any_of(all.begin(), all.end(),
                     [&](const auto& e) { return text == QLatin1String(e.key); });
}

QHash<QString, int> zeroCounts() {
  QHash<QString, int> counts;
  for (const auto& e : InvitationCardPalette::entries()) counts.insert(QLatin1String(e.key), 0);
  return counts;
}

}  // namespace

const std::array<InvitationCardPalette::Entry, 7>& InvitationCardPalette::entries() {
  static const std::array<Entry, 7> table = {{
      {"yellow", 0xFFF5BE41},
      {"green", 0xFF34B65C},
      {"orange", 0xFFFF5D00},
      {"pink", 0xFFEA3A87},
      {"aqua", 0xFF8ECED7},
      {"blue", 0xFF3A66E3},
      {"violet", 0xFF921CC4},
  }};
  return table;
}

QStringList InvitationCardPalette::leastUsed(const QHash<QString, int>& counts) {
  if (counts.isEmpty()) return {};
  const int smallest = *std::min_element(counts.cbegin(), counts.cend());
  QStringList keys;
  for (const auto& e : entries()) {
    const QString key = QLatin1String(e.key);
    // A key absent from the counts is skipped, not taken as zero, hence the callers start from
    // zeroCounts.
    if (counts.contains(key) && counts.value(key) == smallest) keys.append(key);
  }
  return keys;
}

QString InvitationCardPalette::pickForNew() {
  QHash<QString, int> counts = zeroCounts();
  for (const QString& key : std::as_const(resolved())) {
    if (counts.contains(key)) ++counts[key];
  }
  const QStringList least = leastUsed(counts);
  // Ties break at random. The pick does not enter the map, so it counts only after a later
  // assignForList.
  return least.at(static_cast<qsizetype>(QRandomGenerator::global()->bounded(least.size())));
}

void InvitationCardPalette::assignForList(const QList<models::Activity>& activities) {
  // Emptying the map drops activities that left the list; the old keys remain for reuse below.
  const QHash<QString, QString> previous = std::exchange(resolved(), {});
  QHash<QString, int> counts = zeroCounts();
  QList<const models::Activity*> pending;
  for (const models::Activity& a : activities) {
    if (!a.id) continue;
    if (a.cardColor && isKey(*a.cardColor)) {
      resolved().insert(*a.id, *a.cardColor);
      ++counts[*a.cardColor];
    } else {
      pending.append(&a);
    }
  }
  // Older activities choose first; equal times keep the list's order.
  std::stable_sort(pending.begin(), pending.end(), [](const auto* x, const auto* y) {
    return x->createdAt.isBefore(y->createdAt);
  });
  for (const models::Activity* a : std::as_const(pending)) {
    QString key = previous.value(*a->id);
    // An earlier key survives only while its count is 0. With eight keyless new activities, seven
    // take yellow to violet and the eighth, all counts now 1, gets yellow.
    if (!isKey(key) || counts.value(key) != 0) key = leastUsed(counts).first();
    resolved().insert(*a->id, key);
    ++counts[key];
  }
}

std::optional<QString> InvitationCardPalette::keyOf(const models::Activity& activity) {
  if (activity.id) {
    // The assigned key wins over the stored one, even if cardColor has changed since.
    const auto it = resolved().constFind(*activity.id);
    if (it != resolved().constEnd()) return *it;
  }
  if (activity.cardColor && isKey(*activity.cardColor)) return activity.cardColor;
  return std::nullopt;
}

QColor InvitationCardPalette::colorOf(const QString& key) {
  for (const auto& e : entries()) {
    if (key == QLatin1String(e.key)) return QColor::fromRgba(e.color);
  }
  return {};
}

}  // namespace mrv
