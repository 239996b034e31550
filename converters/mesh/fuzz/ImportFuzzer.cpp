// libFuzzer target for the converter's import entry: the bytes as a model file of one format
// (RC_FUZZ_EXTENSION: "glb", "gltf", "obj", "fbx", "dae"), through the import, the checks, the
// optimiser and the writer, as a conversion runs them. Files the model names are not read.
// Assimp's formats are imported by the helper program (rc-mesh-import, built beside the
// target) as in the converter, so what is found there is what would fail a run: a crash of
// this process, or a refusal without a reason. The OBJ reader is compiled into the target and
// runs in it, so coverage guides through it, and its model crosses the helper's encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "ImporterMessages.h"
#include "IsolatedImport.h"
#include "MeshConversion.h"
#include "ModelFileSystem.h"
#include "ModelImport.h"

#ifndef RC_FUZZ_EXTENSION
#error "define RC_FUZZ_EXTENSION"
#endif

namespace {

// What the converter's budget would grant one model in a fuzzing process.
constexpr uint64_t kFuzzBudgetBytes = uint64_t{768} << 20;

ImportOutcome ImportHere(const std::string& name, const uint8_t* data, size_t size) {
  ImportOutcome outcome;
  try {
    ModelFileSystem files(name, data, size);
    outcome.ok = ImportModel(files, name, outcome.model, outcome.error);
    outcome.filesRead = files.FilesRead();
  } catch (const std::bad_alloc&) {
    outcome = ImportOutcome();
    outcome.error = "out of memory";
  }
  ImportOutcome crossed;
  if (!DecodeOutcome(EncodeOutcome(outcome), crossed)) std::abort();  // the encoding keeps every model
  return crossed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallImporterMessages();
  const std::string extension = RC_FUZZ_EXTENSION;
  const bool text = extension != "glb";
  if (ImportPeakBytes(text ? size : 0, text ? 0 : size) > kFuzzBudgetBytes) return 0;
  const std::string name = "model." + extension;
  ImportOutcome outcome =
      extension == "obj" ? ImportHere(name, data, size) : ImportModelBytesIsolated(name, data, size, kFuzzBudgetBytes);
  if (!outcome.ok) {
    if (outcome.error.empty()) std::abort();  // every refusal carries a reason
    return 0;
  }
  MeshModel& model = outcome.model;
  std::string error;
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
  // An accepted model gives a file with triangles; none are added (quantized, those that
  // collapse to no area are left out, and so are those no node draws).
  const MeshFigures& figures = converted.figures;
  if (figures.trianglesOut == 0 || figures.trianglesOut > figures.trianglesIn || converted.glb.size() < 20) std::abort();
  return 0;
}
