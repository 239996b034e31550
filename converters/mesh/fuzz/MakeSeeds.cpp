// Writes the seed corpora of the import fuzz target: the tests' small models, one folder per
// format (`make-mesh-seeds <corpus folder>`). The script adds Assimp's test models of each format.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "MeshFixtures.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Base64(const std::string& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) group |= uint8_t(bytes[i + 2]);
    text += kDigits[(group >> 18) & 63];
    text += kDigits[(group >> 12) & 63];
    text += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path corpus = argv[1];
  const Grid grid = MakeGrid(3);
  Write(corpus / "obj" / "cube.obj", CubeObj(""));
  // What the OBJ reader resolves: relative indices, polygons, faces with and without UVs and
  // normals, materials switched, lines.
  Write(corpus / "obj" / "features.obj",
        "mtllib features.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
        "usemtl red\nf 1/1/1 2/2/1 3/3/1 4/4/1\nusemtl blue\nf -5 -4 -1\nusemtl red\nf 1//1 3//1 4//1\nl 1 2\no part\ng a b\n"
        "f 1/1 2/2 5/3\n");
  Write(corpus / "glb" / "grid.glb", GridGlb(grid));
  // A glTF reads no other file in the fuzz target: its buffer is embedded.
  nlohmann::json document = nlohmann::json::parse(GridGltf(grid, "grid.bin"));
  document["buffers"][0]["uri"] = "data:application/octet-stream;base64," + Base64(GridBin(grid));
  Write(corpus / "gltf" / "grid.gltf", document.dump());
  return 0;
}
