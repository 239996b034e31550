// Files and folders on POSIX: attributes, times, whole-file reads, folders, copies, paths.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "TemporaryFileNames.h"
#include "system/NativeFiles.h"
#include "system/posix/FolderHandles.h"
#include "system/posix/WriteAll.h"

namespace sys::native {

namespace {

// Closes a descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

bool CopyByReadWrite(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if (got == 0) {
      return true;
    }
    if (!sys::posix::WriteAll(to, buffer.data(), static_cast<size_t>(got))) {
      return false;
    }
  }
}

// The kernel copies in place where it can; file systems that refuse fall back to read/write,
// which only happens before the first byte moved, so nothing is copied twice.
bool CopyContent(int from, int to, off_t size) {
  off_t copied = 0;
  while (copied < size) {
    const ssize_t moved =
        copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(size - copied), 0);
    if (moved < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                          errno == EOPNOTSUPP || errno == EPERM)) {
        return CopyByReadWrite(from, to);
      }
      return false;
    }
    if (moved == 0) {
      break;  // the source shrank meanwhile; what it holds now is copied
    }
    copied += moved;
  }
  // Files whose size stat does not tell (such as /proc entries) are read to their end.
  return CopyByReadWrite(from, to);
}

uint32_t Low32(int64_t seconds) { return static_cast<uint32_t>(static_cast<uint64_t>(seconds)); }

}  // namespace

bool SetWriteTime(const std::string& path, uint32_t seconds) {
  // The birth time cannot be set here; the caller checks what the timestamp reads afterwards.
  const struct timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                    {static_cast<time_t>(seconds), 0}};
  return !path.empty() && utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

namespace {

// max(birth, last write) where the file system keeps a birth time.
uint32_t TimestampOf(const struct statx& info) {
  const uint32_t written = Low32(info.stx_mtime.tv_sec);
  if ((info.stx_mask & STATX_BTIME) == 0) {
    return written;
  }
  const uint32_t born = Low32(info.stx_btime.tv_sec);
  return born > written ? born : written;
}

// One statx, by the name in a folder this thread has a handle on where it has one; `plain`
// gets the stat fallback's answer where the kernel has no statx (then the return is ENOSYS).
// 0 on success, else the errno. A failure by the handle is asked again by the whole path.
int StatPath(const std::string& path, unsigned mask, struct statx& info, struct stat& plain) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash + 1 < path.size()) {
    const int folder = sys::posix::FolderHandle(std::string_view(path.data(), slash + 1));
    if (folder >= 0 &&
        statx(folder, path.c_str() + slash + 1, AT_STATX_SYNC_AS_STAT, mask, &info) == 0) {
      return 0;
    }
  }
  if (statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, mask, &info) == 0) {
    return 0;
  }
  if (errno != ENOSYS) {
    return errno;
  }
  return stat(path.c_str(), &plain) == 0 ? ENOSYS : errno;
}

}  // namespace

FileStat GetFileStat(const std::string& path) {
  FileStat result;
  if (path.empty()) {
    return result;
  }
  struct statx info {};
  struct stat plain {};
  mode_t mode = 0;
  const unsigned mask =
      STATX_TYPE | STATX_MTIME | STATX_BTIME | STATX_CTIME | STATX_SIZE | STATX_INO;
  switch (StatPath(path, mask, info, plain)) {
    case 0:
      mode = info.stx_mode;
      result.timestamp = TimestampOf(info);
      result.size = info.stx_size;
      result.writeTimeNs = static_cast<int64_t>(info.stx_mtime.tv_sec) * 1000000000 +
                           info.stx_mtime.tv_nsec;
      result.changeTimeNs = static_cast<int64_t>(info.stx_ctime.tv_sec) * 1000000000 +
                            info.stx_ctime.tv_nsec;
      result.device = static_cast<uint64_t>(makedev(info.stx_dev_major, info.stx_dev_minor));
      result.inode = info.stx_ino;
      break;
    case ENOSYS:
      mode = plain.st_mode;
      result.timestamp = Low32(plain.st_mtim.tv_sec);
      result.size = static_cast<uint64_t>(plain.st_size);
      result.writeTimeNs =
          static_cast<int64_t>(plain.st_mtim.tv_sec) * 1000000000 + plain.st_mtim.tv_nsec;
      result.changeTimeNs =
          static_cast<int64_t>(plain.st_ctim.tv_sec) * 1000000000 + plain.st_ctim.tv_nsec;
      result.device = static_cast<uint64_t>(plain.st_dev);
      result.inode = static_cast<uint64_t>(plain.st_ino);
      break;
    default:
      return result;
  }
  result.kind = S_ISDIR(mode) ? FileKind::Folder : S_ISREG(mode) ? FileKind::File : FileKind::Special;
  if (result.kind != FileKind::File) {
    result.size = 0;
  }
  return result;
}

