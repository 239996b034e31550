#include "MeshNormals.h"

#include <meshoptimizer.h>

#include <cmath>

void GenerateNormals(MeshPrimitive& primitive) {
  const size_t vertices = primitive.VertexCount();
  // One slot per distinct position: vertices that differ only in UVs share their normal.
  std::vector<unsigned> position(vertices);
  meshopt_generateVertexRemap(position.data(), primitive.indices.data(), primitive.indices.size(), primitive.positions.data(),
                              vertices, 3 * sizeof(float));
  std::vector<double> sums(vertices * 3, 0.0);
  const std::vector<float>& p = primitive.positions;
  for (size_t t = 0; t + 2 < primitive.indices.size(); t += 3) {
    const size_t a = primitive.indices[t] * 3, b = primitive.indices[t + 1] * 3, c = primitive.indices[t + 2] * 3;
    const double e1[3] = {double(p[b]) - p[a], double(p[b + 1]) - p[a + 1], double(p[b + 2]) - p[a + 2]};
    const double e2[3] = {double(p[c]) - p[a], double(p[c + 1]) - p[a + 1], double(p[c + 2]) - p[a + 2]};
    // The cross product's length is twice the area: larger triangles weigh more.
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    for (size_t k = 0; k < 3; ++k) {
      const size_t slot = size_t(position[primitive.indices[t + k]]) * 3;
      for (int axis = 0; axis < 3; ++axis) sums[slot + axis] += n[axis];
    }
  }
  primitive.normals.assign(vertices * 3, 0.0f);
  for (size_t v = 0; v < vertices; ++v) {
    // A vertex no triangle uses maps to no slot; it keeps the up vector.
    const size_t slot = position[v] == ~0u ? ~size_t(0) : size_t(position[v]) * 3;
    const double x = slot != ~size_t(0) ? sums[slot] : 0.0, y = slot != ~size_t(0) ? sums[slot + 1] : 0.0,
                 z = slot != ~size_t(0) ? sums[slot + 2] : 0.0;
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 1e-30) || !std::isfinite(length)) {
      primitive.normals[v * 3 + 1] = 1.0f;
      continue;
    }
    primitive.normals[v * 3] = float(x / length);
    primitive.normals[v * 3 + 1] = float(y / length);
    primitive.normals[v * 3 + 2] = float(z / length);
  }
}
