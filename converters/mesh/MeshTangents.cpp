#include "MeshTangents.h"

#include <cmath>

namespace {

struct Vector {
  double x = 0, y = 0, z = 0;
  Vector operator-(const Vector& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vector operator*(double s) const { return {x * s, y * s, z * s}; }
  Vector& operator+=(const Vector& o) {
    x += o.x, y += o.y, z += o.z;
    return *this;
  }
  double Dot(const Vector& o) const { return x * o.x + y * o.y + z * o.z; }
  Vector Cross(const Vector& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
};

Vector At(const std::vector<float>& stream, size_t vertex) {
  return {stream[vertex * 3], stream[vertex * 3 + 1], stream[vertex * 3 + 2]};
}

}  // namespace

void GenerateTangents(MeshPrimitive& primitive) {
  const size_t vertices = primitive.VertexCount();
  std::vector<Vector> tangents(vertices), bitangents(vertices);
  const std::vector<float>& uv = primitive.uv0;
  for (size_t t = 0; t + 2 < primitive.indices.size(); t += 3) {
    const uint32_t a = primitive.indices[t], b = primitive.indices[t + 1], c = primitive.indices[t + 2];
    const Vector e1 = At(primitive.positions, b) - At(primitive.positions, a);
    const Vector e2 = At(primitive.positions, c) - At(primitive.positions, a);
    const double du1 = double(uv[b * 2]) - uv[a * 2], dv1 = double(uv[b * 2 + 1]) - uv[a * 2 + 1];
    const double du2 = double(uv[c * 2]) - uv[a * 2], dv2 = double(uv[c * 2 + 1]) - uv[a * 2 + 1];
    const double determinant = du1 * dv2 - du2 * dv1;
    if (!(std::fabs(determinant) > 1e-30) || !std::isfinite(determinant)) continue;  // no UV area
    // Unnormalised: larger triangles weigh more, as for the normals.
    const double sign = determinant < 0 ? -1.0 : 1.0;
    const Vector tangent = (e1 * dv2 - e2 * dv1) * sign;
    const Vector bitangent = (e2 * du1 - e1 * du2) * sign;
    for (uint32_t v : {a, b, c}) {
      tangents[v] += tangent;
      bitangents[v] += bitangent;
    }
  }
  primitive.tangents.assign(vertices * 4, 0.0f);
  for (size_t v = 0; v < vertices; ++v) {
    const Vector n = At(primitive.normals, v);
    Vector t = tangents[v] - n * n.Dot(tangents[v]);
    double length = std::sqrt(t.Dot(t));
    if (!(length > 1e-20) || !std::isfinite(length)) {
      t = std::fabs(n.x) < 0.9 ? Vector{1, 0, 0} : Vector{0, 0, 1};
      t = t - n * n.Dot(t);
      length = std::sqrt(t.Dot(t));
    }
    t = t * (1.0 / length);
    // glTF's bitangent, cross(normal, tangent) * w, points up the image: against the v
    // direction here, since v runs down in glTF's texture space. Mirrored UVs give w = -1.
    const float handedness = n.Cross(t).Dot(bitangents[v]) > 0.0 ? -1.0f : 1.0f;
    float* out = &primitive.tangents[v * 4];
    out[0] = float(t.x), out[1] = float(t.y), out[2] = float(t.z), out[3] = handedness;
  }
}