namespace {

class MappedBytes final : public FileBytes {
 public:
  MappedBytes(void* address, size_t size) : address(address), size(size) {
    view = std::string_view(static_cast<const char*>(address), size);
  }
  ~MappedBytes() override { munmap(address, size); }

 private:
  void* address;
  size_t size;
};

}  // namespace

std::unique_ptr<FileBytes> MapWholeFile(const std::string& path) {
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    RememberFailure(errno);
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    const size_t size = static_cast<size_t>(info.st_size);
#ifdef MAP_POPULATE
    // Every page is read: mapped in one go rather than a fault at a time.
    constexpr int kFlags = MAP_PRIVATE | MAP_POPULATE;
#else
    constexpr int kFlags = MAP_PRIVATE;
#endif
    void* address = mmap(nullptr, size, PROT_READ, kFlags, fd.get(), 0);
    if (address != MAP_FAILED) {
      return std::make_unique<MappedBytes>(address, size);
    }
  }
  // Empty, not a regular file, or not mappable: read.
  std::string content;
  if (!ReadWholeFile(path, content)) return nullptr;
  return FileBytes::Holding(std::move(content));
}

bool ReadWholeFile(const std::string& path, std::string& content) {
  content.clear();
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    RememberFailure(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
    RememberFailure(S_ISDIR(info.st_mode) ? EISDIR : errno);
    return false;
  }
  // A regular file is read straight into place: large files (build records) would otherwise
  // pass through the buffer below a second time.
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    content.resize(static_cast<size_t>(info.st_size));
    size_t filled = 0;
    while (filled < content.size()) {
      const ssize_t got = read(fd.get(), &content[filled], content.size() - filled);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0) {
        content.clear();
        return false;
      }
      if (got == 0) {
        break;
      }
      filled += static_cast<size_t>(got);
    }
    const bool shrank = filled < content.size();
    content.resize(filled);
    if (shrank) {
      return true;
    }
  }
  // A device such as /dev/zero never ends: anything but a regular file is read up to the size
  // it reports, as seeking to its end would give.
  const bool bounded = !S_ISREG(info.st_mode);
  size_t remaining = bounded ? static_cast<size_t>(info.st_size > 0 ? info.st_size : 0) : SIZE_MAX;
  char buffer[1 << 16];
  while (remaining > 0) {
    const ssize_t got = read(fd.get(), buffer, remaining < sizeof buffer ? remaining : sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      content.clear();
      return false;
    }
    if (got == 0) {
      return true;
    }
    content.append(buffer, static_cast<size_t>(got));
    if (bounded) remaining -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& content) {
  FileDescriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    RememberFailure(errno);
    return false;
  }
  if (sys::posix::WriteAll(fd.get(), content.data(), content.size()) && fd.Close()) return true;
  RememberFailure(errno != 0 ? errno : EIO);
  return false;
}

FILE* OpenStream(const std::string& path, const char* mode) {
  FILE* stream = std::fopen(path.c_str(), mode);
  if (stream == nullptr) RememberFailure(errno);
  return stream;
}

bool MakeFolder(const std::string& path) {
  if (path.empty()) return false;
  if (mkdir(path.c_str(), 0777) == 0) return true;
  RememberFailure(errno);
  return false;
}

bool CopyFile(const std::string& source, const std::string& destination) {
  FileDescriptor from(open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (from.get() < 0) {
    RememberFailure(errno);
    return false;
  }
  struct stat sourceInfo {};
  if (fstat(from.get(), &sourceInfo) != 0 || S_ISDIR(sourceInfo.st_mode)) {
    RememberFailure(S_ISDIR(sourceInfo.st_mode) ? EISDIR : errno);
    return false;
  }
  // The destination is the source under another spelling: it holds the content already, and
  // replacing it would only cost the copy.
  struct stat destinationInfo {};
  if (stat(destination.c_str(), &destinationInfo) == 0 &&
      destinationInfo.st_dev == sourceInfo.st_dev && destinationInfo.st_ino == sourceInfo.st_ino) {
    return true;
  }
  // Written under a fresh name of rc's temporary pattern (never through a link planted there)
  // and renamed into place: a link at the destination is replaced, not written through, and a
  // copy cut short by a kill is a temporary that the next run removes, never a finished-looking
  // destination.
  const std::string temporary = TemporaryNameBeside(destination);
  FileDescriptor to(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         sourceInfo.st_mode & 0777));
  if (to.get() < 0) {
    RememberFailure(errno);
    return false;
  }
  // Keeps the last-write time, as copies on the platform the program came from do.
  const struct timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
  const bool copied = CopyContent(from.get(), to.get(), sourceInfo.st_size) &&
                      futimens(to.get(), times) == 0 && to.Close() &&
                      rename(temporary.c_str(), destination.c_str()) == 0;
  if (!copied) {
    RememberFailure(errno);
    unlink(temporary.c_str());
  }
  return copied;
}

