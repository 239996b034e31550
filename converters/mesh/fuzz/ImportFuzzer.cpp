// libFuzzer target for the converter's import entry: the bytes as a model file of one format
// (RC_FUZZ_EXTENSION: "glb", "gltf", "obj", "fbx", "dae"), through the isolated importer, the
// checks, the optimiser and the writer, as a conversion runs them. Files the model names are
// not read. The import runs in a child process as in the converter, so what is found here is
// what would fail a run: a crash of this process, or a refusal without a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ImporterMessages.h"
#include "MeshConversion.h"
#include "IsolatedImport.h"

#ifndef RC_FUZZ_EXTENSION
#error "define RC_FUZZ_EXTENSION"
#endif

extern "C" void __sanitizer_set_death_callback(void (*callback)());

namespace {

// What the converter's budget would grant one model in a fuzzing process.
constexpr uint64_t kFuzzBudgetBytes = uint64_t{768} << 20;

// libFuzzer's death callback is inherited by the import's child: a fault the child contains
// (AddressSanitizer's report of the importer's double free, its running out of the child's
// memory) must end the child alone, as it does in a run, not be taken for a crash of the target.
void ForgetHarnessInChild() { __sanitizer_set_death_callback(nullptr); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallImporterMessages();
  SetImportChildHook(ForgetHarnessInChild);
  const std::string extension = RC_FUZZ_EXTENSION;
  const bool text = extension != "glb";
  if (ImportPeakBytes(text ? size : 0, text ? 0 : size) > kFuzzBudgetBytes) return 0;
  ImportOutcome outcome = ImportModelBytesIsolated("model." + extension, data, size, kFuzzBudgetBytes);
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
