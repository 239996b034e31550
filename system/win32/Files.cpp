// Files and folders on Windows: attributes, times, whole-file reads, folders, copies, paths.
#include <direct.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include <vector>

#include "TemporaryFileNames.h"
#include "system/win32/FileIdentity.h"
#include "system/win32/SystemError.h"
#include "system/NativeFiles.h"
#include "system/win32/WinApi.h"

namespace sys::native {

namespace {

// 100-nanosecond ticks since 1601 to seconds since 1970, low 32 bits.
uint32_t UnixSeconds(const FILETIME& time) {
  const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<uint32_t>(ticks / 10000000ull - 11644473600ull);
}

bool HoldsWildcard(const std::string& path) { return path.find_first_of("*?") != std::string::npos; }

bool IsDriveRoot(const std::string& folder) {
  return folder.size() == 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/');
}

}  // namespace

bool SetWriteTime(const std::string& path, uint32_t seconds) {
  if (path.empty()) {
    return false;
  }
  const HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  const uint64_t ticks = (static_cast<uint64_t>(seconds) + 11644473600ull) * 10000000ull;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  // The creation time counts in the timestamp too, so both are set.
  const bool set = SetFileTime(file, &time, &time, &time) != 0;
  CloseHandle(file);
  return set;
}

FileStat GetFileStat(const std::string& path) {
  FileStat result;
  // A wildcard would name no file of its own.
  WIN32_FILE_ATTRIBUTE_DATA data {};
  if (path.empty() || HoldsWildcard(path) ||
      GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) == 0) {
    return result;
  }
  const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  result.kind = folder ? FileKind::Folder : FileKind::File;
  const uint32_t created = UnixSeconds(data.ftCreationTime);
  const uint32_t written = UnixSeconds(data.ftLastWriteTime);
  result.timestamp = created > written ? created : written;
  const uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                         data.ftLastWriteTime.dwLowDateTime;
  result.writeTimeNs = (static_cast<int64_t>(ticks) - 116444736000000000ll) * 100;
  if (!folder) {
    result.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  return result;
}

// Read, not mapped: a file with a view open cannot be replaced by a rename, as a build record
// is when compacted.
std::unique_ptr<FileBytes> MapWholeFile(const std::string& path) {
  std::string content;
  if (!ReadWholeFile(path, content)) return nullptr;
  return FileBytes::Holding(std::move(content));
}

bool ReadWholeFile(const std::string& path, std::string& content) {
  content.clear();
  if (path.empty()) {
    return false;
  }
  // A folder cannot be opened this way, so it reads as a failure.
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    RememberFailure(sys::win32::ErrnoOf(GetLastError()));
    return false;
  }
  LARGE_INTEGER size {};
  if (GetFileSizeEx(file, &size) != 0 && size.QuadPart > 0) {
    content.reserve(static_cast<size_t>(size.QuadPart));
  }
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) == 0) {
      ok = false;
      break;
    }
    if (got == 0) {
      break;
    }
    content.append(buffer.data(), got);
  }
  CloseHandle(file);
  if (!ok) {
    content.clear();
  }
  return ok;
}

bool WriteWholeFile(const std::string& path, const std::string& content) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    RememberFailure(errno);
    return false;
  }
  const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) RememberFailure(errno != 0 ? errno : EIO);
  return closed && written;
}

FILE* OpenStream(const std::string& path, const char* mode) {
  FILE* stream = std::fopen(path.c_str(), mode);
  if (stream == nullptr) RememberFailure(errno);
  return stream;
}

bool MakeFolder(const std::string& path) {
  if (path.empty()) return false;
  if (_mkdir(path.c_str()) == 0) return true;
  RememberFailure(errno);
  return false;
}

bool CopyFile(const std::string& source, const std::string& destination) {
  if (source.empty() || destination.empty()) {
    return false;
  }
  // Onto itself under another spelling: the destination holds the content already.
  win32::FileIdentity from;
  win32::FileIdentity to;
  if (win32::GetFileIdentity(source, from) && win32::GetFileIdentity(destination, to) &&
      from.volume == to.volume && from.index == to.index) {
    return true;
  }
  // Copied under a fresh name of rc's temporary pattern and moved into place: a link at the
  // destination is replaced, not written through, and a copy cut short is a temporary that the
  // next run removes.
  const std::string temporary = TemporaryNameBeside(destination);
  if (CopyFileA(source.c_str(), temporary.c_str(), TRUE) == 0) {
    return false;
  }
  if (MoveFileExA(temporary.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
    DeleteFileA(temporary.c_str());
    return false;
  }
  return true;
}

std::string TemporaryNameBeside(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + kTemporaryNameInfix + "rc" + std::to_string(GetCurrentProcessId()) + "x" +
         std::to_string(counter.fetch_add(1)) + kTemporaryNameSuffix;
}

std::string WhyMissing(const std::string& path) {
  if (!path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return std::string();
  return std::strerror(ENOENT);
}

bool IsSymbolicLink(const std::string& path) {
  const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool DeleteFile(const std::string& path) { return !path.empty() && DeleteFileA(path.c_str()) != 0; }

std::string CurrentFolder() {
  const DWORD size = GetCurrentDirectoryA(0, nullptr);
  if (size == 0) {
    return std::string();
  }
  std::vector<char> buffer(size + 1);
  const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length == 0 || length >= buffer.size()) {
    return std::string();
  }
  std::string folder(buffer.data(), length);
  // A drive root keeps its separator: "C:" alone would name the drive's current folder.
  if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/') && !IsDriveRoot(folder)) {
    folder.pop_back();
  }
  return folder;
}

bool PathsIgnoreCase() { return true; }

// _fullpath reads the current folder itself.
std::string AbsolutePath(const std::string& path, const std::string& /*currentFolder*/) {
  return AbsolutePath(path);
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) {
    return std::string();
  }
  std::vector<char> buffer(MAX_PATH * 2);
  for (;;) {
    if (_fullpath(buffer.data(), path.c_str(), buffer.size()) != nullptr) {
      return std::string(buffer.data());
    }
    if (buffer.size() >= 32768) {
      return std::string();
    }
    buffer.resize(buffer.size() * 4);
  }
}

}  // namespace sys::native
