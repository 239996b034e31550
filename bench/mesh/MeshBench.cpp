// Helpers of the mesh bench: larger meshes made from the test models, and the vertex cache
// miss ratio of a model, so rc's and gltfpack's files are measured alike.
//   mesh_bench make <model> <out.obj> <subdivisions>   every triangle split in four, n times
//   mesh_bench acmr <model>                             "<triangles> <acmr>" over all meshes
// A .glb is read by its own small parse (uncompressed files: the outputs made without
// compression), any other model by Assimp in the order its file gives.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <meshoptimizer.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Mesh {
  std::vector<float> positions;
  std::vector<unsigned> indices;
};

Mesh Load(const char* path) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                     aiProcess_PreTransformVertices | aiProcess_SortByPType);
  if (scene == nullptr) {
    std::fprintf(stderr, "%s: %s\n", path, importer.GetErrorString());
    std::exit(1);
  }
  Mesh mesh;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh& source = *scene->mMeshes[m];
    const unsigned base = unsigned(mesh.positions.size() / 3);
    for (unsigned v = 0; v < source.mNumVertices; ++v) {
      mesh.positions.insert(mesh.positions.end(), {source.mVertices[v].x, source.mVertices[v].y, source.mVertices[v].z});
    }
    for (unsigned f = 0; f < source.mNumFaces; ++f) {
      if (source.mFaces[f].mNumIndices != 3) continue;
      for (unsigned k = 0; k < 3; ++k) mesh.indices.push_back(base + source.mFaces[f].mIndices[k]);
    }
  }
  return mesh;
}

// Midpoint subdivision: the four children of a triangle follow each other, as a modelling
// tool's export would order them.
void Subdivide(Mesh& mesh) {
  std::map<std::pair<unsigned, unsigned>, unsigned> midpoints;
  auto midpoint = [&](unsigned a, unsigned b) {
    const auto key = std::minmax(a, b);
    auto found = midpoints.find(key);
    if (found != midpoints.end()) return found->second;
    const unsigned index = unsigned(mesh.positions.size() / 3);
    for (int c = 0; c < 3; ++c) mesh.positions.push_back(0.5f * (mesh.positions[a * 3 + c] + mesh.positions[b * 3 + c]));
    midpoints.emplace(key, index);
    return index;
  };
  std::vector<unsigned> indices;
  for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    const unsigned a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
    const unsigned ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
    indices.insert(indices.end(), {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca});
  }
  mesh.indices = std::move(indices);
}

int Make(const char* input, const char* output, int subdivisions) {
  Mesh mesh = Load(input);
  for (int i = 0; i < subdivisions; ++i) Subdivide(mesh);
  std::ofstream out(output);
  char line[128];
  for (size_t i = 0; i < mesh.positions.size(); i += 3) {
    std::snprintf(line, sizeof line, "v %.6g %.6g %.6g\n", mesh.positions[i], mesh.positions[i + 1], mesh.positions[i + 2]);
    out << line;
  }
  for (size_t i = 0; i < mesh.indices.size(); i += 3) {
    out << "f " << mesh.indices[i] + 1 << ' ' << mesh.indices[i + 1] + 1 << ' ' << mesh.indices[i + 2] + 1 << '\n';
  }
  return 0;
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

int GlbAcmr(const char* path) {
  std::ifstream stream(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  const uint32_t jsonLength = Word(bytes, 12);
  if (Word(bytes, 0) != 0x46546C67 || 20 + size_t(jsonLength) + 8 > bytes.size()) {
    std::fprintf(stderr, "%s: not a glb with a binary chunk\n", path);
    return 1;
  }
  const nlohmann::json document = nlohmann::json::parse(bytes.begin() + 20, bytes.begin() + 20 + jsonLength);
  const uint8_t* bin = bytes.data() + 20 + jsonLength + 8;
  double triangles = 0.0, misses = 0.0;
  // The scene's meshes only: levels of detail hang off a node's extension, outside the scene.
  std::vector<size_t> meshes;
  std::vector<size_t> pending(document["scenes"][0]["nodes"].begin(), document["scenes"][0]["nodes"].end());
  while (!pending.empty()) {
    const nlohmann::json& node = document["nodes"][pending.back()];
    pending.pop_back();
    if (node.contains("mesh")) meshes.push_back(node["mesh"]);
    if (node.contains("children")) pending.insert(pending.end(), node["children"].begin(), node["children"].end());
  }
  for (size_t mesh : meshes) {
    for (const nlohmann::json& primitive : document["meshes"][mesh]["primitives"]) {
      const nlohmann::json& accessor = document["accessors"][size_t(primitive["indices"])];
      const nlohmann::json& view = document["bufferViews"][size_t(accessor["bufferView"])];
      if (view.contains("extensions")) {
        std::fprintf(stderr, "%s: compressed\n", path);
        return 1;
      }
      const size_t count = accessor["count"];
      const size_t offset = size_t(view.value("byteOffset", 0)) + size_t(accessor.value("byteOffset", 0));
      const int type = accessor["componentType"];
      std::vector<unsigned> indices(count);
      for (size_t i = 0; i < count; ++i) {
        if (type == 5125) std::memcpy(&indices[i], bin + offset + i * 4, 4);
        else if (type == 5123) indices[i] = unsigned(bin[offset + i * 2] | bin[offset + i * 2 + 1] << 8);
        else indices[i] = bin[offset + i];
      }
      const size_t vertices = document["accessors"][size_t(primitive["attributes"]["POSITION"])]["count"];
      triangles += double(count / 3);
      misses += double(meshopt_analyzeVertexCache(indices.data(), count, vertices, 16, 0, 0).vertices_transformed);
    }
  }
  std::printf("%.0f %.3f\n", triangles, triangles > 0 ? misses / triangles : 0.0);
  return 0;
}

int Acmr(const char* path) {
  const std::string name = path;
  if (name.size() > 4 && name.substr(name.size() - 4) == ".glb") return GlbAcmr(path);
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path, 0);
  if (scene == nullptr) {
    std::fprintf(stderr, "%s: %s\n", path, importer.GetErrorString());
    return 1;
  }
  double triangles = 0.0, misses = 0.0;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh& mesh = *scene->mMeshes[m];
    std::vector<unsigned> indices;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      if (mesh.mFaces[f].mNumIndices != 3) continue;
      for (unsigned k = 0; k < 3; ++k) indices.push_back(mesh.mFaces[f].mIndices[k]);
    }
    if (indices.empty()) continue;
    const meshopt_VertexCacheStatistics statistics =
        meshopt_analyzeVertexCache(indices.data(), indices.size(), mesh.mNumVertices, 16, 0, 0);
    triangles += double(indices.size() / 3);
    misses += double(statistics.vertices_transformed);
  }
  std::printf("%.0f %.3f\n", triangles, triangles > 0 ? misses / triangles : 0.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "make") return Make(argv[2], argv[3], std::atoi(argv[4]));
  if (argc == 3 && std::string(argv[1]) == "acmr") return Acmr(argv[2]);
  std::fprintf(stderr, "usage: mesh_bench make <model> <out.obj> <subdivisions> | acmr <model.glb>\n");
  return 2;
}
