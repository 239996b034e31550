#include "TextureConvertor.h"

#include <array>
#include <string>

#include "IZurozidoVavidare.h"
#include "TextureCompiler.h"

namespace {

constexpr std::array<const char*, 5> kExtensions = {"tif", "tiff", "png", "tga", "jpg"};
constexpr std::array<PlatformIndex, 2> kPlatforms = {ePlatformPC, ePlatformXBOX};

}  // namespace

void TextureConvertor::Release() { delete this; }

void TextureConvertor::Init(IConfig*, IRCLog*, const char*) {}

void TextureConvertor::DeInit() {}

ICompiler* TextureConvertor::CreateCompiler() { return new TextureCompiler(pool); }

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
  compiler->RegisterKey("preset", "=name to convert every texture with that preset of the preset configuration");
  // The per-file rule keys that the compiler reads for every file of these extensions.
  compiler->RegisterKey("overwriteextension", "=ext to treat input files as if they had that extension");
  compiler->RegisterKey("overwritefilename", "=name to name the output after that file name");
  for (const char* extension : kExtensions) {
    std::string help = std::string("=copy or =ignore to copy .") + extension +
                       " files unchanged or to leave them out instead of converting them";
    compiler->RegisterKey((std::string("ext_") + extension).c_str(), help.c_str());
  }
  compiler->RegisterConvertor(new TextureConvertor());
}
