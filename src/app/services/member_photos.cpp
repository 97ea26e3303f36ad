#include "app/services/member_photos.h"

#include <QDebug>
#include <algorithm>

#include "engine/error.h"

namespace mrv {
namespace {

constexpr int kPhotoSchemeCount = 5;
constexpr int kPhotosPerScheme = 6;

}  // namespace

QCoro::Task<std::optional<models::Person>> restoreRememberedPhotos(
    models::PersonDocumentReference target, models::Person member, QStringList photos,
    QList<QStringList> schemes) {
  using models::Person;
  const bool rememberedUsable =
      std::any_of(photos.begin(), photos.end(), Person::isUsablePhotoUrl) ||
      std::any_of(schemes.begin(), schemes.end(), Person::schemeHasUsablePhoto);
  if (member.hasUsableProfilePhotos() || !rememberedUsable) co_return std::nullopt;
  qInfo().noquote() << "⚠️ 恢复资料中的相片（订阅刷新后可能被覆盖）";
  Person restored = member;
  if (!photos.isEmpty()) restored.photos = photos;
  if (!schemes.isEmpty()) restored.photoSchemes = schemes;
  try {
    auto write = target.update({.photos = restored.photos, .photoSchemes = restored.photoSchemes});
    co_await std::move(write);
    co_return restored;
  } catch (const Error&) {
    qWarning().noquote() << "❌ 恢复相片写回会员文档失败:"
                         << describeException(std::current_exception());
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<models::PersonDocumentSnapshot>> migratePhotosToSchemes(
    models::PersonDocumentReference target, models::Person member) {
  if (!member.photoSchemes.isEmpty() || member.resolvedProfilePhotoUrls().isEmpty())
    co_return std::nullopt;
  QStringList first = member.photos;
  while (first.size() < kPhotosPerScheme) first.append(QString());
  QList<QStringList> schemes{first};
  while (schemes.size() < kPhotoSchemeCount) schemes.append(QStringList(kPhotosPerScheme, {}));
  qInfo().noquote() << "🔁 迁移旧照片到照片方案0（会员升级）";
  auto write =
      target.update({.photos = first, .photoSchemes = schemes, .activePhotoSchemeIndex = 0});
  co_await std::move(write);
  auto reread = target.get();
  co_return co_await std::move(reread);
}

}  // namespace mrv
