#include "app/services/apple_account.h"

#include <QDebug>

#include "engine/error.h"
#include "platform/auth/auth.h"

namespace mrv {
namespace {

// The carried-over profile is what the member wrote. Points, privileges, the public id and the
// face verification are the backend's to give, as to any new member: the store refuses a member
// document that brings its own, and a public id names one member (the earlier document keeps its
// own; this one is given a free one after the login).
models::Person withoutServerGrants(models::Person person) {
  const models::Person blank;
  person.publicId = blank.publicId;
  person.rewardPoints = blank.rewardPoints;
  person.maxInvitations = blank.maxInvitations;
  person.myVerifiedFriendsList = blank.myVerifiedFriendsList;
  person.verifiedImages = blank.verifiedImages;
  person.isVerified = blank.isVerified;
  person.internalRole = blank.internalRole;
  person.roleAssignedAt = blank.roleAssignedAt;
  person.roleAssignedBy = blank.roleAssignedBy;
  person.roleHistory = blank.roleHistory;
  person.isManager = blank.isManager;
  person.isAdmin = blank.isAdmin;
  return person;
}

}  // namespace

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
    models::Person copy = withoutServerGrants(found.docs().first().data());
    copy.uid = document.id();
    copy.appleProviderUid = apple;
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
