#include "MeshFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = std::string("cannot open the file (") + std::strerror(errno) + ")";
    return false;
  }
  bytes.clear();
  std::error_code failure;
  const uintmax_t size = std::filesystem::file_size(path, failure);
  if (!failure) bytes.reserve(static_cast<size_t>(size));
  uint8_t buffer[65536];
  size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.insert(bytes.end(), buffer, buffer + count);
  if (std::ferror(file.get())) {
    error = "cannot read the file";
    return false;
  }
  return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& temporarySuffix, const std::vector<uint8_t>& bytes,
                         std::string& error) {
  const std::string temporary = path + temporarySuffix;
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot create " + temporary + " (" + std::strerror(errno) + ")";
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int writeErrno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    error = "cannot write " + temporary + " (" + std::strerror(written ? errno : writeErrno) + ")";
    std::remove(temporary.c_str());
    return false;
  }
  std::error_code failure;
  std::filesystem::rename(temporary, path, failure);
  if (failure) {
    error = "cannot rename " + temporary + " to " + path + " (" + failure.message() + ")";
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}
