#include "processing/InputFiles.h"

#include <algorithm>
#include <unordered_set>

#include "base/PathText.h"
#include "processing/FileHelpers.h"
#include "processing/ScanFolder.h"

namespace {

struct SpecFiles {
  std::string sourceFolder;
  std::vector<std::string> files;
  std::vector<uint64_t> sizes;  // alongside `files` when the scan told them all
};

// Where a filespec that found nothing was looked for, in words a user can check.
std::string LookedFor(Disk& files, IConfig& config, const std::string& fileSpec) {
  switch (files.Stat(fileSpec).kind) {
    case FileKind::Folder: {
      std::string pattern = "*.*";
      config.GetKeyValue("file", pattern, ePriorityAny);
      return "'" + pattern + "' in the folder " + AddTrailingSlash(fileSpec);
    }
    case FileKind::Missing:
    case FileKind::File:
    case FileKind::Special:
      break;
  }
  const std::string folder = GetFolder(fileSpec);
  const std::string shownFolder = folder.empty() ? files.CurrentFolder() : folder;
  const std::string kind = files.Stat(folder.empty() ? "." : folder).kind == FileKind::Folder
                               ? "the folder "
                               : "the folder (which does not exist) ";
  // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict, wrongly) on the chained operator+.
  std::string text = "'";
  text += GetFileName(fileSpec);
  text += "' in ";
  text += kind;
  text += shownFolder;
  return text;
}

std::string AbsoluteFolder(Disk& files, const std::string& folder) {
  if (folder.empty()) return AddTrailingSlash(files.CurrentFolder());
  const std::string absolute = files.AbsolutePath(folder);
  return AddTrailingSlash(absolute.empty() ? folder : absolute);
}

// The longest leading part of both texts that ends in a separator.
size_t CommonFolderLength(const std::string& a, const std::string& b) {
  size_t common = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i] && !(IsPathSeparator(a[i]) && IsPathSeparator(b[i]))) break;
    if (IsPathSeparator(a[i])) common = i + 1;
  }
  return common;
}

}  // namespace

RunInputs CollectRunInputs(Disk& files, IRCLog& log, IConfig& config,
                           const std::vector<std::string>& fileSpecs, bool recursive,
                           unsigned threads) {
  const std::vector<std::string> given =
      fileSpecs.empty() ? std::vector<std::string>{std::string()} : fileSpecs;
  RunInputs inputs;
  std::vector<SpecFiles> found;
  found.reserve(given.size());
  for (const std::string& filespec : given) {
    SpecFiles one;
    CollectInputFiles(files, log, config, filespec, recursive, one.files, one.sourceFolder,
                      &one.sizes, &inputs.unreadableFolders, threads);
    if (one.files.empty()) {
      inputs.unmatched.push_back(
          filespec.empty() ? "No filespec given: nothing to look for in " + files.CurrentFolder()
                           : "Nothing found for " + filespec + ": looked for " +
                                 LookedFor(files, config, filespec));
      continue;
    }
    found.push_back(std::move(one));
  }
  if (found.empty()) return inputs;

  // One folder for all (the usual case, also of a pattern the shell expanded): the entries as
  // each filespec gave them. Else the common parent of the absolute folders.
  bool sameFolder = true;
  for (const SpecFiles& one : found) sameFolder = sameFolder && one.sourceFolder == found[0].sourceFolder;
  std::vector<std::string> prefixes(found.size());
  if (sameFolder) {
    inputs.sourceFolder = found[0].sourceFolder;
  } else {
    std::vector<std::string> absolute;
    absolute.reserve(found.size());
    for (const SpecFiles& one : found) absolute.push_back(AbsoluteFolder(files, one.sourceFolder));
    size_t common = absolute[0].size();
    for (const std::string& folder : absolute) {
      common = std::min(common, CommonFolderLength(absolute[0], folder));
    }
    for (size_t i = 0; i < found.size(); ++i) prefixes[i] = absolute[i].substr(common);
    inputs.sourceFolder = MakeRelativeToCurrentDirectory(files, absolute[0].substr(0, common));
  }

  // One filespec lists every file once (a scan enters each folder once): its list is the
  // run's, without the copies a check for repeats would hold of every name.
  bool sized = true;
  for (const SpecFiles& one : found) sized = sized && one.sizes.size() == one.files.size();
  if (found.size() == 1) {
    inputs.files = std::move(found[0].files);
    if (sized) inputs.sizes = std::move(found[0].sizes);
    // The list grew by doubling and stays for the whole run: a third of it may be slack.
    inputs.files.shrink_to_fit();
    inputs.sizes.shrink_to_fit();
    return inputs;
  }
  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < found.size(); ++i) {
    for (size_t k = 0; k < found[i].files.size(); ++k) {
      std::string relative = prefixes[i] + found[i].files[k];
      if (!seen.insert(relative).second) continue;
      inputs.files.push_back(std::move(relative));
      if (sized) inputs.sizes.push_back(found[i].sizes[k]);
    }
  }
  return inputs;
}
void CollectInputFiles(Disk& files, IRCLog& log, IConfig& config,
                       const std::string& fileSpec, bool recursive,
                       std::vector<std::string>& fileList, std::string& sourceFolder,
                       std::vector<uint64_t>* sizes, std::vector<FolderReport>* unreadable,
                       unsigned threads) {
  switch (files.Stat(fileSpec).kind) {
    case FileKind::Missing:
      // A wildcard pattern never exists as a file.
      log.Log("%s", "");
      log.Log("%s", "Scanning drectory ...");
      sourceFolder = GetFolder(fileSpec);
      ScanFolder(files, sourceFolder, GetFileName(fileSpec), fileList, recursive, &log, sizes,
                 unreadable, threads);
      log.Log("%s", "");
      break;
    case FileKind::Folder: {
      sourceFolder = AddTrailingSlash(fileSpec);
      std::string pattern = "*.*";
      config.GetKeyValue("file", pattern, ePriorityAny);
      ScanFolder(files, sourceFolder, pattern, fileList, recursive, &log, sizes, unreadable,
                 threads);
      break;
    }
    case FileKind::File:
      sourceFolder = GetFolder(fileSpec);
      fileList.push_back(GetFileName(fileSpec));
      break;
    case FileKind::Special:
      log.Log("Passing over %s: not a regular file (a FIFO, socket or device)", fileSpec.c_str());
      sourceFolder = GetFolder(fileSpec);
      break;
  }
}
