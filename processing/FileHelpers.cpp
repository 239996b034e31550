#include "FileHelpers.h"

#include "System.h"

namespace {

// The buffers the path texts were always read into; longer texts are left as they are.
constexpr size_t kPathBufferSize = 2048;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool PathCharactersMatch(char a, char b, bool ignoreCase) {
  if (IsSeparator(a) && IsSeparator(b)) return true;
  return ignoreCase ? LowerAscii(a) == LowerAscii(b) : a == b;
}

}  // namespace

bool FileExists(FileSystem& files, const std::string& path) {
  return files.Kind(path) != os::FileKind::Missing;
}

std::string MakeRelativeToFolder(const std::string& path, const std::string& absolutePath,
                                 const std::string& currentFolder, bool ignoreCase) {
  if (path.size() >= kPathBufferSize || currentFolder.size() + 1 >= kPathBufferSize) return path;
  const std::string& absolute =
      (absolutePath.empty() || absolutePath.size() >= kPathBufferSize) ? path : absolutePath;
  if (currentFolder.empty()) return absolute;

  // The appended "/" must meet a separator, so the current folder itself never matches.
  const std::string folder = currentFolder + "/";
  size_t matched = 0;
  while (matched < folder.size() && matched < absolute.size() &&
         PathCharactersMatch(folder[matched], absolute[matched], ignoreCase)) {
    ++matched;
  }
  if (matched == folder.size()) return absolute.substr(matched);
  return path;
}

std::string MakeRelativeToCurrentDirectory(const std::string& path) {
  if (path.size() >= kPathBufferSize) return path;
  // On a case-sensitive file system a folder that differs only in case is another folder.
  const std::string currentFolder = os::CurrentFolder();
  return MakeRelativeToFolder(path, os::AbsolutePath(path, currentFolder), currentFolder,
                              os::PathsIgnoreCase());
}
