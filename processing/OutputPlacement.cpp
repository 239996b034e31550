#include "processing/OutputPlacement.h"

#include "base/AsciiCase.h"
#include "base/PathText.h"

namespace {

// "/" and "\" alike, so the comparison holds on every platform.
std::string Comparable(Disk& disk, const std::string& path) {
  std::string text = disk.AbsolutePath(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return disk.PathsIgnoreCase() ? ToLower(text) : text;
}

}  // namespace

bool CheckOutputPlacement(RunContext& run, const std::string& sourcePath,
                          const std::string& outputPath, const std::string& rootFolder) {
  const std::string output = Comparable(run.disk, outputPath);
  std::string root = Comparable(run.disk, rootFolder.empty() ? std::string(".") : rootFolder);
  if (!root.empty() && root.back() != '/') root += '/';
  if (output.empty() || root.empty() || output.size() <= root.size() ||
      output.compare(0, root.size(), root) != 0) {
    run.log.LogError("%s: the output %s would lie outside the target root %s; the file is not "
                     "converted", sourcePath.c_str(), outputPath.c_str(), rootFolder.c_str());
    return false;
  }
  const std::string other = run.outputClaims.Claim(output, sourcePath);
  if (!other.empty()) {
    run.log.LogError("%s and %s would both write %s; %s is not converted", other.c_str(),
                     sourcePath.c_str(), outputPath.c_str(), sourcePath.c_str());
    return false;
  }
  return true;
}
