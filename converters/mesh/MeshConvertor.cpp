#include "MeshConvertor.h"

#include <meshoptimizer.h>

#include <array>
#include <string>

#include "IConfig.h"
#include "IRCLog.h"
#include "IZurozidoVavidare.h"
#include "MeshCompiler.h"
#include "ModelFormats.h"
#include "plugin/PhysicalMemory.h"

namespace {

constexpr std::array<PlatformIndex, 2> kPlatforms = {ePlatformPC, ePlatformXBOX};
constexpr uint64_t kMegabyte = 1024 * 1024;

uint64_t DefaultBudgetBytes() {
  const uint64_t physical = PhysicalMemoryBytes();
  return physical != 0 ? physical / 2 : 2048 * kMegabyte;
}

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

MeshConvertor::MeshConvertor() : budget(DefaultBudgetBytes()) {
  // The codec versions EXT_meshopt_compression specifies; set once, before any thread encodes.
  meshopt_encodeVertexVersion(0);
  meshopt_encodeIndexVersion(1);
}

void MeshConvertor::Release() { delete this; }

void MeshConvertor::Init(IConfig* runConfig, IRCLog* log, const char*) {
  uint64_t bytes = DefaultBudgetBytes();
  std::string value;
  if (runConfig != nullptr && runConfig->GetKeyValue("memory", value, ePriorityAny) && !ParseMegabytes(value, bytes)) {
    bytes = DefaultBudgetBytes();
    if (log != nullptr) {
      log->LogWarning("memory=%s is not a number of megabytes; the mesh converter's memory budget stays %llu MB",
                      value.c_str(), static_cast<unsigned long long>(bytes / kMegabyte));
    }
  }
  budget.SetTotal(bytes);
}

void MeshConvertor::DeInit() {}

ICompiler* MeshConvertor::CreateCompiler() { return new MeshCompiler(budget, pool); }

bool MeshConvertor::SupportsMultiThreading() { return true; }

int MeshConvertor::GetNumPlatforms() { return static_cast<int>(kPlatforms.size()); }

PlatformIndex MeshConvertor::GetPlatform(int index) {
  return index >= 0 && index < GetNumPlatforms() ? kPlatforms[static_cast<size_t>(index)] : ePlatformUnknown;
}

int MeshConvertor::GetNumExt() { return static_cast<int>(kModelExtensionCount); }

const char* MeshConvertor::GetExt(int index) {
  return index >= 0 && index < GetNumExt() ? kModelExtensions[static_cast<size_t>(index)] : "";
}

uint32_t MeshConvertor::GetTimestamp() { return 0; }

void RegisterMeshConvertor(IZurozidoVavidare* compiler) {
  compiler->RegisterKey("preset", "=name to convert every model with that preset of the preset configuration");
  compiler->RegisterKey("memory", "=MB the model conversions running at once may hold together (default: half of the machine's memory)");
  compiler->RegisterKey("overwriteextension", "=ext to treat input files as if they had that extension");
  compiler->RegisterKey("overwritefilename", "=name to name the output after that file name");
  for (size_t i = 0; i < kModelExtensionCount; ++i) {
    const std::string extension = kModelExtensions[i];
    const std::string help = "=copy or =ignore to copy ." + extension +
                             " files unchanged or to leave them out instead of converting them";
    compiler->RegisterKey(("ext_" + extension).c_str(), help.c_str());
  }
  compiler->RegisterConvertor(new MeshConvertor());
}
