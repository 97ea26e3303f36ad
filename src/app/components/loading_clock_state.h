#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVector>
#include <functional>
#include <optional>

#include "engine/clock.h"

namespace mrv {

// The state of `LoadingClock` (`_LoadingClock`): the first 15 activity tags
// on a ring, one highlighted at a time, moving on every 1.5 seconds of the app's clock.
class LoadingClockState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int index READ index NOTIFY indexChanged)
  Q_PROPERTY(QVariantList entries READ entries CONSTANT)
  Q_PROPERTY(QString caption READ caption NOTIFY indexChanged)
  Q_PROPERTY(int dotSize READ dotSize CONSTANT)
  Q_PROPERTY(int iconSize READ iconSize CONSTANT)
  // The highlight moves on only while running; a paused clock keeps its tag.
  Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)

 public:
  static constexpr int kEntryCount = 15;
  static constexpr int kDotSize = 12;
  static constexpr int kIconSize = 35;
  static constexpr Millis kStep{1500};

  struct Tag {
    QString name;  // the catalogue's tag name ("Outdoor")
    int icon;      // Material Symbols code point
  };
  // The first 15 tags of the activity catalogue `kDescribeIcons`. Until the invitations subsystem
  // brings the catalogue, a placeholder list with the catalogue's first 15 names and icons
  // chosen from the icon font.
  static const QVector<Tag>& tags();

  // Looks up a translation key in the current locale; tests swap in their own table, and an
  // empty function restores the translation table.
  using Lookup = std::function<QString(const QString& key)>;
  static void setCaptionLookup(Lookup lookup);
  // The caption: the texts of k, k1, k2 and k3 (k = the tag's name in lower case) joined with
  // line feeds, then every run of three line feeds and then every pair removed.
  static QString captionFor(const QString& tagName, const Lookup& lookup);

  explicit LoadingClockState(QObject* parent = nullptr);

  // Counter modulo 15; the counter starts, at its first read, at the current local second
  // modulo 15.
  int index() const;
  QVariantList entries() const;
  QString caption() const;
  static constexpr int dotSize() { return kDotSize; }
  static constexpr int iconSize() { return kIconSize; }
  bool running() const { return m_running; }
  void setRunning(bool running);

 signals:
  void indexChanged();
  void runningChanged();

 private:
  int counter() const;
  void startStepping();

  mutable std::optional<int> m_counter;
  bool m_running = true;
  Timer m_timer;
};

}  // namespace mrv
