/*
 * Checks the wallet from its key arithmetic up to the logic that creates, stores and reads it. The
 * first tests compare phrases, seeds, derived keys and addresses with published values. The
 * WalletLogic tests then replace the surroundings: an in-memory key store that records writes, a
 * saveAddress callback that can fail, settable entropy and a local server standing in for the
 * chain. With fixed entropy the whole path from phrase to key to saved address is predictable, and
 * the balance tests inspect the JSON-RPC request as well as the parsed reply.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>

#include "app/models/person.h"
#include "app/services/wallet/token_contract.h"
#include "app/services/wallet/wallet_keys.h"
#include "app/services/wallet/wallet_logic.h"
#include "engine/async.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "platform/keystore/secure_store.h"
#include "support/fake_face_service.h"
#include "support/log_capture.h"
#include "support/tasks.h"

namespace mrv {
namespace {

using test::await;

// The published BIP-39 vectors (passphrase "TREZOR").
TEST(WalletKeysTest, PhrasesAndSeedsMatchThePublishedVectors) {
  struct Case {
    const char* entropy;
    const char* phrase;
    const char* seed;
  };
  const Case cases[] = {
      {"00000000000000000000000000000000",
       "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
       "about",
       "c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e53495531f09a6987599d18264c1e1c92f2"
       "cf141630c7a3c4ab7c81b2f001698e7463b04"},
      {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
       "legal winner thank year wave sausage worth useful legal winner thank yellow",
       "2e8905819b8723fe2c1d161860e5ee1830318dbf49a83bd451cfb8440c28bd6fa457fe1296106559a3c80937a1c"
       "1069be3a3a5bd381ee6260e8d9739fce1f607"},
      {"80808080808080808080808080808080",
       "letter advice cage absurd amount doctor acoustic avoid letter advice cage above",
       "d71de856f81a8acc65e6fc851a38d4d7ec216fd0796d0a6827a3ad6ed5511a30fa280f12eb2e47ed2ac03b5c462"
       "a0358d18d69fe4f985ec81778c1b370b652a8"},
      {"ffffffffffffffffffffffffffffffff", "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong",
       "ac27495480225222079d7be181583751e86f571027b0497b5b5d11218e0a8a13332572917f0f8e5a589620c6f15"
       "b11c61dee327651a14c34e18231052e48c069"},
  };
  // The seed is made from the phrase just produced, not from the expected text, so the two
  // functions are also checked as a chain.
  for (const Case& c : cases) {
    const QString phrase = wallet::phraseFromEntropy(QByteArray::fromHex(c.entropy));
    EXPECT_EQ(phrase, QLatin1String(c.phrase)) << c.entropy;
    EXPECT_EQ(wallet::seedFromPhrase(phrase, QStringLiteral("TREZOR")).toHex(), c.seed)
        << c.entropy;
  }
  // BIP-39 takes 16 to 32 bytes in steps of 4; 15 bytes are refused with an empty phrase instead
  // of an exception.
  EXPECT_TRUE(wallet::phraseFromEntropy(QByteArray(15, '\0')).isEmpty());
}

// BIP-32 test vector 1: keys and chain codes along m/0'/1/2'/2/1000000000.
TEST(WalletKeysTest, TheKeyTreeMatchesThePublishedVector) {
  const QByteArray seed = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
  struct Case {
    const char* path;
    const char* key;
    const char* chainCode;
  };
  const Case cases[] = {
      {"m", "e8f32e723decf4051aefac8e2c93c9c5b214313817cdb01a1494b917c8436b35",
       "873dff81c02f525623fd1fe5167eac3a55a049de3d314bb42ee227ffed37d508"},
      {"m/0'", "edb2e14f9ee77d26dd93b4ecede8d16ed408ce149b6cd80b0715a2d911a0afea",
       "47fdacbd0f1097043b78c63c20c34ef4ed9a111d980047ad16282c7ae6236141"},
      {"m/0'/1", "3c6cb8d0f6a264c91ea8b5030fadaa8e538b020f0a387421a12de9319dc93368",
       "2a7857631386ba23dacac34180dd1983734e444fdbf774041578e9b6adb37c19"},
      {"m/0'/1/2'", "cbce0d719ecf7431d88e6a89fa1483e02e35092af60c042b1df2ff59fa424dca",
       "04466b9cc8e161e966409ca52986c584f07e9dc81f735db683c3ff6ec7b1503f"},
      {"m/0'/1/2'/2", "0f479245fb19a38a1954c5c7c0ebab2f9bdfd96a17563ef28a6a4b1a2a764ef4",
       "cfb71883f01676f587d023cc53a35bc7f88f724b1f8c2892ac1275ac822a3edd"},
      {"m/0'/1/2'/2/1000000000", "471b76e389e528d6de6d816857e012c5455051cad6660850e58372a6c3e6e7c8",
       "c783e67b921d2beb8f6b389cc646d7263b4145701dadd2161548a8b078e65e9e"},
  };
  // An apostrophe marks a hardened step, which adds 2^31 to the index, so the path list covers
  // both kinds of derivation. The chain code is compared too, because an error there would show in
  // the key only one level further down.
  for (const Case& c : cases) {
    const auto node = wallet::nodeAtPath(seed, QLatin1String(c.path));
    ASSERT_TRUE(node) << c.path;
    EXPECT_EQ(node->key.toHex(), c.key) << c.path;
    EXPECT_EQ(node->chainCode.toHex(), c.chainCode) << c.path;
  }
  // A path must start at "m" and have numbers for its steps; otherwise no node is returned.
  EXPECT_FALSE(wallet::nodeAtPath(seed, QStringLiteral("m/x")));
  EXPECT_FALSE(wallet::nodeAtPath(seed, QStringLiteral("0/1")));
}

TEST(WalletKeysTest, AddressesCarryTheMixedCaseChecksum) {
  // The EIP-55 examples, given in lower case.
  for (const char* expected :
       {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
        "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB",
        "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb"}) {
    // EIP-55 picks the case of each letter from a Keccak-256 hash of the lower-case digits, so the
    // expected form can be rebuilt from lower-case input alone.
    EXPECT_EQ(wallet::checksummedAddress(QString::fromLatin1(expected).toLower()),
              QLatin1String(expected));
  }
  // An address of the wrong length gives an empty string, which callers can test for.
  EXPECT_TRUE(wallet::checksummedAddress(QStringLiteral("0x1234")).isEmpty());

  // The all-"abandon" phrase's first Ethereum account.
  const auto made = wallet::walletFromEntropy(QByteArray(16, '\0'));
  ASSERT_TRUE(made);
  // The private key is kept as bare hex, while the address carries "0x"; the logic tests below
  // rely on the same forms.
  EXPECT_EQ(made->privateKeyHex,
            QStringLiteral("1ab42cc412b618bdea3a599e3c9bae199ebf030895b039e9db1e30dafb12b727"));
  EXPECT_EQ(made->address, QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94"));
}

TEST(WalletKeysTest, FreshEntropyMakesADifferentWalletEachTime) {
  // Random bytes have no expected value, so the test checks their length and that two draws
  // differ.
  const QByteArray first = wallet::secureEntropy();
  EXPECT_EQ(first.size(), wallet::kEntropyBytes);
  EXPECT_NE(first, wallet::secureEntropy());
}

// A key store that also counts its writes.
class CountingKeyStore : public platform::MemorySecureStore {
 public:
  QCoro::Task<> write(QString key, QString value) override {
    // The key name is noted before the base class stores the value, so the list gives the order in
    // which writes were asked for.
    written.append(key);
    return MemorySecureStore::write(std::move(key), std::move(value));
  }
  QStringList written;
};

// Members here outlive the WalletLogic objects made from them. A test can therefore drop one logic
// and make another over the same key store to act out a restart.
class WalletLogicTest : public ::testing::Test {
 protected:
  // The member is copied into the callback and stays fixed for the life of the logic. The
  // saveFails and entropy fields are read through the fixture at each call, so changing them also
  // affects a logic that already exists.
  std::unique_ptr<WalletLogic> makeLogic(std::optional<models::Person> member,
                                         wallet::WalletSettings settings = {}) {
    return std::make_unique<WalletLogic>(WalletLogic::Dependencies{
        .keys = keys,
        .currentMember = [member] { return member; },
        .saveAddress = [this](QString address) -> QCoro::Task<> {
          // Thrown inside a coroutine, so the error reaches the logic when it awaits the task, as
          // a failed backend call would.
          if (saveFails) throw Error(errc::kUnavailable, QStringLiteral("the backend is offline"));
          saved.append(address);
          co_return;
        },
        .network = std::make_shared<QNetworkAccessManager>(),
        .settings = std::move(settings),
        .entropy = [this] { return entropy; },
    });
  }
  wallet::WalletSettings chain() const {
    return {chainService.url(), QStringLiteral("0x00000000000000000000000000000000000000aa")};
  }

  std::shared_ptr<CountingKeyStore> keys = std::make_shared<CountingKeyStore>();
  QStringList saved;
  bool saveFails = false;
  // The second entropy of the phrase vectors above, so the phrase to expect is already known.
  QByteArray entropy = QByteArray::fromHex("7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f");
  test::FakeFaceService chainService;
};

TEST_F(WalletLogicTest, AMemberWithoutAnAddressGetsOneWalletWhoseKeyStaysInTheKeyStore) {
  test::LogCapture log(false);
  auto logic = makeLogic(models::Person{.uid = QStringLiteral("ann")});
  await(logic->checkWallet());

  // One write per entry, the private key first; a second wallet or a repeated write would lengthen
  // the list.
  EXPECT_EQ(keys->written, QStringList({"private_key", "mnemonic"}));
  const auto key = await(keys->read(QStringLiteral("private_key")));
  const auto phrase = await(keys->read(QStringLiteral("mnemonic")));
  ASSERT_TRUE(key && phrase);
  // A 32-byte key is 64 hex digits, without "0x".
  EXPECT_EQ(key->size(), 64);
  EXPECT_EQ(*phrase,
            QStringLiteral(
                "legal winner thank year wave sausage worth useful legal winner thank yellow"));
  ASSERT_EQ(saved.size(), 1);
  EXPECT_EQ(saved.first().size(), 42);
  // The address is worked out again from the stored key, which proves that the saved address and
  // the kept key belong together.
  EXPECT_EQ(saved.first(), wallet::addressOfKey(QByteArray::fromHex(key->toLatin1())));
  // Nothing of the secrets reached the console.
  EXPECT_FALSE(log.contains(*key));
  // One word that occurs in the phrase is enough to catch a log line that prints only part of it.
  EXPECT_FALSE(log.contains(QStringLiteral("sausage")));

  // The accessors below are filled by getWallet(), which reads the entries back from the key
  // store.
  await(logic->getWallet());
  EXPECT_EQ(logic->privateKey(), *key);
  EXPECT_EQ(logic->mnemonic(), *phrase);
}

// The keys are written before the address is saved: when the save fails, they stay, and the next
// start, finding no address on the member, makes a new wallet in their place.
TEST_F(WalletLogicTest, AnAddressThatCannotBeSavedLeavesTheKeysForTheNextStartToReplace) {
  saveFails = true;
  {
    test::LogCapture log(false);
    auto logic = makeLogic(models::Person{.uid = QStringLiteral("ann")});
    await(logic->checkWallet());
    // checkWallet() finishes normally here: the failed save is logged, not thrown to its caller.
    EXPECT_TRUE(log.contains(QStringLiteral("❌ Wallet creation failed: the backend is offline")))
        << log.text().toStdString();
  }
  EXPECT_TRUE(saved.isEmpty());
  const auto firstKey = await(keys->read(QStringLiteral("private_key")));
  ASSERT_TRUE(firstKey);

  saveFails = false;
  // Other entropy gives another phrase and key, so a replaced wallet can be told from one left in
  // place.
  entropy = QByteArray::fromHex("80808080808080808080808080808080");
  // A new logic over the same key store plays the next start; the temporary lives until await()
  // has returned.
  await(makeLogic(models::Person{.uid = QStringLiteral("ann")})->checkWallet());
  const auto key = await(keys->read(QStringLiteral("private_key")));
  ASSERT_TRUE(key);
  EXPECT_NE(*key, *firstKey);
  EXPECT_EQ(await(keys->read(QStringLiteral("mnemonic"))),
            QStringLiteral("letter advice cage absurd amount doctor acoustic avoid letter advice "
                           "cage above"));
  // The failed attempt added nothing, so the list holds the second wallet's address alone, and it
  // matches the key now stored.
  EXPECT_EQ(saved, QStringList{wallet::addressOfKey(QByteArray::fromHex(key->toLatin1()))});
}

TEST_F(WalletLogicTest, NoWalletIsMadeForAMemberWithAnAddressOrForNoMember) {
  test::LogCapture log;
  await(makeLogic(models::Person{
                      .uid = QStringLiteral("ann"),
                      .web3Address = QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94")})
            ->checkWallet());
  // With no member, the check must end before it touches the key store or the backend.
  auto signedOut = makeLogic(std::nullopt);
  await(signedOut->checkWallet());
  EXPECT_TRUE(keys->written.isEmpty());
  EXPECT_TRUE(saved.isEmpty());
  EXPECT_TRUE(log.contains(QStringLiteral("❌ User not logged in, skipping wallet check")));
  // A device without a stored wallet has empty entries.
  await(signedOut->getWallet());
  EXPECT_TRUE(signedOut->privateKey().isEmpty());
  EXPECT_TRUE(signedOut->mnemonic().isEmpty());
}

TEST_F(WalletLogicTest, TheBalanceIsReadFromTheTokenContractInWholeTokens) {
  // The result is in units of 10^-18 token: 0x14d1120d7b160000 is 1,500,000,000,000,000,000, which
  // reads as 1.5.
  chainService.body = R"({"jsonrpc":"2.0","id":1,"result":"0x14d1120d7b160000"})";
  auto logic = makeLogic(
      models::Person{.uid = QStringLiteral("ann"),
                     .web3Address = QStringLiteral("9858EFFD232B4033E47D90003D41EC34ECAEDA94")},
      chain());
  EXPECT_TRUE(logic->balanceAvailable());
  // "0.00" is the text before a read has succeeded; a balance that was read as zero shows as "0.0"
  // further down.
  EXPECT_EQ(logic->balance(), QStringLiteral("0.00"));
  await(logic->getBalance());
  EXPECT_EQ(logic->balance(), QStringLiteral("1.5"));

  ASSERT_EQ(chainService.requests.size(), 1);
  const QJsonObject request = QJsonDocument::fromJson(chainService.requests.last()).object();
  EXPECT_EQ(request.value("method").toString(), QStringLiteral("eth_call"));
  // The parameters are the call object followed by the block tag. The data in the call is 8 hex
  // digits of function selector and one 64-digit word: 24 zeros, then the 40 digits of the
  // address.
  const QJsonObject call = request.value("params").toArray().first().toObject();
  EXPECT_EQ(call.value("to").toString(), chain().tokenContract);
  // balanceOf, with the address lower-cased, "0x" added and padded to one word.
  EXPECT_EQ(call.value("data").toString(),
            QStringLiteral("0x70a08231000000000000000000000000"
                           "9858effd232b4033e47d90003d41ec34ecaeda94"));
  EXPECT_EQ(request.value("params").toArray().last().toString(), QStringLiteral("latest"));

  chainService.body = R"({"jsonrpc":"2.0","id":1,"result":"0x0"})";
  await(logic->getBalance());
  EXPECT_EQ(logic->balance(), QStringLiteral("0.0"));

  // A failed read keeps the last balance.
  chainService.body = R"({"jsonrpc":"2.0","id":1,"result":"0x29a2241af62c0000"})";
  EXPECT_DOUBLE_EQ(
      await(logic->getTokenBalance(QStringLiteral("0x9858effd232b4033e47d90003d41ec34ecaeda94"))),
      3.0);
  // A JSON-RPC error arrives in an ordinary reply body, so it has to be recognised there. The 3.0
  // kept is the one the previous getTokenBalance() call read, as getBalance() last gave 0.0.
  chainService.body = R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"no"}})";
  EXPECT_DOUBLE_EQ(
      await(logic->getTokenBalance(QStringLiteral("0x9858effd232b4033e47d90003d41ec34ecaeda94"))),
      3.0);
}

// The balance is read one frame after start-up, while a signed-in member is still being loaded:
// it waits for that sign-in, then reads the member's balance.
TEST_F(WalletLogicTest, TheBalanceWaitsForTheStartUpSignIn) {
  chainService.body = R"({"jsonrpc":"2.0","id":1,"result":"0x29a2241af62c0000"})";
  // Captured by reference below, unlike in makeLogic(), so the test can sign the member in while
  // the read is waiting.
  std::optional<models::Person> member;
  // The callback holds a copy of the completer, and completing this one releases it, so the copies
  // share one state.
  Completer<> signIn;
  WalletLogic logic(WalletLogic::Dependencies{
      .keys = keys,
      .currentMember = [&member] { return member; },
      .saveAddress = {},
      .network = std::make_shared<QNetworkAccessManager>(),
      .settings = chain(),
      .entropy = {},
      .awaitStartupLogin = [signIn]() -> QCoro::Task<> { co_await signIn; },
  });
  bool read = false;
  // The lambda captures nothing and takes references as parameters: parameters are kept in the
  // coroutine's frame, while captures would die with the temporary lambda at the end of this
  // statement. The wallet and the flag must outlive the coroutine, which the wait below sees to
  // when the read finishes.
  spawn([](WalletLogic& wallet, bool& done) -> QCoro::Task<> {
    co_await wallet.getBalance();
    done = true;
  }(logic, read));
  QCoreApplication::processEvents();
  EXPECT_FALSE(read);
  // The member is set before the sign-in completes, because the resumed read looks for the
  // member's address.
  member =
      models::Person{.uid = QStringLiteral("ann"),
                     .web3Address = QStringLiteral("0x9858effd232b4033e47d90003d41ec34ecaeda94")};
  signIn.complete();
  ASSERT_TRUE(QTest::qWaitFor([&] { return read; }, 5000));
  EXPECT_EQ(logic.balance(), QStringLiteral("3.0"));
}

TEST_F(WalletLogicTest, NoAddressOrNoChainReadsNothing) {
  // The chain is configured here, so it is the missing or malformed address that stops the read.
  auto logic = makeLogic(models::Person{.uid = QStringLiteral("ann")}, chain());
  EXPECT_EQ(await(logic->getTokenBalance(QString())), 0.0);
  EXPECT_EQ(await(logic->getTokenBalance(QStringLiteral("0x12"))), 0.0);
  EXPECT_TRUE(chainService.requests.isEmpty());

  // The reverse case: the member has a well-formed address, but the settings are empty, so there
  // is no chain to ask.
  auto unset =
      makeLogic(models::Person{.uid = QStringLiteral("ann"), .web3Address = chain().tokenContract});
  EXPECT_FALSE(unset->balanceAvailable());
  await(unset->getBalance());
  // Still the starting text, as no read took place.
  EXPECT_EQ(unset->balance(), QStringLiteral("0.00"));
  EXPECT_TRUE(chainService.requests.isEmpty());
}

}  // namespace
}  // namespace mrv
