#include "plugin/TextureConvertor.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <string>

#include "IConfig.h"
#include "IRCLog.h"
#include "IZurozidoVavidare.h"
#include "common/ConverterKeys.h"
#include "plugin/TextureCompiler.h"

namespace {

constexpr std::array<const char*, 10> kExtensions = {"tif", "tiff", "png", "tga", "jpg", "jpeg",
                                                     "bmp", "psd", "hdr", "exr"};
constexpr std::array<PlatformIndex, 2> kPlatforms = {ePlatformPC, ePlatformXBOX};

// The converter the plug-in registered last, so the host's question finds its service.
std::atomic<TextureConvertor*> registered{nullptr};

}  // namespace

void TextureConvertor::Release() {
  TextureConvertor* self = this;
  registered.compare_exchange_strong(self, nullptr);
  delete this;
}

void TextureConvertor::Init(IConfig* runConfig, IRCLog* log, const char*) {
  budget.SetTotal(MemoryBudgetBytes(runConfig, log, "texture converter"));
}

void TextureConvertor::DeInit() {}

ICompiler* TextureConvertor::CreateCompiler() { return new TextureCompiler(budget, pool); }

bool TextureConvertor::SupportsMultiThreading() { return true; }

int TextureConvertor::GetNumPlatforms() { return static_cast<int>(kPlatforms.size()); }

PlatformIndex TextureConvertor::GetPlatform(int index) {
  return index >= 0 && index < GetNumPlatforms() ? kPlatforms[static_cast<size_t>(index)] : ePlatformUnknown;
}

int TextureConvertor::GetNumExt() { return static_cast<int>(kExtensions.size()); }

const char* TextureConvertor::GetExt(int index) {
  return index >= 0 && index < GetNumExt() ? kExtensions[static_cast<size_t>(index)] : "";
}

uint32_t TextureConvertor::GetTimestamp() { return 0; }

void RegisterTextureConvertor(IZurozidoVavidare* compiler) {
  RegisterSharedKeys(compiler, kExtensions.data(), kExtensions.size());
  // The preset keys, set over the chosen preset's for the run.
  compiler->RegisterKey("format", "=RGBA8, BC1, BC1A, BC3, BC4, BC5, BC6H, BC7, RGBA16F or auto to write every texture in that format, over its preset's");
  compiler->RegisterKey("quality", "=fast or =thorough for the block encoders' search effort, over the preset's");
  compiler->RegisterKey("mipmaps", "=0 for the top level alone, =1 for a full mip chain, over the preset's");
  compiler->RegisterKey("srgb", "=0 for data that is not colour, =1 for colour filtered in linear light, over the preset's");
  compiler->RegisterKey("normalmap", "=1 for tangent-space normals (mips renormalised), over the preset's");
  compiler->RegisterKey("dx10", "=1 for the DX10 header also for BC1 to BC5 and RGBA8, over the preset's");
  compiler->RegisterKey("alphatest", "=threshold (e.g. 0.5) so the mips keep the source's share of alpha above it, over the preset's");
  compiler->RegisterKey("premultiply", "=1 to store colour premultiplied by alpha, over the preset's");
  compiler->RegisterKey("container", "=ktx2 to write KTX2 files instead of DDS, over the preset's");
  compiler->RegisterKey("cube", "=1 to make a cube map of the six faces <name>_px, _nx, _py, _ny, _pz, _nz from the _px file, =equirect to make one from an equirectangular panorama, over the preset's");
  compiler->RegisterKey("cubesize", "=N for the side of the faces of a cube map made from a panorama (cube=equirect; default a quarter of its width), over the preset's");
  compiler->RegisterKey("array", "=1 to make a texture array of the numbered files <name>_0, _1, ... from the first, over the preset's");
  compiler->RegisterKey("mipfilter", "=box, kaiser, lanczos or mitchell: the filter of the mip levels (in linear light), over the preset's");
  compiler->RegisterKey("wrap", "=1 for tiling textures: mip filters reaching past an edge read the other side, over the preset's");
  compiler->RegisterKey("rdo", "=lambda (e.g. 1) so BC1, BC3, BC4, BC5 and BC7 data compress smaller in an archive at some quality, =0 off, over the preset's");
  compiler->RegisterKey("signed", "=1 to write BC6H signed (BC6H_SF16), =auto when the source has negative values, over the preset's");
  compiler->RegisterKey("reduce", "=N to halve every texture N times before it is written, over the preset's");
  TextureConvertor* convertor = new TextureConvertor();
  registered.store(convertor);
  compiler->RegisterConvertor(convertor);
}

ISourceSets* TextureSourceSetsOf(IConvertor* convertor) {
  TextureConvertor* ours = registered.load();
  return ours != nullptr && convertor == ours ? ours->SourceSets() : nullptr;
}
