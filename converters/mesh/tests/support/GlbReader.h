// The tests' own reader of the converter's .glb files: the chunks, the JSON, and every
// accessor decoded (quantized and meshopt-compressed ones included), so a test can check what
// a loader would draw without trusting the writer.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct GlbBounds {
  std::array<double, 3> min = {1e300, 1e300, 1e300};
  std::array<double, 3> max = {-1e300, -1e300, -1e300};
  void Add(double x, double y, double z);
};

struct GlbFile {
  nlohmann::json document;
  std::vector<uint8_t> bin;
  /// Accessor `index` as doubles, `components` per element (normalized integers mapped to
  /// their ranges). Fails the current test when it cannot be decoded.
  std::vector<double> Accessor(size_t index) const;
  std::vector<uint32_t> Indices(size_t accessor) const;
  /// Triangles of mesh `mesh` (all primitives).
  size_t Triangles(size_t mesh) const;
  /// What the scene draws: its nodes' meshes through every transform from the scene's roots
  /// (levels of detail are not in the scene), with the world-space positions of every vertex
  /// (skinned meshes through their joints in the rest pose; with `skinning` false, through
  /// their node's transform, as a static reader such as Assimp's places them).
  struct Drawn {
    size_t triangles = 0;
    GlbBounds bounds;
    size_t meshNodes = 0;  // nodes that draw a mesh
  };
  Drawn Scene(bool skinning = true) const;
  /// World transform (column-major 4x4) of every node the scene reaches, by node index.
  std::vector<std::array<double, 16>> WorldTransforms() const;

 private:
  std::vector<uint8_t> View(size_t index) const;
};

/// Parses `bytes`; false with `error` set when they are not a well-formed .glb.
bool ReadGlb(const std::vector<uint8_t>& bytes, GlbFile& file, std::string& error);
