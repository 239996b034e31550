#include "plugin/TextureCompiler.h"

#include <cstdio>
#include <limits>
#include <random>
#include <utility>

#include "conversion/ConversionMemory.h"
#include "plugin/FileAccess.h"
#include "plugin/KeyValueSink.h"
#include "plugin/TextureSetNames.h"
#include "plugin/TextureSourceSets.h"
#include "sources/ImageDecoder.h"
#include "IZurozidoVavidare.h"
#include "conversion/TextureConversion.h"

namespace {

size_t LastComponentStart(const std::string& path) {
  size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? 0 : separator + 1;
}

std::string StemOf(const std::string& fileName) {
  size_t start = LastComponentStart(fileName);
  size_t dot = fileName.rfind('.');
  return fileName.substr(start, dot != std::string::npos && dot >= start ? dot - start : std::string::npos);
}

std::string ExtensionOf(const std::string& fileName) {
  size_t dot = fileName.rfind('.');
  return dot != std::string::npos && dot >= LastComponentStart(fileName) ? fileName.substr(dot + 1) : "";
}

uint32_t ClampToUint32(size_t value) {
  return value > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                      : static_cast<uint32_t>(value);
}

}  // namespace

std::string ReplaceExtension(const std::string& fileName, const char* newExtension) {
  size_t dot = fileName.rfind('.');
  std::string name = dot != std::string::npos && dot >= LastComponentStart(fileName) ? fileName.substr(0, dot) : fileName;
  return name + newExtension;
}

TextureCompiler::TextureCompiler(MemoryBudget& budget, std::shared_ptr<SharedTilePool> pool)
    : budget(budget), pool(std::move(pool)) {
  // The object's address keeps concurrent compile objects apart; the random part keeps two
  // runs over the same output folder apart.
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".~%p-%08x.tmp", static_cast<void*>(this),
                static_cast<unsigned>(std::random_device()()));
  temporarySuffix = suffix;
}

void TextureCompiler::Release() { delete this; }

void TextureCompiler::NameOutputFile(ConvertContext& context) {
  TexturePreset shape = OutputShape(context);
  const char* extension = shape.container == TextureContainer::Ktx2 ? ".ktx2" : ".dds";
  const std::string& name = context.effectiveFileName;
  if (!shape.cube && !shape.array) {
    context.outputFileName = ReplaceExtension(name, extension);
    return;
  }
  // One output for the whole set, named after it: sky_px.png gives sky.dds, frame_00.png frame.dds.
  size_t start = LastComponentStart(name);
  context.outputFileName = name.substr(0, start) + SetOutputStem(StemOf(name), shape.cube) + extension;
}

TexturePreset TextureCompiler::OutputShape(ConvertContext& context) {
  LoadPresets(context);
  return OutputShapeOf(presets, context.config, context.sourceFileName);
}

void TextureCompiler::LoadPresets(ConvertContext& context) {
  // The preset file is the run's and does not change during it; read it once per object.
  if (!presetsLoaded || presetsLoadedFrom != context.presetCfgFile) {
    presets.Load(context.presetCfgFile);
    presetsLoadedFrom = context.presetCfgFile;
    presetsLoaded = true;
  }
}

bool TextureCompiler::ChooseNamedPreset(ConvertContext& context, TexturePreset& preset, std::string& error) {
  LoadPresets(context);
  std::string forced;
  if (context.config != nullptr) context.config->GetKeyValue("preset", forced, ePriorityAny);
  return presets.Choose(forced, StemOf(context.sourceFileName), preset, error);
}

bool TextureCompiler::ChoosePreset(ConvertContext& context, TexturePreset& preset, std::string& error) {
  if (!ChooseNamedPreset(context, preset, error)) return false;
  // Preset keys among the run's settings (command line over rc.ini) win over the preset's, so
  // one file converts differently without an edit of the preset file.
  if (context.config == nullptr) return true;
  KeyValueSink options;
  for (const char* key : kPresetOptionKeys) {
    std::string value;
    if (context.config->GetKeyValue(key, value, ePriorityAny)) options.SetConfigKey(0, key, value.c_str());
  }
  return PresetTable::ApplyOptions(options, preset, error);
}

