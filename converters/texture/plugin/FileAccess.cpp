#include "plugin/FileAccess.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

bool FileExists(const std::string& path) {
  std::error_code failure;
  return std::filesystem::is_regular_file(path, failure);
}

SourceFile::~SourceFile() {
  if (file != nullptr) std::fclose(file);
}

namespace {

// Offsets past 2 GB: the C library's long is 32 bits on Windows.
bool SeekTo(std::FILE* file, uint64_t offset) {
#if defined(_WIN32)
  return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

}  // namespace

bool SourceFile::Open(const std::string& path, std::string& error) {
  file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = std::string("cannot open the file (") + std::strerror(errno) + ")";
    return false;
  }
  std::error_code failure;
  uintmax_t bytes = std::filesystem::file_size(path, failure);
  if (failure) {
    error = "cannot read the file (" + failure.message() + ")";
    return false;
  }
  size = bytes;
  return true;
}

bool SourceFile::Read(uint64_t offset, size_t count, uint8_t* to) {
  if (file == nullptr || offset > size || count > size - offset) return false;
  return SeekTo(file, offset) && std::fread(to, 1, count, file) == count;
}

bool SourceFile::ReadAll(std::vector<uint8_t>& bytes, std::string& error) {
  bytes.clear();
  if (file == nullptr || !SeekTo(file, 0)) {
    error = "cannot read the file";
    return false;
  }
  bytes.reserve(static_cast<size_t>(size));
  uint8_t buffer[65536];
  size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + count);
  }
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  file = nullptr;
  if (failed) {
    error = "cannot read the file";
    return false;
  }
  return true;
}
