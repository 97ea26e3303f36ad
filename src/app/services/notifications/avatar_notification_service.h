#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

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

  AvatarNotificationService(QString cacheFolder, Fetch fetch);
  // The app's one instance: the cache folder of the app, pictures through its network access.
  static std::shared_ptr<AvatarNotificationService> forApp();

  // A file name part for any text: letters, digits, "-" and "_" kept, every other character "_";
  // cut to kMaxNamePart with a digest of the whole text, so two ids never share a name.
  static QString safeNamePart(const QString& text);

  // The absolute path of the icon of `url` (for `ownerId`), or kNoIcon.
  QCoro::Task<QString> notificationIcon(QString url, QString ownerId);
  // A letter on a circle for a member (its initial) or an activity (a letter its id picks).
  QString defaultAvatar(const QString& id, bool isActivity, const QString& displayName = {});
  // The member's newest downloaded avatar, or an empty text.
  QString latestAvatar(const QString& ownerId) const;
  void clearCache();

  QString cacheFolder() const { return m_folder; }

 private:
  QString pathOf(const QString& fileName) const;
  bool write(const QString& path, const QByteArray& png);
  void trim();

  QString m_folder;
  Fetch m_fetch;
  QHash<QString, QString> m_memo;
};

}  // namespace mrv
