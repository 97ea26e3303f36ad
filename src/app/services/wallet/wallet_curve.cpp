// The two curve operations of the key tree, on libsecp256k1. Built as a library loaded the first
// time a wallet is made, so that starting the app does not load the curve library.
#include <secp256k1.h>

#include <cstddef>
#include <cstring>

namespace {

secp256k1_context* context() {
  static secp256k1_context* made = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  return made;
}

}  // namespace

extern "C" {

// key := key + tweak (mod n); 0 when the tweak or the result is not a valid secret.
__attribute__((visibility("default"))) int marovineWalletAddToKey(unsigned char key[32],
                                                                  const unsigned char tweak[32]) {
  if (!secp256k1_ec_seckey_verify(context(), key)) return 0;
  return secp256k1_ec_seckey_tweak_add(context(), key, tweak);
}

// The public point of `key`: 33 bytes compressed and 65 uncompressed; 0 for an invalid key.
__attribute__((visibility("default"))) int marovineWalletPublicKey(const unsigned char key[32],
                                                                   unsigned char compressed[33],
                                                                   unsigned char full[65]) {
  secp256k1_pubkey point;
  if (!secp256k1_ec_pubkey_create(context(), &point, key)) return 0;
  size_t size = 33;
  secp256k1_ec_pubkey_serialize(context(), compressed, &size, &point, SECP256K1_EC_COMPRESSED);
  size = 65;
  secp256k1_ec_pubkey_serialize(context(), full, &size, &point, SECP256K1_EC_UNCOMPRESSED);
  std::memset(&point, 0, sizeof point);
  return 1;
}
}
