// One mesh preset: how a source model becomes a .glb file.
#pragma once

#include <string>
#include <vector>

enum class UpAxis { Y, Z };

struct MeshPreset {
  std::string name;           // section name; empty for the built-in default
  unsigned lods = 0;          // simplified levels after the full one
  float lodRatio = 0.5f;      // share of the previous level's triangles each level keeps
  bool quantize = false;      // KHR_mesh_quantization
  bool compress = false;      // EXT_meshopt_compression
  float scale = 1.0f;         // applied to positions
  UpAxis upAxis = UpAxis::Y;  // the source's up axis; the output is Y-up as glTF asks
  std::vector<std::string> suffixes;
};
