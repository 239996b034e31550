#include "MeshCompiler.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <utility>

#include "MeshFiles.h"
#include "IZurozidoVavidare.h"
#include "MeshConversion.h"
#include "IsolatedImport.h"
#include "SourceClaims.h"
#include "base/AsciiCase.h"

namespace {

constexpr uint64_t kMegabyte = 1024 * 1024;

size_t LastComponentStart(const std::string& path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? 0 : separator + 1;
}

size_t ExtensionDot(const std::string& fileName) {
  const size_t dot = fileName.rfind('.');
  return dot != std::string::npos && dot >= LastComponentStart(fileName) ? dot : std::string::npos;
}

std::string Megabytes(uint64_t bytes) { return std::to_string((bytes + kMegabyte - 1) / kMegabyte); }

uint32_t ClampToUint32(uint64_t value) {
  return value > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(value);
}

// A uri of the model (relative, "/" separators, percent-escapes as the importer left them) as a
// path beside the model.
std::string PathBesideModel(const std::string& folder, const std::string& uri) {
  std::filesystem::path path = std::filesystem::path(folder) / std::filesystem::path(uri).make_preferred();
  return path.lexically_normal().string();
}

}  // namespace

MeshCompiler::MeshCompiler(MemoryBudget& budget, std::shared_ptr<SharedTilePool> pool)
    : budget(budget), pool(std::move(pool)) {
  // The object's address keeps concurrent compile objects apart; the random part keeps two
  // runs over the same output folder apart.
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".~%p-%08x.tmp", static_cast<void*>(this), static_cast<unsigned>(std::random_device()()));
  temporarySuffix = suffix;
}

void MeshCompiler::Release() { delete this; }

void MeshCompiler::NameOutputFile(ConvertContext& context) {
  const std::string& name = context.effectiveFileName;
  context.outputFileName = name.substr(0, ExtensionDot(name)) + ".glb";
}

bool MeshCompiler::ChoosePreset(ConvertContext& context, MeshPreset& preset, std::string& error) {
  if (!presetsLoaded || presetsLoadedFrom != context.presetCfgFile) {
    presets.Load(context.presetCfgFile);
    presetsLoadedFrom = context.presetCfgFile;
    presetsLoaded = true;
  }
  std::string forced;
  if (context.config != nullptr) context.config->GetKeyValue("preset", forced, ePriorityAny);
  const std::string& name = context.sourceFileName;
  const size_t start = LastComponentStart(name);
  const size_t dot = ExtensionDot(name);
  return presets.Choose(forced, name.substr(start, dot == std::string::npos ? std::string::npos : dot - start), preset, error);
}

bool MeshCompiler::Process(ConvertContext& context) {
  const std::string sourcePath = context.sourceFolder + context.sourceFileName;
  const std::string outputPath = context.GetOutputPath();
  auto fail = [&](const std::string& reason) {
    context.log->LogError("%s: %s", sourcePath.c_str(), reason.c_str());
    return false;
  };
  std::string error;
  MeshPreset preset;
  if (!ChoosePreset(context, preset, error)) return fail(error);
  const std::string extension = ToLower(context.sourceFileName.substr(ExtensionDot(context.sourceFileName) + 1));
  ModelBytes claimed;
  if (!ModelBytesClaimed(sourcePath, extension, claimed, error)) return fail(error);

  // The estimate from the files' sizes is reserved before the importer reads them; once the
  // counts are known, a model that needs more gives everything back and starts again with what
  // it needs (no conversion waits while it holds a reservation).
  uint64_t needed = ImportPeakBytes(claimed.text, claimed.binary);
  MeshModel model;
  std::vector<std::string> filesRead;
  MemoryReservation reservation;
  for (int attempt = 0;; ++attempt) {
    if (needed > budget.Total()) {
      return fail("converting the model needs about " + Megabytes(needed) +
                  " MB of memory, more than the converter's budget of " + Megabytes(budget.Total()) + " MB (key memory)");
    }
    reservation = budget.Reserve(needed);
    // The importer may hold every file it reads at once, within the estimate's share of them.
    ImportOutcome outcome = ImportModelIsolated(sourcePath, claimed.text + claimed.binary + needed / 4, needed);
    if (!outcome.ok) return fail(outcome.error);
    model = std::move(outcome.model);
    filesRead = std::move(outcome.filesRead);
    const uint64_t peak = ConversionPeakBytes(model, preset) + outcome.bytesRead;
    if (peak <= reservation.Bytes() || attempt == 1) break;
    model = MeshModel();
    reservation.Release();
    needed = peak;
  }

  ConvertedMesh converted;
  TilePool* tiles = pool != nullptr ? pool->Get(context.threadCount) : nullptr;
  if (!ConvertModel(model, preset, tiles, converted, error)) return fail(error);
  if (!WriteFileAtomically(outputPath, temporarySuffix, converted.glb, error)) return fail(error);
  for (const std::string& warning : model.warnings) context.log->LogWarning("%s: %s", sourcePath.c_str(), warning.c_str());
  for (const std::string& warning : converted.warnings) context.log->LogWarning("%s: %s", sourcePath.c_str(), warning.c_str());

  IZurozidoVavidare* compiler = context.zurozidoVavidare;
  const std::string info = MeshStatisticsInfo(converted.figures);
  uint64_t sourceBytes = 0;
  for (const std::string& file : filesRead) {
    std::error_code failure;
    const uintmax_t size = std::filesystem::file_size(file, failure);
    if (!failure) sourceBytes += size;
  }
  compiler->AddFileSizeStatistics(&context, outputPath.c_str(), ClampToUint32(sourceBytes), ClampToUint32(converted.glb.size()),
                                  preset.name.empty() ? nullptr : preset.name.c_str(), info.c_str());
  // The same figures by name, and the bytes the model read, for the run's report.
  std::vector<std::pair<std::string, std::string>> figures = MeshStatisticsFigures(converted.figures);
  figures.emplace_back("sourceBytes", std::to_string(sourceBytes));
  for (const auto& [name, value] : figures) compiler->AddStatisticsEntry(name.c_str(), value.c_str(), outputPath.c_str());
  compiler->AddDependency(outputPath.c_str(), sourcePath.c_str());
  for (const std::string& file : filesRead) {
    if (file != sourcePath) compiler->AddDependency(outputPath.c_str(), file.c_str());
  }
  // The images the materials name: the output refers to their converted names, so a renamed
  // or removed image, or one that appears, is a reason to convert the model again.
  for (const MeshImage& image : model.images) {
    if (!image.embedded.empty()) continue;
    const std::string path = PathBesideModel(context.sourceFolder, image.uri);
    std::error_code failure;
    if (std::filesystem::is_regular_file(path, failure)) {
      compiler->AddDependency(outputPath.c_str(), path.c_str());
    } else {
      context.log->LogWarning("%s: the image %s that a material uses does not exist", sourcePath.c_str(), image.uri.c_str());
    }
  }
  std::string presetFile;
  if (context.config != nullptr && context.config->GetKeyValue("presetcfg", presetFile, ePriorityAny)) {
    compiler->AddDependency(outputPath.c_str(), presetFile.c_str());
  }
  return true;
}
