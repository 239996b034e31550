#include "processing/OutputPlacement.h"

#include "base/AsciiCase.h"
#include "base/PathText.h"

namespace {

// "/" and "\" alike, so the comparison holds on every platform.
std::string Comparable(Disk& disk, const std::string& path) {
  std::string text = disk.AbsolutePath(path);
  for (size_t c = text.find('\\'); c != std::string::npos; c = text.find('\\', c + 1)) {
    text[c] = '/';
  }
  if (disk.PathsIgnoreCase()) text = ToLower(std::move(text));
  return text;
}

// Split after the last separator; the text of both parts together is the path, so equal paths
// give equal parts.
std::pair<std::string_view, std::string_view> FolderAndName(std::string_view path) {
  size_t start = path.size();
  while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\') --start;
  return {path.substr(0, start), path.substr(start)};
}

}  // namespace

bool CheckOutputPlacement(RunContext& run, const std::string& sourcePath,
                          const std::string& outputPath, const std::string& rootFolder,
                          FileListMemo& memo) {
  const std::string output = Comparable(run.disk, outputPath);
  FileListMemo::Spelling& rootMemo = memo.comparableRoot;
  if (!rootMemo.kept || rootMemo.path != rootFolder) {
    std::string root = Comparable(run.disk, rootFolder.empty() ? std::string(".") : rootFolder);
    if (!root.empty() && root.back() != '/') root += '/';
    rootMemo.path = rootFolder;
    rootMemo.result = std::move(root);
    rootMemo.kept = true;
  }
  const std::string& root = rootMemo.result;
  if (output.empty() || root.empty() || output.size() <= root.size() ||
      output.compare(0, root.size(), root) != 0) {
    run.log.LogError("%s: the output %s would lie outside the target root %s; the file is not "
                     "converted", sourcePath.c_str(), outputPath.c_str(), rootFolder.c_str());
    return false;
  }
  // The files of a folder share their folders' ids.
  const auto [outputFolder, outputName] = FolderAndName(output);
  const auto [sourceFolder, sourceName] = FolderAndName(sourcePath);
  const std::string other = run.outputClaims.Claim(
      FileListMemo::Folder(run.outputClaims, outputFolder, memo.claimedOutputFolder), outputName,
      FileListMemo::Folder(run.outputClaims, sourceFolder, memo.claimedSourceFolder), sourceName);
  if (!other.empty()) {
    run.log.LogError("%s and %s would both write %s; %s is not converted", other.c_str(),
                     sourcePath.c_str(), outputPath.c_str(), sourcePath.c_str());
    return false;
  }
  return true;
}
