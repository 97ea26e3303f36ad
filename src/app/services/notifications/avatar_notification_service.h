#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include "engine/clock.h"

namespace mrv {

// Small PNG files for the pictures of notifications: a sender's avatar or an activity's image,
// downloaded and shrunk, or a letter drawn on a circle when none can be had. Every file lies
// directly in one cache folder: ids and tags from pushes are made safe before they become part of
// a file name, so no id can name a file elsewhere. The folder is trimmed to kKeptFiles once it
// holds more than kMaxFiles.
class AvatarNotificationService {
 public:
  // The name callers fall back to when no picture file could be had.
  static constexpr auto kNoIcon = "ic_notification";
  static constexpr int kSide = 144;
  static constexpr int kMaxFiles = 100;
  static constexpr int kKeptFiles = 80;
  static constexpr int kMaxNamePart = 48;

  // Bytes of a picture URL; empty when it could not be had.
  using Fetch = std::function<QCoro::Task<QByteArray>(QUrl)>;
  // Where a picture's bytes come from, each asked only when the one before gave nothing: the
  // service's own request (which asks for an image), a plain request of the app, and, once both
  // failed twice, the app's image cache (which answers from disk or downloads it itself).
  struct Sources {
    Fetch fetch;
    Fetch plainFetch;
    Fetch imageCache;
  };
  static constexpr Millis kFetchLimit{8000};
  static constexpr Millis kImageCacheLimit{6000};

  AvatarNotificationService(QString cacheFolder, Fetch fetch);
  AvatarNotificationService(QString cacheFolder, Sources sources);
  // The app's one instance: the cache folder of the app, pictures through its network access.
  static std::shared_ptr<AvatarNotificationService> forApp();

  // A file name part for any text: letters, digits, "-" and "_" kept, every other character "_";
  // cut to kMaxNamePart with a digest of the whole text, so two ids never share a name.
  static QString safeNamePart(const QString& text);

  // The absolute path of the icon of `url` (for `ownerId`), or kNoIcon.
  QCoro::Task<QString> notificationIcon(QString url, QString ownerId);
  // The letter drawn for a member: the display name's first character as a reader sees it (a
  // Latin letter in upper case), else the id's first letter or digit, else "?"; for an activity,
  // a capital letter its id picks.
  static QString letterOf(const QString& id, bool isActivity, const QString& displayName);
  // A letter on a circle for a member (its initial) or an activity (a letter its id picks).
  QString defaultAvatar(const QString& id, bool isActivity, const QString& displayName = {});
  // An activity tag's symbol (`glyph`, a code point of the app's symbol font) on the activity's
  // circle; the activity's letter when it cannot be drawn.
  QString describeIconFile(const QString& tag, const QString& activityId, int glyph);
  // The member's newest downloaded avatar, or an empty text.
  QString latestAvatar(const QString& ownerId) const;
  void clearCache();

  QString cacheFolder() const { return m_folder; }

 private:
  QString pathOf(const QString& fileName) const;
  // The bytes of a picture URL from the first source that has them, or nothing.
  QCoro::Task<QByteArray> fetchBytes(QUrl url);
  // Keeps a picture as the icon of `url` for `owner`: shrunk, written, and pinned as the
  // owner's latest avatar. Answers the path, or an empty text when nothing was written.
  QString keep(const QString& path, const QByteArray& bytes, const QString& owner);
  bool write(const QString& path, const QByteArray& png);
  void trim();

  QString m_folder;
  Sources m_sources;
  QHash<QString, QString> m_memo;
};

}  // namespace mrv
