// The mesh converter's compile object: one per worker thread, one model at a time.
#pragma once

#include <memory>
#include <string>

#include "ConvertContext.h"
#include "IConvertor.h"
#include "conversion/MemoryBudget.h"
#include "MeshPresetTable.h"
#include "threads/SharedTilePool.h"

class MeshCompiler final : public ICompiler {
 public:
  /// Conversions reserve their memory from `budget`; `pool` is the converter's (null: no
  /// worker threads inside a model).
  MeshCompiler(MemoryBudget& budget, std::shared_ptr<SharedTilePool> pool);

  void Release() override;
  /// Converts context.sourceFolder + context.sourceFileName into context.GetOutputPath(); on
  /// failure logs one error naming the source and the reason and leaves no output behind.
  bool Process(ConvertContext& context) override;
  /// The effective file name with its extension replaced by ".glb".
  void NameOutputFile(ConvertContext& context) override;

 private:
  ~MeshCompiler() = default;

  bool ChoosePreset(ConvertContext& context, MeshPreset& preset, std::string& error);

  MemoryBudget& budget;
  std::shared_ptr<SharedTilePool> pool;
  MeshPresetTable presets;
  const ICfgFile* presetsLoadedFrom = nullptr;
  bool presetsLoaded = false;
  std::string temporarySuffix;
};
