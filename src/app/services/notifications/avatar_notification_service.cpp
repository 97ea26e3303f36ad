#include "app/services/notifications/avatar_notification_service.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <algorithm>

#include "app/theme/fonts.h"
#include "app/utils/graphemes.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/error.h"

namespace mrv {
namespace {

constexpr Millis kRetryPause{400};
constexpr int kLetterPixels = 48;
constexpr QRgb kMemberColour = 0xFF2196F3;
constexpr QRgb kActivityColour = 0xFF6C2624;

QString md5(const QString& text) {
  return QString::fromLatin1(
      QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QByteArray png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The downloaded picture at the icon's size; the bytes as they came when they are no image.
QByteArray shrunk(const QByteArray& bytes) {
  QImage image;
  if (!image.loadFromData(bytes)) return bytes;
  return png(image.scaled(AvatarNotificationService::kSide, AvatarNotificationService::kSide,
                          Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

}  // namespace

QString AvatarNotificationService::letterOf(const QString& id, bool isActivity,
                                            const QString& displayName) {
  if (isActivity) {
    const quint32 hash = qHash(id, 0);  // seed 0: the same in every run
    return QString(QChar(u'A' + int(hash % 26)));
  }
  const QString name = displayName.trimmed();
  if (!name.isEmpty()) {
    // The first character as a reader sees it: an emoji or a letter with its marks whole.
    const QString first = leadingGraphemes(name, 1);
    const QChar unit = first.at(0);
    return first.size() == 1 && unit.unicode() < 128 && unit.isLetter() ? first.toUpper() : first;
  }
  const QString trimmed = id.trimmed();
  if (!trimmed.isEmpty() && trimmed.at(0).unicode() < 128 && trimmed.at(0).isLetterOrNumber())
    return QString(trimmed.at(0).toUpper());
  return QStringLiteral("?");
}

AvatarNotificationService::AvatarNotificationService(QString cacheFolder, Fetch fetch)
    : AvatarNotificationService(std::move(cacheFolder), Sources{.fetch = std::move(fetch)}) {}

AvatarNotificationService::AvatarNotificationService(QString cacheFolder, Sources sources)
    : m_folder(QDir(cacheFolder).absolutePath()), m_sources(std::move(sources)) {}

QString AvatarNotificationService::safeNamePart(const QString& text) {
  QString safe;
  safe.reserve(text.size());
  for (const QChar c : text) {
    const bool plain = c.unicode() < 128 && (c.isLetterOrNumber() || c == u'-' || c == u'_');
    safe.append(plain ? c : QChar(u'_'));
  }
  // Cut or changed: the digest of the whole text keeps different ids apart.
  if (safe != text || safe.size() > kMaxNamePart || safe.isEmpty())
    safe = safe.left(kMaxNamePart - 9) + QLatin1Char('_') + md5(text).left(8);
  return safe;
}

QString AvatarNotificationService::pathOf(const QString& fileName) const {
  const QString path = QDir(m_folder).filePath(fileName);
  // Names are made of safe parts; this only states what they promise.
  Q_ASSERT(QFileInfo(path).absolutePath() == m_folder);
  return path;
}

bool AvatarNotificationService::write(const QString& path, const QByteArray& bytes) {
  if (bytes.isEmpty() || !QDir().mkpath(m_folder)) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return false;
  return file.commit();
}

QCoro::Task<QByteArray> AvatarNotificationService::fetchBytes(QUrl url) {
  for (const Fetch* source : {&m_sources.fetch, &m_sources.plainFetch}) {
    if (!*source) continue;
    try {
      auto fetching = withTimeout((*source)(url), kFetchLimit);
      QByteArray bytes = co_await std::move(fetching);
      if (!bytes.isEmpty()) co_return bytes;
    } catch (...) {
      qDebug().noquote() << QStringLiteral("⚠️ 头像请求失败: ") +
                                describeException(std::current_exception());
    }
  }
  co_return QByteArray();
}

QString AvatarNotificationService::keep(const QString& path, const QByteArray& bytes,
                                        const QString& owner) {
  if (!write(path, shrunk(bytes)) || QFileInfo(path).size() <= 0) {
    QFile::remove(path);
    return {};
  }
  const QString latest = pathOf(QStringLiteral("user_latest_%1.png").arg(safeNamePart(owner)));
  QFile::remove(latest);
  QFile::copy(path, latest);
  return path;
}

QCoro::Task<QString> AvatarNotificationService::notificationIcon(QString url, QString ownerId) {
  url = url.trimmed();
  const QString owner = ownerId.trimmed().isEmpty() ? QStringLiteral("sender") : ownerId.trimmed();
  if (url.isEmpty()) co_return QString::fromLatin1(kNoIcon);
  const QString memoKey = owner + QLatin1Char('_') + url;
  if (const auto memo = m_memo.constFind(memoKey); memo != m_memo.cend()) co_return *memo;
  const QString path =
      pathOf(QStringLiteral("avatar_%1_%2.png").arg(md5(url), safeNamePart(owner)));
  QFileInfo cached(path);
  // Files of earlier versions were named by the URL alone; one is still served when the
  // member's own file is missing.
  const QString older = pathOf(QStringLiteral("avatar_%1.png").arg(md5(url)));
  if (!cached.exists() && QFileInfo::exists(older)) cached = QFileInfo(older);
  if (cached.exists() && cached.size() > 0) co_return cached.absoluteFilePath();
  if (cached.exists()) QFile::remove(cached.absoluteFilePath());

  const QUrl parsed(url);
  const bool web =
      parsed.scheme() == QLatin1String("https") || parsed.scheme() == QLatin1String("http");
  // A picture that is no web address is never fetched here: only the image cache may have it.
  for (int attempt = 1; web && attempt <= 2; ++attempt) {
    auto fetching = fetchBytes(parsed);
    const QByteArray bytes = co_await std::move(fetching);
    if (!bytes.isEmpty()) {
      const QString kept = keep(path, bytes, owner);
      if (!kept.isEmpty()) {
        m_memo.insert(memoKey, kept);
        trim();
        co_return kept;
      }
    }
    qDebug().noquote() << QStringLiteral("⚠️ 头像下载失败 %1/2").arg(attempt);
    if (attempt == 1) {
      auto pause = clock().sleep(kRetryPause);
      co_await std::move(pause);
    }
  }
  qDebug().noquote() << "❌ 所有下载尝试都失败了";
  if (m_sources.imageCache) {
    QByteArray bytes;
    try {
      auto copying = withTimeout(m_sources.imageCache(parsed), kImageCacheLimit);
      bytes = co_await std::move(copying);
    } catch (...) {
      qDebug().noquote() << QStringLiteral("⚠️ 图片缓存复制失败: ") +
                                describeException(std::current_exception());
    }
    if (!bytes.isEmpty()) {
      const QString kept = keep(path, bytes, owner);
      if (!kept.isEmpty()) {
        m_memo.insert(memoKey, kept);
        co_return kept;
      }
    }
  }
  const QString latest = latestAvatar(owner);
  co_return latest.isEmpty() ? QString::fromLatin1(kNoIcon) : latest;
}

QString AvatarNotificationService::latestAvatar(const QString& ownerId) const {
  if (ownerId.trimmed().isEmpty()) return {};
  const QString path =
      pathOf(QStringLiteral("user_latest_%1.png").arg(safeNamePart(ownerId.trimmed())));
  const QFileInfo file(path);
  return file.exists() && file.size() > 0 ? path : QString();
}

QString AvatarNotificationService::defaultAvatar(const QString& id, bool isActivity,
                                                 const QString& displayName) {
  const QString path = pathOf(
      QStringLiteral("default_%1_v3_%2.png")
          .arg(isActivity ? QStringLiteral("activity") : QStringLiteral("user"), safeNamePart(id)));
  if (QFileInfo(path).size() > 0) return path;
  QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(isActivity ? kActivityColour : kMemberColour));
  painter.drawEllipse(0, 0, kSide, kSide);
  QFont font = painter.font();
  font.setPixelSize(kLetterPixels);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, kSide, kSide), Qt::AlignCenter,
                   letterOf(id, isActivity, displayName));
  painter.end();
  return write(path, png(image)) ? path : QString::fromLatin1(kNoIcon);
}

QString AvatarNotificationService::describeIconFile(const QString& tag, const QString& activityId,
                                                    int glyph) {
  QString safeTag = tag;
  for (QChar& c : safeTag) {
    if (!(c.unicode() < 128 && c.isLetterOrNumber())) c = u'_';
  }
  const QString path = pathOf(QStringLiteral("activity_desc_%1_%2_v2.png")
                                  .arg(safeNamePart(safeTag), safeNamePart(activityId)));
  if (QFileInfo(path).size() > 0) return path;
  if (glyph > 0) {
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kActivityColour));
    painter.drawEllipse(0, 0, kSide, kSide);
    // The activity tags' symbols are those of the app's own symbol font.
    QFont font(QString::fromLatin1(fonts::kIconFamily));
    font.setPixelSize(qRound(kSide * 0.48));
    painter.setFont(font);
    painter.setPen(Qt::white);
    const char32_t point = char32_t(glyph);
    painter.drawText(QRect(0, 0, kSide, kSide), Qt::AlignCenter, QString::fromUcs4(&point, 1));
    painter.end();
    if (write(path, png(image))) return path;
  }
  qDebug().noquote() << QStringLiteral("⚠️ 活动品类图标生成失败: ") + tag;
  return defaultAvatar(activityId, true);
}

void AvatarNotificationService::trim() {
  QDir folder(m_folder);
  QFileInfoList files = folder.entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
  if (files.size() <= kMaxFiles) return;
  for (qsizetype i = 0; i < files.size() - kKeptFiles; ++i)
    QFile::remove(files[i].absoluteFilePath());
}

void AvatarNotificationService::clearCache() {
  QDir(m_folder).removeRecursively();
  m_memo.clear();
}

}  // namespace mrv
