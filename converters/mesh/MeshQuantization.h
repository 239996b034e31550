// The grids of KHR_mesh_quantization as the converter uses them: positions on one 16-bit grid
// for the whole model, normals and tangents 8-bit, UVs 16-bit where their range allows, colours
// 8-bit. The writer stores these integers; before optimisation every value can be moved to what
// the file will hold, so vertices that become equal there are merged by the deduplication.
#pragma once

#include <cstdint>
#include <vector>

#include "MeshModel.h"

struct QuantizationGrid {
  double origin[3] = {0.0, 0.0, 0.0};  // the model's lowest corner
  double step = 1.0;                   // the same on every axis: the dequantizing scale is uniform
};

QuantizationGrid FindQuantizationGrid(const MeshModel& model);

/// A position coordinate on the grid (0 to 65535).
uint16_t QuantizePosition(double value, int axis, const QuantizationGrid& grid);

enum class UvRange { Float, Unit, SignedUnit };
/// Unit: every value in [0, 1] (16-bit unsigned normalised); SignedUnit: in [-1, 1] (16-bit
/// signed); Float: beyond both (a tiling UV stays a float).
UvRange UvRangeOf(const std::vector<float>& uvs);

/// A value in [-1, 1] as a signed normalised byte, or in [0, 1] as an unsigned one.
int8_t QuantizeSignedByte(float value);
uint8_t QuantizeUnsignedByte(float value);
/// A UV of `range` Unit or SignedUnit as its 16 bits.
uint16_t QuantizeUv(float value, UvRange range);

/// Moves every value of the primitive to the one its quantized form decodes to, positions on
/// the model's `grid`.
void SnapToQuantization(MeshPrimitive& primitive, const QuantizationGrid& grid);
