#include "cache/CryptoLibrary.h"

#include "system/DynamicLibrary.h"

namespace {

CryptoLibrary Load() {
  CryptoLibrary crypto;
  void* library = sys::LoadDynamicLibrary(RC_CRYPTO_SONAME, crypto.error);
  if (library == nullptr) {
    crypto.error = std::string(RC_CRYPTO_SONAME) + " could not be loaded (" + crypto.error + ")";
    return crypto;
  }
  std::string missing;
  sys::FindLibraryFunction(library, "EVP_MD_CTX_new", crypto.md_ctx_new, missing);
  sys::FindLibraryFunction(library, "EVP_MD_CTX_free", crypto.md_ctx_free, missing);
  sys::FindLibraryFunction(library, "EVP_sha256", crypto.sha256, missing);
  sys::FindLibraryFunction(library, "EVP_DigestInit_ex", crypto.digest_init, missing);
  sys::FindLibraryFunction(library, "EVP_DigestUpdate", crypto.digest_update, missing);
  sys::FindLibraryFunction(library, "EVP_DigestFinal_ex", crypto.digest_final, missing);
  if (!missing.empty()) {
    crypto.error = std::string(RC_CRYPTO_SONAME) + " lacks " + missing;
    return crypto;
  }
  crypto.loaded = true;
  return crypto;
}

}  // namespace

const CryptoLibrary& Crypto() {
  static const CryptoLibrary library = Load();
  return library;
}