bool TextureCompiler::Process(ConvertContext& context) {
  std::string sourcePath = context.sourceFolder + context.sourceFileName;
  std::string outputPath = context.GetOutputPath();
  auto fail = [&](const std::string& reason) {
    context.log->LogError("%s: %s", sourcePath.c_str(), reason.c_str());
    return false;
  };
  std::string error;
  TexturePreset preset;
  if (!ChoosePreset(context, preset, error)) return fail(error);
  if (preset.equirect && preset.array) {
    return fail("cube=equirect and array are both set (arrays of cube maps are not written)");
  }
  if (preset.cube || preset.array) return ProcessSet(context, preset);
  SourceFile file;
  if (!file.Open(sourcePath, error)) return fail(error);
  // The header's claims, read from the file's first bytes and checked before anything the size
  // of the file or the image is allocated, give the conversion's peak; it waits here (holding
  // nothing) until the budget has room for it, and only then reads the file.
  SourceInfo claimed;
  std::string extension = ExtensionOf(context.sourceFileName);
  if (!ProbeSourceImage(file, extension, claimed, error)) return fail(error);
  const bool ktx2 = preset.container == TextureContainer::Ktx2;
  uint64_t needed = EstimateConversionBytes(claimed, file.Size(), ktx2);
  if (preset.equirect) {
    // The panorama, then six faces of its cube map, each with what its own conversion holds.
    SourceInfo face = claimed;
    face.width = face.height = EquirectFaceSide(preset, claimed.width);
    face.scratchBytes = 0;
    needed += 6 * EstimateConversionBytes(face, 0, ktx2, preset.mipmaps && preset.mipFilter != MipFilter::Box);
  }
  MemoryReservation reservation = budget.Reserve(needed);
  if (!reservation) {
    constexpr uint64_t kMegabyte = 1024 * 1024;
    return fail("converting the " + std::to_string(claimed.width) + "x" + std::to_string(claimed.height) +
                " image needs about " + std::to_string((needed + kMegabyte - 1) / kMegabyte) +
                " MB of memory, more than the converter's budget of " + std::to_string(budget.Total() / kMegabyte) +
                " MB (key memory)");
  }
  std::vector<uint8_t> source;
  if (!file.ReadAll(source, error)) return fail(error);
  ConvertedTexture texture;
  TilePool* tiles = pool != nullptr ? pool->Get(context.threadCount) : nullptr;
  if (!ConvertTexture(source, extension, preset, texture, error, tiles)) return fail(error);
  if (!WriteFileAtomically(outputPath, temporarySuffix, texture.file, error)) return fail(error);

  std::string info = StatisticsInfo(texture);
  IZurozidoVavidare* compiler = context.zurozidoVavidare;
  compiler->AddFileSizeStatistics(&context, outputPath.c_str(), ClampToUint32(source.size()),
                                  ClampToUint32(texture.file.size()),
                                  preset.name.empty() ? nullptr : preset.name.c_str(), info.c_str());
  compiler->AddDependency(outputPath.c_str(), sourcePath.c_str());
  AddPresetDependency(context, outputPath);
  return true;
}

void TextureCompiler::AddPresetDependency(ConvertContext& context, const std::string& outputPath) {
  // The preset file, by the name the settings give it: what the output was made with.
  std::string presetFile;
  if (context.config != nullptr && context.config->GetKeyValue("presetcfg", presetFile, ePriorityAny)) {
    context.zurozidoVavidare->AddDependency(outputPath.c_str(), presetFile.c_str());
  }
}

bool TextureCompiler::ProcessSet(ConvertContext& context, const TexturePreset& preset) {
  std::string sourcePath = context.sourceFolder + context.sourceFileName;
  std::string outputPath = context.GetOutputPath();
  auto fail = [&](const std::string& reason) {
    context.log->LogError("%s: %s", sourcePath.c_str(), reason.c_str());
    return false;
  };
  if (preset.cube && preset.array) return fail("cube and array are both set (arrays of cube maps are not written)");
  // The members' names: the six faces, or the numbered layers up to the first number missing.
  std::string extension = ExtensionOf(context.sourceFileName);
  std::vector<std::string> names = SetMemberNames(preset, context.sourceFolder, context.sourceFileName);
  if (names.empty()) {
    return fail(preset.cube ? "a cube map is converted from its +X face, a name ending in _px (then _nx, _py, _ny, _pz, _nz)"
                            : "a texture array is converted from its first layer, a name ending in a number");
  }
  // Every member's header is read before any is read whole (one file open at a time: an
  // array may have more layers than a process may open files); the reservation covers them all.
  uint64_t needed = 0;
  uint64_t sourceBytes = 0;
  SourceInfo claimed;
  for (const std::string& name : names) {
    SourceFile file;
    std::string error;
    if (!file.Open(context.sourceFolder + name, error) || !ProbeSourceImage(file, extension, claimed, error)) {
      return fail(name + ": " + error);
    }
    needed += EstimateConversionBytes(claimed, file.Size(), preset.container == TextureContainer::Ktx2,
                                      preset.cube && preset.mipmaps && preset.mipFilter != MipFilter::Box);
    sourceBytes += file.Size();
  }
  MemoryReservation reservation = budget.Reserve(needed);
  if (!reservation) {
    constexpr uint64_t kMegabyte = 1024 * 1024;
    return fail("converting the " + std::to_string(names.size()) + " images of " + std::to_string(claimed.width) + "x" +
                std::to_string(claimed.height) + " needs about " + std::to_string((needed + kMegabyte - 1) / kMegabyte) +
                " MB of memory, more than the converter's budget of " + std::to_string(budget.Total() / kMegabyte) +
                " MB (key memory)");
  }
  std::vector<std::vector<uint8_t>> sources(names.size());
  std::string error;
  for (size_t i = 0; i < names.size(); ++i) {
    SourceFile file;
    if (!file.Open(context.sourceFolder + names[i], error) || !file.ReadAll(sources[i], error)) {
      return fail(names[i] + ": " + error);
    }
  }
  ConvertedTexture texture;
  TilePool* tiles = pool != nullptr ? pool->Get(context.threadCount) : nullptr;
  TextureSet set = preset.cube ? TextureSet::Cube : TextureSet::Array;
  if (!ConvertTextureSet(sources, names, extension, set, preset, texture, error, tiles)) return fail(error);
  if (!WriteFileAtomically(outputPath, temporarySuffix, texture.file, error)) return fail(error);

  std::string info = StatisticsInfo(texture);
  IZurozidoVavidare* compiler = context.zurozidoVavidare;
  compiler->AddFileSizeStatistics(&context, outputPath.c_str(), ClampToUint32(sourceBytes), ClampToUint32(texture.file.size()),
                                  preset.name.empty() ? nullptr : preset.name.c_str(), info.c_str());
  // Every member, so the record and the cache see what the output was made of.
  for (const std::string& name : names) compiler->AddDependency(outputPath.c_str(), (context.sourceFolder + name).c_str());
  AddPresetDependency(context, outputPath);
  return true;
}
