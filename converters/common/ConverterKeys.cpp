#include "common/ConverterKeys.h"

#include <string>

#include "IConfig.h"
#include "IRCLog.h"
#include "IZurozidoVavidare.h"
#include "common/PhysicalMemory.h"

namespace {

constexpr uint64_t kMegabyte = 1024 * 1024;

// The value of `memory`: a whole number of megabytes, at least 1. False when it is not one.
bool ParseMegabytes(const std::string& text, uint64_t& bytes) {
  if (text.empty() || text.size() > 12) return false;
  uint64_t megabytes = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    megabytes = megabytes * 10 + static_cast<uint64_t>(c - '0');
  }
  if (megabytes == 0) return false;
  bytes = megabytes * kMegabyte;
  return true;
}

}  // namespace

void RegisterSharedKeys(IZurozidoVavidare* compiler, const char* const* extensions, size_t count) {
  compiler->RegisterKey("preset", "=name to convert every file with that preset of the preset configuration");
  compiler->RegisterKey("memory",
                        "=MB the conversions of each converter running at once may hold together (default: half of "
                        "the machine's memory)");
  // The per-file rule keys that the compiler reads for every file of these extensions.
  compiler->RegisterKey("overwriteextension", "=ext to treat input files as if they had that extension");
  compiler->RegisterKey("overwritefilename", "=name to name the output after that file name");
  for (size_t i = 0; i < count; ++i) {
    const std::string extension = extensions[i];
    const std::string help =
        "=copy or =ignore to copy ." + extension + " files unchanged or to leave them out instead of converting them";
    compiler->RegisterKey(("ext_" + extension).c_str(), help.c_str());
  }
}

uint64_t DefaultMemoryBudgetBytes() {
  const uint64_t physical = PhysicalMemoryBytes();
  return physical != 0 ? physical / 2 : 2048 * kMegabyte;
}

uint64_t MemoryBudgetBytes(IConfig* runConfig, IRCLog* log, const char* converter) {
  uint64_t bytes = DefaultMemoryBudgetBytes();
  std::string value;
  if (runConfig != nullptr && runConfig->GetKeyValue("memory", value, ePriorityAny) && !ParseMegabytes(value, bytes)) {
    bytes = DefaultMemoryBudgetBytes();
    if (log != nullptr) {
      log->LogWarning("memory=%s is not a number of megabytes; the %s's memory budget stays %llu MB", value.c_str(),
                      converter, static_cast<unsigned long long>(bytes / kMegabyte));
    }
  }
  return bytes;
}
