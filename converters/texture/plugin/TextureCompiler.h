// The texture converter's compile object: one per worker thread, one file at a time.
#pragma once

#include <memory>
#include <string>

#include "ConvertContext.h"
#include "IConvertor.h"
#include "conversion/MemoryBudget.h"
#include "plugin/PresetTable.h"
#include "threads/SharedTilePool.h"

class TextureCompiler final : public ICompiler {
 public:
  /// Conversions reserve their memory from `budget`, which outlives the object; `pool` is the
  /// converter's, shared by all its compile objects (null: no worker threads).
  explicit TextureCompiler(MemoryBudget& budget, std::shared_ptr<SharedTilePool> pool = nullptr);

  void Release() override;
  /// Converts context.sourceFolder + context.sourceFileName into context.GetOutputPath().
  /// On failure logs one error naming the source and the reason and leaves no output behind.
  bool Process(ConvertContext& context) override;
  /// The effective file name with its extension replaced by ".dds", or by ".ktx2" when the
  /// file's container is KTX2.
  void NameOutputFile(ConvertContext& context) override;

 private:
  ~TextureCompiler() = default;

  // The file's preset as the preset file gives it, then with the run's preset keys set over it.
  bool ChooseNamedPreset(ConvertContext& context, TexturePreset& preset, std::string& error);
  bool ChoosePreset(ConvertContext& context, TexturePreset& preset, std::string& error);
  // The preset as far as the output's name depends on it (container, cube, array).
  TexturePreset OutputShape(ConvertContext& context);
  void LoadPresets(ConvertContext& context);
  // Converts the cube map or array whose first member is the context's source.
  bool ProcessSet(ConvertContext& context, const TexturePreset& preset);
  void AddPresetDependency(ConvertContext& context, const std::string& outputPath);

  MemoryBudget& budget;
  PresetTable presets;
  const ICfgFile* presetsLoadedFrom = nullptr;
  bool presetsLoaded = false;
  std::string temporarySuffix;  // unique to this object, for its in-progress outputs
  std::shared_ptr<SharedTilePool> pool;
};

/// `fileName` with the extension of its last component replaced by (or, without one, given)
/// the extension `newExtension` (with its dot).
std::string ReplaceExtension(const std::string& fileName, const char* newExtension);
