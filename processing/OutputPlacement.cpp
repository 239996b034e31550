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
  const size_t start = FileNameStart(path);
  return {path.substr(0, start), path.substr(start)};
}

// A name the resolution of a path leaves as it is at its end: not "." or "..", and neither a
// trailing dot or space (which Windows drops) nor a drive colon.
bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  return name.find(':') == std::string_view::npos;
}

// The output as the claims compare it, split into its folder and name. Resolving a folder and
// then appending a plain name gives what resolving the whole path does, so the folder is worked
// out once for the files of a folder in a row and the usual output needs no text of its own;
// `whole` holds the resolved path otherwise.
std::pair<std::string_view, std::string_view> ComparableOutput(Disk& disk, const std::string& path,
                                                               FileListMemo::Spelling& memo,
                                                               std::string& whole) {
  const auto [folder, name] = FolderAndName(path);
  if (!folder.empty() && IsPlainName(name)) {
    if (!memo.kept || memo.path != folder) {
      memo.path = folder;
      memo.result = Comparable(disk, memo.path);
      if (!memo.result.empty() && memo.result.back() != '/') memo.result += '/';
      memo.kept = true;
    }
    if (!memo.result.empty()) {
      if (!disk.PathsIgnoreCase()) return {memo.result, name};
      whole = ToLower(std::string(name));
      return {memo.result, whole};
    }
  }
  whole = Comparable(disk, path);
  return FolderAndName(whole);
}

// Whether `folder` + `name` starts with `root` and goes on past it.
bool LiesInside(std::string_view folder, std::string_view name, std::string_view root) {
  if (root.empty() || folder.size() + name.size() <= root.size()) return false;
  if (root.size() <= folder.size()) return folder.substr(0, root.size()) == root;
  return root.substr(0, folder.size()) == folder &&
         name.substr(0, root.size() - folder.size()) == root.substr(folder.size());
}

}  // namespace

Placement CheckOutputPlacement(RunContext& run, const std::string& sourcePath,
                               const std::string& outputPath, const std::string& rootFolder,
                               FileListMemo& memo, const PlacementTurn& turn,
                               OutputClaims::Holder& overturned) {
  std::string whole;
  const auto [outputFolder, outputName] =
      ComparableOutput(run.disk, outputPath, memo.comparableOutputFolder, whole);
  FileListMemo::Spelling& rootMemo = memo.comparableRoot;
  if (!rootMemo.kept || rootMemo.path != rootFolder) {
    std::string root = Comparable(run.disk, rootFolder.empty() ? std::string(".") : rootFolder);
    if (!root.empty() && root.back() != '/') root += '/';
    rootMemo.path = rootFolder;
    rootMemo.result = std::move(root);
    rootMemo.kept = true;
  }
  const std::string& root = rootMemo.result;
  if (!LiesInside(outputFolder, outputName, root)) {
    run.log.LogError("%s: the output %s would lie outside the target root %s; the file is not "
                     "converted", sourcePath.c_str(), outputPath.c_str(), rootFolder.c_str());
    return Placement::Refused;
  }
  // The files of a folder share their folders' ids.
  const auto [sourceFolder, sourceName] = FolderAndName(sourcePath);
  OutputClaims::Holder other = run.outputClaims.Claim(
      FileListMemo::Folder(run.outputClaims, outputFolder, memo.claimedOutputFolder), outputName,
      FileListMemo::Folder(run.outputClaims, sourceFolder, memo.claimedSourceFolder), sourceName,
      turn.turn, turn.order, !turn.mayDefer);
  if (other.source.empty()) return Placement::Placed;
  if (other.takenOver) {
    overturned = std::move(other);
    return Placement::Placed;
  }
  if (turn.mayDefer && other.turn > turn.turn) return Placement::Deferred;
  run.log.LogError("%s and %s would both write %s; %s is not converted", other.source.c_str(),
                   sourcePath.c_str(), outputPath.c_str(), sourcePath.c_str());
  return Placement::Refused;
}
