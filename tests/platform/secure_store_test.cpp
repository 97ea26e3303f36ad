/*
 * Runs one sequence of writes, reads and removals against the file, memory and keychain stores,
 * which must behave alike. roundTrip() awaits each operation before the next; it needs a store
 * without the session keys and removes both again. The file store is also checked for its
 * permissions and for a value read through a second instance.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "platform/keystore/keychain_secure_store.h"
#include "platform/keystore/secure_store.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::platform {
namespace {

using mrv::test::await;

void roundTrip(SecureStore& store) {
  EXPECT_FALSE(await(store.read("session_active_token")));
  await(store.write("session_active_token", "t-1"));
  await(store.write("session_token_uid", "u1"));
  EXPECT_EQ(await(store.read("session_active_token")), QStringLiteral("t-1"));
  await(store.remove("session_active_token"));
  // Removing a key that was never written must complete and leave the other entries alone.
  await(store.remove("never-written"));
  EXPECT_FALSE(await(store.read("session_active_token")));
  EXPECT_EQ(await(store.read("session_token_uid")), QStringLiteral("u1"));
  await(store.remove("session_token_uid"));
}

TEST(SecureStoreTest, FileStoreKeepsValuesAcrossInstancesReadableByTheOwnerOnly) {
  mrv::test::TempWorkspace workspace;
  const QString path = workspace.path("secure_store.json");
  FileSecureStore store(path);
  roundTrip(store);
  await(store.write("session_active_token", "t-2"));
  // The mask drops the owner's bits, so this holds only if none of the four group and other bits
  // is set.
  EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                             QFileDevice::WriteGroup | QFileDevice::WriteOther),
            QFileDevice::Permissions());
  EXPECT_EQ(await(FileSecureStore(path).read("session_active_token")), QStringLiteral("t-2"));
}

TEST(SecureStoreTest, MemoryStoreAndKeychainStoreBehaveAlike) {
  MemorySecureStore memory;
  roundTrip(memory);
  // On a machine without a keyring (as in CI) this runs on the profile file.
  mrv::test::TempWorkspace workspace;
  // The workspace folder's name goes into the first argument, so runs in different folders do not
  // meet each other's entries in a real keyring.
  KeychainSecureStore keychain(
      QStringLiteral("MarovineTest/") + QFileInfo(workspace.root()).fileName(),
      workspace.path("secure_store.json"));
  roundTrip(keychain);
}

}  // namespace
}  // namespace mrv::platform
