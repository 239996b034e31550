// The grids of KHR_mesh_quantization as the converter uses them: positions on one 16-bit grid
// for the whole model (in the meshes' own space), normals and tangents 8-bit, UVs 16-bit over
// one range per material, colours 8-bit. The writer stores these integers; before optimisation every value can be moved to what
// the file will hold, so vertices that become equal there are merged by the deduplication.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "MeshModel.h"

struct QuantizationGrid {
  double origin[3] = {0.0, 0.0, 0.0};  // the model's lowest corner
  double step = 1.0;                   // the same on every axis: the dequantizing scale is uniform
};

/// The grid over every primitive's positions; origin and step are single-precision numbers, as
/// the file's node transform holds them.
QuantizationGrid FindQuantizationGrid(const MeshModel& model);

/// A position coordinate on the grid (0 to 65535).
uint16_t QuantizePosition(double value, int axis, const QuantizationGrid& grid);

/// A value in [-1, 1] as a signed normalised byte, or in [0, 1] as an unsigned one.
int8_t QuantizeSignedByte(float value);
uint8_t QuantizeUnsignedByte(float value);

/// How a UV stream is stored: 16-bit unsigned normalised values over the stream's own range,
/// which the texture transform (KHR_texture_transform: offset + scale * uv) maps back; UVs
/// within [0, 1] are stored as they are (offset 0, scale 1, no transform).
struct UvGrid {
  float offset[2] = {0.0f, 0.0f};
  float scale[2] = {1.0f, 1.0f};
  bool transformed = false;
};

UvGrid FindUvGrid(const std::vector<float>& uvs);
uint16_t QuantizeUv(float value, int axis, const UvGrid& grid);

/// The UV grids of each material (sets 0 and 1), over every primitive that uses it: one texture
/// transform per material, so primitives of one material share it.
using MaterialUvGrids = std::vector<std::array<UvGrid, 2>>;
MaterialUvGrids FindMaterialUvGrids(const MeshModel& model);

/// Moves every value of the primitive to the one its quantized form decodes to, positions on
/// the model's `grid`, UVs on its material's `uvGrids`.
void SnapToQuantization(MeshPrimitive& primitive, const QuantizationGrid& grid, const std::array<UvGrid, 2>& uvGrids);
