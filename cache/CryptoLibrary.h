// OpenSSL's libcrypto, opened when the first digest is taken instead of linked: only runs with a
// cache take digests, and loading the library cost every run about 1.4 MB and its start-up.
#pragma once

#include <openssl/evp.h>

#include <string>

struct CryptoLibrary {
  bool loaded = false;
  std::string error;  // why it could not be loaded
  decltype(&EVP_MD_CTX_new) md_ctx_new = nullptr;
  decltype(&EVP_MD_CTX_free) md_ctx_free = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&EVP_DigestInit_ex) digest_init = nullptr;
  decltype(&EVP_DigestUpdate) digest_update = nullptr;
  decltype(&EVP_DigestFinal_ex) digest_final = nullptr;
};

/// The library, loaded on the first call, by any thread.
const CryptoLibrary& Crypto();
