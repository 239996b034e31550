#include "SourceClaims.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <limits>
#include <vector>

#include "MeshFiles.h"

namespace {

bool IsTextModelFormat(const std::string& extension) {
  // glTF holds text (embedded buffers are base64); FBX, PLY and STL may be either, and FBX's
  // binary arrays are deflated: all are counted as text.
  return extension != "glb" && extension != "3ds";
}

}  // namespace

bool ModelBytesClaimed(const std::string& path, const std::string& extension, ModelBytes& bytes, std::string& error) {
  std::error_code failure;
  const uintmax_t size = std::filesystem::file_size(path, failure);
  if (failure) {
    error = "cannot open the file (" + failure.message() + ")";
    return false;
  }
  bytes = ModelBytes();
  (IsTextModelFormat(extension) ? bytes.text : bytes.binary) = size;
  if (extension != "gltf") return true;
  std::vector<uint8_t> text;
  if (!ReadWholeFile(path, text, error)) return false;
  // A file that does not parse is left for the importer to name what is wrong with it.
  const nlohmann::json document = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!document.is_object() || !document.contains("buffers") || !document["buffers"].is_array()) return true;
  for (const nlohmann::json& buffer : document["buffers"]) {
    if (!buffer.is_object() || !buffer.contains("byteLength") || !buffer["byteLength"].is_number_unsigned()) continue;
    const auto uri = buffer.find("uri");
    if (uri == buffer.end() || !uri->is_string() || uri->get<std::string>().rfind("data:", 0) == 0) continue;
    const uint64_t claimed = buffer["byteLength"].get<uint64_t>();
    bytes.binary = claimed > std::numeric_limits<uint64_t>::max() - bytes.binary ? std::numeric_limits<uint64_t>::max()
                                                                                  : bytes.binary + claimed;
  }
  return true;
}

