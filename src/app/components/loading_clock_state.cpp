/*
 * Steps a highlight round a ring of 15 tags and gives the caption of the highlighted one. A
 * periodic timer raises a counter, the index is that counter folded into the ring, and the caption
 * is looked up from the tag at that index, so one signal announces both. The counter is set
 * lazily, by whichever comes first, a read or a timer step. The caption lookup is shared by all
 * instances.
 */
#include "app/components/loading_clock_state.h"

#include <QDateTime>
#include <QVariantMap>

#include "app/i18n/translator.h"

namespace mrv {
namespace {

QString lookUpInTable(const QString& key) {
  return mrv::tr(key);
}

// Returned as a mutable reference so that setCaptionLookup can replace the one shared function.
LoadingClockState::Lookup& captionLookup() {
  static LoadingClockState::Lookup lookup = lookUpInTable;
  return lookup;
}

}  // namespace

// The list must hold at least kEntryCount entries, because caption() takes at(index()) with an
// index up to 14.
const QVector<LoadingClockState::Tag>& LoadingClockState::tags() {
  static const QVector<Tag> list = {
      {QStringLiteral("Outdoor"), 0xE50A},     // hiking
      {QStringLiteral("Music"), 0xE405},       // music_note
      {QStringLiteral("Arts"), 0xE40A},        // palette
      {QStringLiteral("Drinks"), 0xE540},      // local_bar
      {QStringLiteral("Coffee"), 0xEB44},      // local_cafe
      {QStringLiteral("Shopping"), 0xF1CC},    // shopping_bag
      {QStringLiteral("Movies"), 0xE02C},      // movie
      {QStringLiteral("Games"), 0xEA28},       // sports_esports
      {QStringLiteral("Explore"), 0xE87A},     // explore
      {QStringLiteral("Food"), 0xE56C},        // restaurant
      {QStringLiteral("Ideas"), 0xE0F0},       // lightbulb
      {QStringLiteral("Meditation"), 0xEA78},  // self_improvement
      {QStringLiteral("Social"), 0xF233},      // groups
      {QStringLiteral("Kids"), 0xEB41},        // child_care
      {QStringLiteral("Pets"), 0xE91D},        // pets
  };
  return list;
}

void LoadingClockState::setCaptionLookup(Lookup lookup) {
  captionLookup() = lookup ? std::move(lookup) : Lookup(lookUpInTable);
}

// For "Outdoor" the keys are "outdoor", "outdoor1", "outdoor2" and "outdoor3". With an empty
// lookup all four texts are empty, and the three joining line feeds are removed, leaving an empty
// caption.
QString LoadingClockState::captionFor(const QString& tagName, const Lookup& lookup) {
  const QString k = tagName.toLower();
  const auto text = [&lookup](const QString& key) { return lookup ? lookup(key) : QString(); };
  QString joined = QStringList{text(k), text(k + QLatin1Char('1')), text(k + QLatin1Char('2')),
                               text(k + QLatin1Char('3'))}
                       .join(QLatin1Char('\n'));
  // Triples must go before pairs: a lone text "A" joins to "A" and three line feeds, and removing
  // pairs first would leave one line feed behind.
  joined.remove(QStringLiteral("\n\n\n"));
  joined.remove(QStringLiteral("\n\n"));
  return joined;
}

LoadingClockState::LoadingClockState(QObject* parent) : QObject(parent) {
  startStepping();
}

void LoadingClockState::startStepping() {
  m_timer = clock().periodic(kStep, [this] {
    // Goes through counter(), not m_counter, because the first step may come before anything has
    // read the index.
    m_counter = counter() + 1;
    emit indexChanged();
  });
}

void LoadingClockState::setRunning(bool running) {
  // Besides sparing a signal, this keeps a repeated true from starting a second timer.
  if (m_running == running) return;
  m_running = running;
  if (running) {
    startStepping();
  } else {
    m_timer.cancel();
  }
  emit runningChanged();
}

int LoadingClockState::counter() const {
  if (!m_counter) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock().nowMillis()).toLocalTime();
    // At second 47 the ring starts at 47 % 15 = 2, "Arts". The member is mutable so that this
    // const read can fix the start.
    m_counter = now.time().second() % kEntryCount;
  }
  return *m_counter;
}

int LoadingClockState::index() const {
  // The % operator keeps the sign of its left side, so the second fold maps a negative counter
  // into range too: -1 becomes 14.
  return ((counter() % kEntryCount) + kEntryCount) % kEntryCount;
}

QVariantList LoadingClockState::entries() const {
  QVariantList list;
  for (const Tag& tag : tags())
    list.append(QVariantMap{{QStringLiteral("tag"), tag.name}, {QStringLiteral("icon"), tag.icon}});
  return list;
}

QString LoadingClockState::caption() const {
  return captionFor(tags().at(index()).name, captionLookup());
}

}  // namespace mrv
