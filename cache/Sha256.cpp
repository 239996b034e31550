#include "cache/Sha256.h"

#include "cache/CryptoLibrary.h"

namespace {

std::string Hex(const unsigned char* digest, unsigned length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned i = 0; i < length; ++i) {
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 15];
  }
  return text;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  Sha256Builder builder;
  builder.Add(bytes);
  return builder.Finish();
}

bool Sha256Available(std::string& why) {
  why = Crypto().error;
  return Crypto().loaded;
}

// Without the library (which the cache checks before it takes a digest) the digest is empty.
Sha256Builder::Sha256Builder()
    : context(Crypto().loaded ? Crypto().md_ctx_new() : nullptr) {
  if (context != nullptr &&
      Crypto().digest_init(static_cast<EVP_MD_CTX*>(context), Crypto().sha256(), nullptr) != 1) {
    Crypto().md_ctx_free(static_cast<EVP_MD_CTX*>(context));
    context = nullptr;
  }
}

Sha256Builder::~Sha256Builder() {
  if (context != nullptr) Crypto().md_ctx_free(static_cast<EVP_MD_CTX*>(context));
}

void Sha256Builder::Add(std::string_view bytes) {
  if (context != nullptr) {
    Crypto().digest_update(static_cast<EVP_MD_CTX*>(context), bytes.data(), bytes.size());
  }
}

std::string Sha256Builder::Finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (context == nullptr ||
      Crypto().digest_final(static_cast<EVP_MD_CTX*>(context), digest, &length) != 1) {
    return std::string();
  }
  return Hex(digest, length);
}
