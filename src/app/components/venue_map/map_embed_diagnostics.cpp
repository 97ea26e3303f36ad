/*
 * Records the steps of opening a map as stamped lines. append sends a line to the console and
 * crash reporter, then reads the stored log, adds the line and writes it back; appendSync leaves
 * the stored log out.
 */
#include "map_embed_diagnostics.h"

#include <QDebug>

#include "engine/clock.h"
#include "engine/plugin_registry.h"
#include "platform/crash/crash_reporter.h"
#include "platform/prefs/preferences.h"

namespace mrv {

QString MapEmbedDiagnostics::line(const QString& tag, const QString& detail, const QDateTime& at) {
  return at.toLocalTime().toString(Qt::ISODateWithMs) + QStringLiteral(" [") + tag +
         QStringLiteral("] ") + detail;
}

QString MapEmbedDiagnostics::appended(const QString& log, const QString& line) {
  QString next = (log.isEmpty() ? line : log + QLatin1Char('\n') + line).trimmed();
  // Keeps the newest end: 15,990 characters, a line break and a 60-character line make 16,051, so
  // the oldest 51 go. The cut may fall inside a line.
  if (next.size() > kMaxLogChars) next = next.right(kMaxLogChars);
  return next;
}

double MapEmbedDiagnostics::pickerHeight(double screenHeight, double topInset, double bottomInset) {
  // A height of 800 with insets of 40 and 20 gives 0.9 * 740 = 666.
  return 0.9 * (screenHeight - topInset - bottomInset);
}

void MapEmbedDiagnostics::toConsoleAndCrashLog(const QString& text) {
  qDebug().noquote() << "[MapEmbed] " + text;
  if (auto reporter = PluginRegistry::instance().tryGet<platform::crash::CrashReporter>()) {
    reporter->log(QStringLiteral("[map_embed] ") + text);
  }
}

void MapEmbedDiagnostics::append(const QString& tag, const QString& detail) {
  const QString text =
      line(tag, detail, QDateTime::fromMSecsSinceEpoch(clock().nowMillis(), Qt::UTC));
  // Done before the preferences are touched, so the line gets out even without them.
  toConsoleAndCrashLog(text);
  // The rolling log is a help for later, never a reason to fail the sheet: a failed write is let
  // be.
  auto prefs = PluginRegistry::instance().tryGet<platform::Preferences>();
  if (!prefs) return;
  const auto stored = prefs->value(QLatin1String(kPrefKey));
  // A missing value, or one that is not a string, counts as an empty log.
  const QString* log = stored ? std::get_if<QString>(&*stored) : nullptr;
  (void)prefs->setValue(QLatin1String(kPrefKey), appended(log ? *log : QString(), text));
}

void MapEmbedDiagnostics::logPhase(const QString& phase, const QString& context) {
  append(QStringLiteral("phase_") + phase, context);
}

void MapEmbedDiagnostics::appendSync(const QString& context) {
  toConsoleAndCrashLog(line(QStringLiteral("builder_entered"), context,
                            QDateTime::fromMSecsSinceEpoch(clock().nowMillis(), Qt::UTC)));
}

}  // namespace mrv
