// rc-mesh-import: the converter's import in a process of its own (see IsolatedImport.h).
//
//   rc-mesh-import <model file> <allowance in bytes> <memory limit in bytes>
//   rc-mesh-import --stdin <model name> <memory limit in bytes>   (the model's bytes on standard input)
//
// Writes the encoded ImportOutcome to standard output and ends with 0; any other end (a
// signal, another status) is the importer's failure.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "ImporterMessages.h"
#include "ModelFileSystem.h"
#include "ModelImport.h"
#include "ModelWire.h"
#include "system/HelperProcess.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RC_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RC_SANITIZED 1
#endif
#endif

namespace {

// The importer's own buffers, whatever the model's size (its readers hold blocks of up to
// 16 MB); a sanitizer's allocator keeps freed memory in quarantine and pads every block.
#ifdef RC_SANITIZED
constexpr uint64_t kImporterSlackBytes = uint64_t{2048} << 20;
#else
constexpr uint64_t kImporterSlackBytes = uint64_t{64} << 20;
#endif

bool Number(const char* text, uint64_t& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return end != text && *end == '\0';
}

ImportOutcome Import(ModelFileSystem& files, const std::string& path) {
  ImportOutcome outcome;
  outcome.ok = ImportModel(files, path, outcome.model, outcome.error);
  outcome.filesRead = files.FilesRead();
  outcome.bytesRead = files.BytesRead();
  if (!outcome.ok) outcome.model = MeshModel();
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t allowance = 0, limit = 0;
  const bool fromInput = argc == 4 && std::string(argv[1]) == "--stdin";
  if (argc != 4 || (!fromInput && !Number(argv[2], allowance)) || !Number(argv[3], limit)) return 2;
  LimitThisProcess(limit + kImporterSlackBytes);
  InstallImporterMessages();
  ImportOutcome outcome;
  try {
    if (fromInput) {
      std::vector<uint8_t> bytes;
      if (!ReadStandardInput(bytes)) return 5;
      ModelFileSystem files(argv[2], bytes.data(), bytes.size());
      outcome = Import(files, argv[2]);
    } else {
      ModelFileSystem files(allowance);
      outcome = Import(files, argv[1]);
    }
  } catch (const std::bad_alloc&) {
    outcome = ImportOutcome();
    outcome.error = "importing the model needs more memory than its estimate within the converter's budget (key memory)";
  } catch (const std::exception& failure) {
    outcome = ImportOutcome();
    outcome.error = std::string("cannot import the model: ") + failure.what();
  }
  try {
    if (!WriteStandardOutput(EncodeOutcome(outcome))) EndProcess(4);
  } catch (const std::bad_alloc&) {
    EndProcess(3);
  }
  EndProcess(0);
}