std::string TemporaryNameBeside(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  // Unique per process and call: threads and processes copying into one folder never share it.
  return path + kTemporaryNameInfix + "rc" + std::to_string(getpid()) + "x" +
         std::to_string(counter.fetch_add(1)) + kTemporaryNameSuffix;
}

std::string WhyMissing(const std::string& path) {
  struct stat info {};
  if (path.empty()) return std::strerror(ENOENT);
  return stat(path.c_str(), &info) == 0 ? std::string() : std::string(std::strerror(errno));
}

bool IsSymbolicLink(const std::string& path) {
  struct stat info {};
  return !path.empty() && lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool DeleteFile(const std::string& path) { return !path.empty() && unlink(path.c_str()) == 0; }

std::string CurrentFolder() {
  std::vector<char> buffer(256);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      std::string folder(buffer.data());
      if (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
      }
      return folder;
    }
    if (errno != ERANGE) {
      return std::string();
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool PathsIgnoreCase() { return false; }

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) {
    return std::string();
  }
  return AbsolutePath(path, path.front() == '/' ? std::string() : CurrentFolder());
}

namespace {

// Parts between single '/', none of them "." or "..", no separator at either end. Searched for
// the few bytes that can break it, as this runs for every file.
bool IsPlainRelative(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/' ||
      path.find("//") != std::string_view::npos) {
    return false;
  }
  for (size_t dot = path.find('.'); dot != std::string_view::npos; dot = path.find('.', dot + 1)) {
    if (dot != 0 && path[dot - 1] != '/') {
      continue;
    }
    size_t end = dot + 1;
    if (end < path.size() && path[end] == '.') {
      ++end;
    }
    if (end == path.size() || path[end] == '/') {
      return false;
    }
  }
  return true;
}

// The current folder is the same for every file: its check is kept.
bool IsPlainFolder(const std::string& folder) {
  thread_local std::string lastPlain;
  if (folder.size() == 1 || folder == lastPlain) {
    return true;
  }
  if (!IsPlainRelative(std::string_view(folder).substr(1))) {
    return false;
  }
  lastPlain = folder;
  return true;
}

}  // namespace

std::string AbsolutePath(const std::string& path, const std::string& currentFolder) {
  if (path.empty()) {
    return std::string();
  }
  if (path.front() != '/' && currentFolder.empty()) {
    return std::string();
  }
  // A relative path of plain parts (no ".", "..", empty part or trailing separator) against a
  // clean current folder needs no clean-up: joined is normalised. The usual case, once per file.
  if (path.front() != '/' && currentFolder.front() == '/' && IsPlainRelative(path) &&
      IsPlainFolder(currentFolder)) {
    std::string joined;
    joined.reserve(currentFolder.size() + 1 + path.size());
    joined += currentFolder;
    if (currentFolder.size() > 1) {
      joined += '/';
    }
    joined += path;
    return joined;
  }
  std::string full;
  if (path.front() == '/') {
    full = path;
  } else {
    full = currentFolder;
    full += '/';
    full += path;
  }
  // Lexical clean-up: the path need not exist, so no link is resolved. Built in place: it runs
  // for every file of a run.
  std::string result;
  result.reserve(full.size() + 1);
  size_t start = 0;
  while (start <= full.size()) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) {
      end = full.size();
    }
    const std::string_view part(full.data() + start, end - start);
    if (part == "..") {
      const size_t last = result.rfind('/');
      result.erase(last == std::string::npos ? 0 : last);
    } else if (!part.empty() && part != ".") {
      result += '/';
      result += part;
    }
    start = end + 1;
  }
  // A folder given with its trailing separator keeps it.
  if (result.empty() || path.back() == '/') {
    result += '/';
  }
  return result;
}

}  // namespace sys::native
