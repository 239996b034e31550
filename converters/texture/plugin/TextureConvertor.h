// The texture converter: TIFF, PNG, TGA, JPEG, BMP, PSD, HDR and EXR sources to DDS, for PC and XBOX.
#pragma once

#include <cstdint>
#include <memory>

#include "IConvertor.h"
#include "ISourceSets.h"
#include "common/ConverterKeys.h"
#include "conversion/MemoryBudget.h"
#include "plugin/TextureSourceSets.h"
#include "threads/SharedTilePool.h"

struct IZurozidoVavidare;

class TextureConvertor final : public IConvertor {
 public:
  void Release() override;
  void Init(IConfig* runConfig, IRCLog* log, const char* exeFolder) override;
  void DeInit() override;
  ICompiler* CreateCompiler() override;
  bool SupportsMultiThreading() override;
  int GetNumPlatforms() override;
  PlatformIndex GetPlatform(int index) override;
  int GetNumExt() override;
  const char* GetExt(int index) override;
  uint32_t GetTimestamp() override;
  /// Which sources a file's conversion reads with itself (a cube map's faces, an array's layers).
  ISourceSets* SourceSets() { return &sourceSets; }

 private:
  ~TextureConvertor() = default;

  // One pool for the whole run, shared by every compile object.
  std::shared_ptr<SharedTilePool> pool = std::make_shared<SharedTilePool>();
  // Shared by every compile object: the memory all conversions of the process hold at once.
  MemoryBudget budget{DefaultMemoryBudgetBytes()};
  TextureSourceSets sourceSets;
};

/// Registers the converter's option keys and hands a new TextureConvertor to `compiler`.
void RegisterTextureConvertor(IZurozidoVavidare* compiler);
/// The source sets service of `convertor` when it is the TextureConvertor registered last; null
/// for any other.
ISourceSets* TextureSourceSetsOf(IConvertor* convertor);
