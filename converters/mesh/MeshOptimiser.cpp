#include "MeshOptimiser.h"

#include <meshoptimizer.h>

#include <cmath>

namespace {

// Every stream of the primitive as meshoptimizer sees it.
std::vector<meshopt_Stream> Streams(const MeshPrimitive& primitive) {
  std::vector<meshopt_Stream> streams;
  auto add = [&](const std::vector<float>& stream, size_t components) {
    if (!stream.empty()) streams.push_back({stream.data(), components * sizeof(float), components * sizeof(float)});
  };
  add(primitive.positions, 3);
  add(primitive.normals, 3);
  add(primitive.tangents, 4);
  add(primitive.uv0, 2);
  add(primitive.uv1, 2);
  add(primitive.colors, 4);
  add(primitive.weights, 4);
  if (!primitive.joints.empty()) streams.push_back({primitive.joints.data(), 4 * sizeof(uint16_t), 4 * sizeof(uint16_t)});
  for (const MeshMorphTarget& target : primitive.targets) {
    add(target.positions, 3);
    add(target.normals, 3);
    add(target.tangents, 3);
  }
  return streams;
}

template <typename T>
void RemapStream(std::vector<T>& stream, size_t components, size_t vertexCount, size_t newCount,
                 const std::vector<unsigned>& remap) {
  if (stream.empty()) return;
  std::vector<T> remapped(newCount * components);
  meshopt_remapVertexBuffer(remapped.data(), stream.data(), vertexCount, components * sizeof(T), remap.data());
  stream = std::move(remapped);
}

void RemapVertices(MeshPrimitive& primitive, size_t newCount, const std::vector<unsigned>& remap) {
  const size_t vertexCount = primitive.VertexCount();
  RemapStream(primitive.positions, 3, vertexCount, newCount, remap);
  RemapStream(primitive.normals, 3, vertexCount, newCount, remap);
  RemapStream(primitive.tangents, 4, vertexCount, newCount, remap);
  RemapStream(primitive.uv0, 2, vertexCount, newCount, remap);
  RemapStream(primitive.uv1, 2, vertexCount, newCount, remap);
  RemapStream(primitive.colors, 4, vertexCount, newCount, remap);
  RemapStream(primitive.weights, 4, vertexCount, newCount, remap);
  RemapStream(primitive.joints, 4, vertexCount, newCount, remap);
  for (MeshMorphTarget& target : primitive.targets) {
    RemapStream(target.positions, 3, vertexCount, newCount, remap);
    RemapStream(target.normals, 3, vertexCount, newCount, remap);
    RemapStream(target.tangents, 3, vertexCount, newCount, remap);
  }
  meshopt_remapIndexBuffer(primitive.indices.data(), primitive.indices.data(), primitive.indices.size(), remap.data());
}

// A triangle that uses one vertex twice has no area and draws nothing; a primitive of nothing
// else keeps them, as glTF has no empty primitive.
void DropDegenerateTriangles(MeshPrimitive& primitive) {
  std::vector<uint32_t>& indices = primitive.indices;
  size_t kept = 0;
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
    if (a == b || b == c || c == a) continue;
    indices[kept] = a, indices[kept + 1] = b, indices[kept + 2] = c;
    kept += 3;
  }
  if (kept != 0) indices.resize(kept);
}

}  // namespace

float AverageCacheMissRatio(const std::vector<uint32_t>& indices, size_t vertexCount) {
  if (indices.empty()) return 0.0f;
  return meshopt_analyzeVertexCache(indices.data(), indices.size(), vertexCount, kCacheSize, 0, 0).acmr;
}

void DeduplicateVertices(MeshPrimitive& primitive) {
  std::vector<meshopt_Stream> streams = Streams(primitive);
  std::vector<unsigned> remap(primitive.VertexCount());
  const size_t unique = meshopt_generateVertexRemapMulti(remap.data(), primitive.indices.data(), primitive.indices.size(),
                                                         primitive.VertexCount(), streams.data(), streams.size());
  RemapVertices(primitive, unique, remap);
}

PrimitiveFigures OptimisePrimitive(MeshPrimitive& primitive, bool dropDegenerate) {
  PrimitiveFigures figures;
  figures.verticesIn = primitive.importedVertices != 0 ? primitive.importedVertices : primitive.VertexCount();
  DeduplicateVertices(primitive);
  if (dropDegenerate) DropDegenerateTriangles(primitive);
  std::vector<unsigned> remap;
  figures.acmrBefore = AverageCacheMissRatio(primitive.indices, primitive.VertexCount());

  std::vector<uint32_t>& indices = primitive.indices;
  meshopt_optimizeVertexCache(indices.data(), indices.data(), indices.size(), primitive.VertexCount());
  // 1.0: triangles are reordered for overdraw only where that costs no vertex cache misses; the
  // suggested 1.05 lost up to 4 % of the cache order on scans, where overdraw matters little.
  // The pass estimates the misses per cluster; where the whole still loses a little, the
  // cache order is kept.
  const std::vector<uint32_t> cacheOrder = indices;
  const float cacheMisses = AverageCacheMissRatio(indices, primitive.VertexCount());
  meshopt_optimizeOverdraw(indices.data(), indices.data(), indices.size(), primitive.positions.data(),
                           primitive.VertexCount(), 3 * sizeof(float), 1.0f);
  if (AverageCacheMissRatio(indices, primitive.VertexCount()) > cacheMisses) indices = cacheOrder;
  remap.assign(primitive.VertexCount(), 0);
  const size_t fetched = meshopt_optimizeVertexFetchRemap(remap.data(), indices.data(), indices.size(), primitive.VertexCount());
  RemapVertices(primitive, fetched, remap);
  figures.verticesOut = primitive.VertexCount();
  figures.acmrAfter = AverageCacheMissRatio(indices, primitive.VertexCount());
  return figures;
}

std::vector<uint32_t> SimplifyPrimitive(const MeshPrimitive& primitive, float ratio) {
  const std::vector<uint32_t>& indices = primitive.indices;
  const size_t target = static_cast<size_t>(std::floor(static_cast<double>(indices.size() / 3) * ratio)) * 3;
  std::vector<uint32_t> level(indices.size());
  // An error of 1 % of the mesh's extent keeps the silhouette; a mesh that cannot go that far
  // gives fewer triangles away than asked.
  float error = 0.0f;
  size_t count = meshopt_simplify(level.data(), indices.data(), indices.size(), primitive.positions.data(),
                                  primitive.VertexCount(), 3 * sizeof(float), target, 1e-2f, 0, &error);
  if (count < 3) return indices;
  level.resize(count);
  meshopt_optimizeVertexCache(level.data(), level.data(), level.size(), primitive.VertexCount());
  return level;
}
