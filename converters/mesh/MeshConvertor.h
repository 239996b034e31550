// The mesh converter: glTF, GLB, OBJ, FBX, COLLADA, PLY, STL and 3DS models to .glb, for PC and XBOX.
#pragma once

#include <cstdint>
#include <memory>

#include "IConvertor.h"
#include "conversion/MemoryBudget.h"
#include "threads/SharedTilePool.h"

struct IZurozidoVavidare;

class MeshConvertor final : public IConvertor {
 public:
  MeshConvertor();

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

 private:
  ~MeshConvertor() = default;

  // Shared by every compile object: the primitives and levels of one model run on it.
  std::shared_ptr<SharedTilePool> pool = std::make_shared<SharedTilePool>();
  MemoryBudget budget;
};

/// Registers the converter's option keys and hands a new MeshConvertor to `compiler`.
void RegisterMeshConvertor(IZurozidoVavidare* compiler);
