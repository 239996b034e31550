#include "processing/SourceChange.h"

namespace {

// One second after 1970: older than any source, yet not 0, which reads as "no output".
constexpr uint32_t kStaleTime = 1;

}  // namespace

bool MakeOutputStaleIfSourceChanged(RunContext& run, const std::string& sourcePath,
                                    const FileState& before, const std::string& outputPath) {
  if (run.disk.Stat(sourcePath).State() == before) return false;
  // Its output holds the old (or a torn) content: the file is not converted.
  run.log.LogError("%s changed while it was converted; it is converted again by the next run",
                   sourcePath.c_str());
  if (run.disk.Stat(outputPath).kind != FileKind::File) return true;
  run.disk.SetWriteTime(outputPath, kStaleTime);
  // The up-to-date test skips a source older than its output.
  if (run.disk.Stat(sourcePath).timestamp < run.disk.Stat(outputPath).timestamp) {
    if (run.disk.Delete(outputPath)) {
      run.log.Log("Deleted %s: its time could not be set back", outputPath.c_str());
    } else {
      run.log.LogError("%s could not be made stale or deleted; the next run may skip %s",
                       outputPath.c_str(), sourcePath.c_str());
    }
  }
  return true;
}
