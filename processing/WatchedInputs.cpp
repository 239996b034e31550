#include "processing/WatchedInputs.h"

#include <algorithm>

#include "base/AsciiCase.h"
#include "base/PathText.h"
#include "processing/ScanFolder.h"
#include "system/NameMatching.h"

namespace {

std::string AbsoluteFolder(Disk& disk, const std::string& folder) {
  const std::string absolute = disk.AbsolutePath(folder.empty() ? "." : folder);
  return AddTrailingSlash(absolute.empty() ? folder : absolute);
}

std::string WithoutSeparator(std::string folder) {
  while (folder.size() > 1 && IsPathSeparator(folder.back())) folder.pop_back();
  return folder;
}

}  // namespace

WatchedInputs::WatchedInputs(Disk& disk, IConfig& config,
                             const std::vector<std::string>& fileSpecs, bool recursive,
                             const std::string& sourceFolder)
    : disk(disk), sourceFolder(AbsoluteFolder(disk, sourceFolder)),
      ignoreCase(disk.PathsIgnoreCase()) {
  const std::vector<std::string> given =
      fileSpecs.empty() ? std::vector<std::string>{std::string()} : fileSpecs;
  for (const std::string& fileSpec : given) {
    Scope scope;
    scope.recursive = recursive;
    switch (disk.Stat(fileSpec).kind) {
      case FileKind::Folder:
        scope.folder = AbsoluteFolder(disk, fileSpec);
        scope.pattern = "*.*";
        config.GetKeyValue("file", scope.pattern, ePriorityAny);
        break;
      case FileKind::File:
      case FileKind::Special:
        scope.folder = AbsoluteFolder(disk, GetFolder(fileSpec));
        scope.file = scope.folder + GetFileName(fileSpec);
        scope.recursive = false;
        break;
      case FileKind::Missing:
        scope.folder = AbsoluteFolder(disk, GetFolder(fileSpec));
        scope.pattern = GetFileName(fileSpec);
        break;
    }
    scopes.push_back(std::move(scope));
  }
}

std::vector<WatchedInputs::Root> WatchedInputs::Roots() const {
  std::vector<Root> roots;
  for (const Scope& scope : scopes) {
    const std::string folder = WithoutSeparator(scope.folder);
    auto same = std::find_if(roots.begin(), roots.end(),
                             [&](const Root& root) { return root.folder == folder; });
    if (same == roots.end()) {
      roots.push_back({folder, scope.recursive});
    } else {
      same->recursive = same->recursive || scope.recursive;
    }
  }
  return roots;
}

bool WatchedInputs::StartsWith(const std::string& text, const std::string& prefix) const {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char a = text[i];
    const char b = prefix[i];
    if (a == b || (IsPathSeparator(a) && IsPathSeparator(b))) continue;
    if (ignoreCase && AsciiLower(a) == AsciiLower(b)) continue;
    return false;
  }
  return true;
}

// As the scan takes files: the pattern on the name, sub-folders only when recursive and none
// beginning with ".".
bool WatchedInputs::ScopeTakes(const Scope& scope, const std::string& path) const {
  if (!scope.file.empty()) return path.size() == scope.file.size() && StartsWith(path, scope.file);
  if (!StartsWith(path, scope.folder)) return false;
  const std::string_view rest = std::string_view(path).substr(scope.folder.size());
  const size_t nameStart = FileNameStart(rest);
  if (nameStart > 0 && !scope.recursive) return false;
  for (size_t at = 0; at < nameStart; ++at) {
    if ((at == 0 || IsPathSeparator(rest[at - 1])) && rest[at] == '.') return false;
  }
  return MatchesPattern(scope.pattern, rest.substr(nameStart));
}

bool WatchedInputs::EntryOf(const std::string& path, std::string& entry) const {
  if (!StartsWith(path, sourceFolder)) return false;
  for (const Scope& scope : scopes) {
    if (!ScopeTakes(scope, path)) continue;
    entry = path.substr(sourceFolder.size());
    return true;
  }
  return false;
}

std::vector<std::string> WatchedInputs::EntriesIn(const std::string& folder) const {
  const std::string start = AddTrailingSlash(folder);
  std::vector<std::string> found;
  std::vector<std::string> entries;
  for (const Scope& scope : scopes) {
    if (!scope.file.empty()) continue;
    // A folder below the filespec's, or the filespec's folder itself (made again).
    if (!StartsWith(start, scope.folder)) continue;
    found.clear();
    ScanFolder(disk, start, scope.pattern, found, scope.recursive);
    for (const std::string& relative : found) {
      std::string entry;
      if (EntryOf(start + relative, entry) &&
          std::find(entries.begin(), entries.end(), entry) == entries.end()) {
        entries.push_back(std::move(entry));
      }
    }
  }
  return entries;
}

std::vector<std::string> WatchedInputs::AllEntries() const {
  std::vector<std::string> entries;
  for (const Scope& scope : scopes) {
    if (!scope.file.empty()) {
      std::string entry;
      if (disk.Stat(scope.file).kind == FileKind::File && EntryOf(scope.file, entry)) {
        entries.push_back(std::move(entry));
      }
      continue;
    }
    for (std::string& entry : EntriesIn(WithoutSeparator(scope.folder))) {
      entries.push_back(std::move(entry));
    }
  }
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  return entries;
}
