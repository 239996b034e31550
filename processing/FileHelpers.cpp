#include "processing/FileHelpers.h"

#include "base/AsciiCase.h"
#include "base/PathText.h"

namespace {

// The buffers the path texts were always read into; longer texts are left as they are.
constexpr size_t kPathBufferSize = 2048;

bool PathCharactersMatch(char a, char b, bool ignoreCase) {
  if (IsPathSeparator(a) && IsPathSeparator(b)) return true;
  return ignoreCase ? AsciiLower(a) == AsciiLower(b) : a == b;
}

}  // namespace

bool FileExists(Disk& disk, const std::string& path) {
  return disk.Stat(path).kind != FileKind::Missing;
}

std::string MakeRelativeToFolder(const std::string& path, const std::string& absolutePath,
                                 const std::string& currentFolder, bool ignoreCase) {
  if (path.size() >= kPathBufferSize || currentFolder.size() + 1 >= kPathBufferSize) return path;
  const std::string& absolute =
      (absolutePath.empty() || absolutePath.size() >= kPathBufferSize) ? path : absolutePath;
  if (currentFolder.empty()) return absolute;

  // The current folder must be followed by a separator, so the folder itself never matches;
  // compared in place, as this runs twice for every file.
  const size_t length = currentFolder.size();
  if (absolute.size() <= length || !IsPathSeparator(absolute[length])) return path;
  for (size_t i = 0; i < length; ++i) {
    if (!PathCharactersMatch(currentFolder[i], absolute[i], ignoreCase)) return path;
  }
  return absolute.substr(length + 1);
}

std::string MakeRelativeToCurrentDirectory(Disk& disk, const std::string& path) {
  if (path.size() >= kPathBufferSize) return path;
  // On a case-sensitive file system a folder that differs only in case is another folder.
  return MakeRelativeToFolder(path, disk.AbsolutePath(path), disk.CurrentFolder(),
                              disk.PathsIgnoreCase());
}
