#include "MeshConvertor.h"

#include <meshoptimizer.h>

#include <array>
#include <string>

#include "IConfig.h"
#include "IRCLog.h"
#include "IZurozidoVavidare.h"
#include "MeshCompiler.h"
#include "ModelFormats.h"
#include "common/ConverterKeys.h"

namespace {

constexpr std::array<PlatformIndex, 2> kPlatforms = {ePlatformPC, ePlatformXBOX};
}  // namespace

MeshConvertor::MeshConvertor() : budget(DefaultMemoryBudgetBytes()) {
  // The codec versions EXT_meshopt_compression specifies; set once, before any thread encodes.
  meshopt_encodeVertexVersion(0);
  meshopt_encodeIndexVersion(1);
}

void MeshConvertor::Release() { delete this; }

void MeshConvertor::Init(IConfig* runConfig, IRCLog* log, const char*) {
  budget.SetTotal(MemoryBudgetBytes(runConfig, log, "mesh converter"));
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
  RegisterSharedKeys(compiler, kModelExtensions, kModelExtensionCount);
  compiler->RegisterConvertor(new MeshConvertor());
}
