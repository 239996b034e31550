// libFuzzer target for the converter's import entry: the bytes as a model file of one format
// (RC_FUZZ_EXTENSION: "glb", "gltf", "obj", "fbx", "dae"), through the importer, the checks,
// the optimiser and the writer, as a conversion runs them. Files the model names are not read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ImporterMessages.h"
#include "MeshConversion.h"
#include "ModelFileSystem.h"
#include "ModelImport.h"

#ifndef RC_FUZZ_EXTENSION
#error "define RC_FUZZ_EXTENSION"
#endif

namespace {

// What the converter's budget would grant one model in a fuzzing process.
constexpr uint64_t kFuzzBudgetBytes = uint64_t{768} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallImporterMessages();
  const std::string extension = RC_FUZZ_EXTENSION;
  const bool text = extension != "glb";
  if (ImportPeakBytes(text ? size : 0, text ? 0 : size) > kFuzzBudgetBytes) return 0;
  const std::string name = "model." + extension;
  ModelFileSystem files(name, data, size);
  MeshModel model;
  std::string error;
  if (!ImportModel(files, name, model, error)) {
    if (error.empty()) std::abort();  // every refusal carries a reason
    return 0;
  }
  MeshPreset preset;
  preset.lods = 1;
  preset.quantize = true;
  preset.compress = true;
  if (ConversionPeakBytes(model, preset) > kFuzzBudgetBytes) return 0;
  ConvertedMesh converted;
  if (!ConvertModel(model, preset, nullptr, converted, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  // An accepted model keeps its triangles and gives a file.
  if (converted.figures.trianglesOut != converted.figures.trianglesIn || converted.glb.size() < 20) std::abort();
  return 0;
}
