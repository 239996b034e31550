#include "MeshQuantization.h"

#include <algorithm>
#include <cmath>
#include <limits>

QuantizationGrid FindQuantizationGrid(const MeshModel& model) {
  double low[3], high[3];
  std::fill(low, low + 3, std::numeric_limits<double>::max());
  std::fill(high, high + 3, std::numeric_limits<double>::lowest());
  for (const MeshPrimitive& primitive : model.primitives) {
    for (size_t i = 0; i < primitive.positions.size(); ++i) {
      low[i % 3] = std::min(low[i % 3], double(primitive.positions[i]));
      high[i % 3] = std::max(high[i % 3], double(primitive.positions[i]));
    }
  }
  QuantizationGrid grid;
  double extent = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    grid.origin[axis] = low[axis] <= high[axis] ? low[axis] : 0.0;
    extent = std::max(extent, high[axis] - low[axis]);
  }
  grid.step = extent > 0.0 ? extent / 65535.0 : 1.0;
  return grid;
}

uint16_t QuantizePosition(double value, int axis, const QuantizationGrid& grid) {
  return static_cast<uint16_t>(std::clamp(std::round((value - grid.origin[axis]) / grid.step), 0.0, 65535.0));
}

UvRange UvRangeOf(const std::vector<float>& uvs) {
  if (uvs.empty()) return UvRange::Unit;
  const auto [low, high] = std::minmax_element(uvs.begin(), uvs.end());
  if (*low >= 0.0f && *high <= 1.0f) return UvRange::Unit;
  if (*low >= -1.0f && *high <= 1.0f) return UvRange::SignedUnit;
  return UvRange::Float;
}

int8_t QuantizeSignedByte(float value) { return static_cast<int8_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 127.0f)); }

uint8_t QuantizeUnsignedByte(float value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

uint16_t QuantizeUv(float value, UvRange range) {
  if (range == UvRange::Unit) return static_cast<uint16_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 65535.0f));
  return static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f)));
}

void SnapToQuantization(MeshPrimitive& primitive, const QuantizationGrid& grid) {
  {
    for (size_t i = 0; i < primitive.positions.size(); ++i) {
      const int axis = int(i % 3);
      primitive.positions[i] = float(grid.origin[axis] + QuantizePosition(primitive.positions[i], axis, grid) * grid.step);
    }
    for (float& value : primitive.normals) value = QuantizeSignedByte(value) / 127.0f;
    for (size_t i = 0; i < primitive.tangents.size(); ++i) {
      // The handedness stays exactly 1 or -1.
      if (i % 4 != 3) primitive.tangents[i] = QuantizeSignedByte(primitive.tangents[i]) / 127.0f;
    }
    for (std::vector<float>* uvs : {&primitive.uv0, &primitive.uv1}) {
      const UvRange range = UvRangeOf(*uvs);
      if (range == UvRange::Unit) {
        for (float& value : *uvs) value = QuantizeUv(value, range) / 65535.0f;
      } else if (range == UvRange::SignedUnit) {
        for (float& value : *uvs) value = static_cast<int16_t>(QuantizeUv(value, range)) / 32767.0f;
      }
    }
    for (float& value : primitive.colors) value = QuantizeUnsignedByte(value) / 255.0f;
  }
}
