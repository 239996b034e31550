#include "MeshFixtures.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>

std::string CubeObj(const std::string& materialLibrary) {
  std::string text = "# a cube\n";
  if (!materialLibrary.empty()) text += "mtllib " + materialLibrary + "\n";
  text +=
      "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
      "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
      "vn 0 0 -1\nvn 0 0 1\nvn -1 0 0\nvn 1 0 0\nvn 0 -1 0\nvn 0 1 0\n"
      "usemtl crate\n"
      "f 1/1/1 4/4/1 3/3/1 2/2/1\n"
      "f 5/1/2 6/2/2 7/3/2 8/4/2\n"
      "f 1/1/3 5/2/3 8/3/3 4/4/3\n"
      "f 2/1/4 3/4/4 7/3/4 6/2/4\n"
      "f 1/1/5 2/2/5 6/3/5 5/4/5\n"
      "f 4/1/6 8/2/6 7/3/6 3/4/6\n";
  return text;
}

std::string CubeMtl(const std::string& diffuseMap, const std::string& normalMap) {
  std::string text = "newmtl crate\nKd 0.8 0.6 0.4\n";
  if (!diffuseMap.empty()) text += "map_Kd " + diffuseMap + "\n";
  if (!normalMap.empty()) text += "norm " + normalMap + "\n";
  return text;
}

Grid MakeGrid(unsigned cells, float side) {
  Grid grid;
  const unsigned row = cells + 1;
  for (unsigned z = 0; z <= cells; ++z) {
    for (unsigned x = 0; x <= cells; ++x) {
      const float fx = side * float(x) / float(cells), fz = side * float(z) / float(cells);
      grid.positions.insert(grid.positions.end(), {fx, 0.1f * side * std::sin(fx * 6.0f / side) * std::cos(fz * 5.0f / side), fz});
    }
  }
  for (unsigned z = 0; z < cells; ++z) {
    for (unsigned x = 0; x < cells; ++x) {
      const uint32_t a = z * row + x, b = a + 1, c = a + row, d = c + 1;
      grid.indices.insert(grid.indices.end(), {a, c, b, b, c, d});
    }
  }
  return grid;
}

std::string GridBin(const Grid& grid) {
  std::string bytes(grid.positions.size() * 4 + grid.indices.size() * 4, '\0');
  std::memcpy(bytes.data(), grid.positions.data(), grid.positions.size() * 4);
  std::memcpy(bytes.data() + grid.positions.size() * 4, grid.indices.data(), grid.indices.size() * 4);
  return bytes;
}

namespace {

nlohmann::json GridDocument(const Grid& grid, size_t positionCount, size_t indexCount) {
  const size_t vertices = grid.positions.size() / 3;
  std::vector<float> low = {1e30f, 1e30f, 1e30f}, high = {-1e30f, -1e30f, -1e30f};
  for (size_t i = 0; i < grid.positions.size(); ++i) {
    low[i % 3] = std::min(low[i % 3], grid.positions[i]);
    high[i % 3] = std::max(high[i % 3], grid.positions[i]);
  }
  const size_t positionBytes = grid.positions.size() * 4;
  return {
      {"asset", {{"version", "2.0"}}},
      {"scene", 0},
      {"scenes", {{{"nodes", {0}}}}},
      {"nodes", {{{"mesh", 0}}}},
      {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}, {"indices", 1}}}}}}},
      {"accessors",
       {{{"bufferView", 0}, {"componentType", 5126}, {"count", positionCount != 0 ? positionCount : vertices},
         {"type", "VEC3"}, {"min", low}, {"max", high}},
        {{"bufferView", 1}, {"componentType", 5125}, {"count", indexCount != 0 ? indexCount : grid.indices.size()},
         {"type", "SCALAR"}}}},
      {"bufferViews",
       {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", positionBytes}},
        {{"buffer", 0}, {"byteOffset", positionBytes}, {"byteLength", grid.indices.size() * 4}}}},
      {"buffers", {{{"byteLength", positionBytes + grid.indices.size() * 4}}}}};
}

}  // namespace

std::string GridGltf(const Grid& grid, const std::string& binName, size_t positionCount, size_t indexCount) {
  nlohmann::json document = GridDocument(grid, positionCount, indexCount);
  document["buffers"][0]["uri"] = binName;
  return document.dump(1);
}

std::string GridGlb(const Grid& grid) {
  std::string json = GridDocument(grid, 0, 0).dump();
  json.resize((json.size() + 3) & ~size_t(3), ' ');
  std::string bin = GridBin(grid);
  bin.resize((bin.size() + 3) & ~size_t(3), '\0');
  auto word = [](uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
  const uint32_t total = uint32_t(12 + 8 + json.size() + 8 + bin.size());
  return word(0x46546C67) + word(2) + word(total) + word(uint32_t(json.size())) + word(0x4E4F534A) + json +
         word(uint32_t(bin.size())) + word(0x004E4942) + bin;
}
