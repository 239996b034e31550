#include "IsolatedImport.h"

#include <algorithm>

#include "system/ChildProcess.h"
#include "system/HelperProcess.h"

const char* const kImportHelperName = "rc-mesh-import";

namespace {

constexpr uint64_t kMegabyte = 1024 * 1024;

// A reader that takes this long is lost in the file (readers manage tens of megabytes a second);
// a large model gets more.
std::chrono::milliseconds ImportTimeout(uint64_t fileBytes) {
  const uint64_t seconds = 60 + std::min<uint64_t>(fileBytes / kMegabyte, uint64_t{1} << 30);
  return std::chrono::seconds(seconds);
}

ImportOutcome Failure(std::string reason) {
  ImportOutcome outcome;
  outcome.error = std::move(reason);
  return outcome;
}

ImportOutcome RunHelper(const std::vector<std::string>& arguments, const std::vector<uint8_t>& input, uint64_t fileBytes) {
  const std::string helper = FolderOfThisCode() + kImportHelperName;
  const std::chrono::milliseconds timeout = ImportTimeout(fileBytes);
  ChildOutcome child = RunChildProcess(helper, arguments, input, timeout);
  switch (child.end) {
    case ChildOutcome::End::NotStarted:
      return Failure("cannot start the import (" + child.error + ")");
    case ChildOutcome::End::TimedOut:
      return Failure("the importer did not finish within " +
                     std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) +
                     " seconds and was stopped; the file is malformed, or too large to import in that time");
    case ChildOutcome::End::Signalled:
      return Failure("the importer failed on the model and ended (" + SignalText(child.code) +
                     "); the file is malformed, or importing it needs more memory than its estimate (key memory)");
    case ChildOutcome::End::Exited:
      break;
  }
  if (child.code != 0) {
    return Failure("the importer ended without a result (status " + std::to_string(child.code) +
                   "); importing the model may need more memory than its estimate (key memory)");
  }
  ImportOutcome outcome;
  if (!DecodeOutcome(child.output, outcome)) return Failure("the importer's result did not arrive whole");
  return outcome;
}

}  // namespace

ImportOutcome ImportModelIsolated(const std::string& path, uint64_t allowanceBytes, uint64_t memoryLimitBytes) {
  return RunHelper({path, std::to_string(allowanceBytes), std::to_string(memoryLimitBytes)}, {}, allowanceBytes);
}

ImportOutcome ImportModelBytesIsolated(const std::string& name, const uint8_t* data, size_t size, uint64_t memoryLimitBytes) {
  // An empty model goes as empty input all the same: the helper reads standard input to its end.
  return RunHelper({"--stdin", name, std::to_string(memoryLimitBytes)}, std::vector<uint8_t>(data, data + size), size);
}
