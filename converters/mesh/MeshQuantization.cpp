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
  // The step rounded up, so the highest position still fits in 16 bits.
  const float step = float(grid.step);
  grid.step = double(step) >= grid.step ? step : std::nextafter(step, std::numeric_limits<float>::max());
  for (double& origin : grid.origin) {
    const float rounded = float(origin);
    origin = double(rounded) <= origin ? rounded : std::nextafter(rounded, std::numeric_limits<float>::lowest());
  }
  return grid;
}

uint16_t QuantizePosition(double value, int axis, const QuantizationGrid& grid) {
  return static_cast<uint16_t>(std::clamp(std::round((value - grid.origin[axis]) / grid.step), 0.0, 65535.0));
}

UvGrid FindUvGrid(const std::vector<float>& uvs) {
  UvGrid grid;
  float low[2] = {0.0f, 0.0f}, high[2] = {1.0f, 1.0f};
  for (size_t i = 0; i < uvs.size(); ++i) {
    low[i % 2] = std::min(low[i % 2], uvs[i]);
    high[i % 2] = std::max(high[i % 2], uvs[i]);
  }
  for (int axis = 0; axis < 2; ++axis) {
    if (low[axis] < 0.0f || high[axis] > 1.0f) grid.transformed = true;
  }
  if (!grid.transformed) return grid;
  for (int axis = 0; axis < 2; ++axis) {
    grid.offset[axis] = low[axis];
    grid.scale[axis] = high[axis] > low[axis] ? high[axis] - low[axis] : 1.0f;
  }
  return grid;
}

MaterialUvGrids FindMaterialUvGrids(const MeshModel& model) {
  std::vector<std::array<std::vector<float>, 2>> ranges(model.materials.size());
  // The lowest and highest value of each axis stand for the whole stream.
  for (const MeshPrimitive& primitive : model.primitives) {
    if (primitive.material >= ranges.size()) continue;
    const std::vector<float>* sets[2] = {&primitive.uv0, &primitive.uv1};
    for (int set = 0; set < 2; ++set) {
      std::vector<float>& range = ranges[primitive.material][size_t(set)];
      for (size_t i = 0; i < sets[set]->size(); ++i) {
        const float value = (*sets[set])[i];
        const size_t axis = i % 2;
        if (range.empty()) range = {value, value, value, value};  // low u, low v, high u, high v
        range[axis] = std::min(range[axis], value);
        range[axis + 2] = std::max(range[axis + 2], value);
      }
    }
  }
  MaterialUvGrids grids(model.materials.size());
  for (size_t m = 0; m < ranges.size(); ++m) {
    for (size_t set = 0; set < 2; ++set) grids[m][set] = FindUvGrid(ranges[m][set]);
  }
  return grids;
}

int8_t QuantizeSignedByte(float value) { return static_cast<int8_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 127.0f)); }

uint8_t QuantizeUnsignedByte(float value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

uint16_t QuantizeUv(float value, int axis, const UvGrid& grid) {
  const double unit = (double(value) - grid.offset[axis]) / grid.scale[axis];
  return static_cast<uint16_t>(std::lround(std::clamp(unit, 0.0, 1.0) * 65535.0));
}

void SnapToQuantization(MeshPrimitive& primitive, const QuantizationGrid& grid, const std::array<UvGrid, 2>& uvGrids) {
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
    for (int set = 0; set < 2; ++set) {
      std::vector<float>* uvs = set == 0 ? &primitive.uv0 : &primitive.uv1;
      const UvGrid& uvGrid = uvGrids[size_t(set)];
      for (size_t i = 0; i < uvs->size(); ++i) {
        const int axis = int(i % 2);
        (*uvs)[i] = float(uvGrid.offset[axis] + QuantizeUv((*uvs)[i], axis, uvGrid) / 65535.0 * uvGrid.scale[axis]);
      }
    }
    for (float& value : primitive.colors) value = QuantizeUnsignedByte(value) / 255.0f;
  }
}
