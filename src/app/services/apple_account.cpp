#include "app/services/apple_account.h"

#include <QDebug>

#include "engine/error.h"
#include "platform/auth/auth.h"

namespace mrv {

QString appleProviderUid(const platform::auth::Auth* auth) {
  if (!auth || !auth->currentUser()) return {};
  for (const auto& info : auth->currentUser()->providerData) {
    if (info.providerId == QString::fromLatin1(platform::auth::kAppleProvider)) return info.uid;
  }
  return {};
}

QCoro::Task<bool> adoptEarlierAppleAccount(models::PersonDocumentReference document,
                                           QString apple) {
  try {
    auto query = models::personsRef().whereAppleProviderUid({.isEqualTo = apple}).limit(1).get();
    const auto found = co_await std::move(query);
    if (found.isEmpty() || !found.docs().first().data().isFulfill()) co_return false;
    models::Person copy = found.docs().first().data();
    copy.uid = document.id();
    copy.appleProviderUid = apple;
    // A public id names one member: the earlier document keeps its own, and this one is given a
    // free one after the login, as a new member is.
    copy.publicId.clear();
    auto write = document.reference().set(copy.toJson());
    co_await std::move(write);
    co_return true;
  } catch (const Error&) {
    qWarning().noquote() << "⚠️  Apple 账户迁移查询失败（继续走新建）:"
                         << describeException(std::current_exception());
  }
  co_return false;
}

QCoro::Task<bool> linkAppleProviderUid(models::PersonDocumentReference target, QString apple) {
  if (apple.isEmpty()) co_return false;
  try {
    auto write = target.update({.appleProviderUid = apple});
    co_await std::move(write);
    co_return true;
  } catch (const Error&) {
    qWarning().noquote() << "⚠️ 写入 appleProviderUid 失败:"
                         << describeException(std::current_exception());
  }
  co_return false;
}

}  // namespace mrv
