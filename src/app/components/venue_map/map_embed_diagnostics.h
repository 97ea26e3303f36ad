#pragma once

#include <QDateTime>
#include <QString>

namespace mrv {

// The trail of phases a map sheet goes through while it opens, so that a map that never shows on
// a member's device can be traced: each line goes to the console, the crash reporter's log and a
// rolling log in the preferences. Lines carry phases and sheet names only: never the maps key nor
// a URL that holds it.
class MapEmbedDiagnostics {
 public:
  static constexpr auto kPrefKey = "map_embed_diag_log";
  static constexpr int kMaxLogChars = 16000;

  // Appends "phase_<phase>" with the sheet's context, everywhere.
  static void logPhase(const QString& phase, const QString& context);
  // For a sheet's builder, which cannot wait: the console and the crash reporter only.
  static void appendSync(const QString& context);
  static void append(const QString& tag, const QString& detail);

  // "<local ISO time with milliseconds> [<tag>] <detail>".
  static QString line(const QString& tag, const QString& detail, const QDateTime& at);
  // The rolling log with `line` appended: no leading line break on an empty log, at most the last
  // kMaxLogChars characters.
  static QString appended(const QString& log, const QString& line);
  // The height a map picker gets inside its sheet.
  static double pickerHeight(double screenHeight, double topInset, double bottomInset);

 private:
  static void toConsoleAndCrashLog(const QString& line);
};

}  // namespace mrv
