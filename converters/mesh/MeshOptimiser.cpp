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
  return streams;
}

void RemapStream(std::vector<float>& stream, size_t components, size_t vertexCount, size_t newCount,
                 const std::vector<unsigned>& remap) {
  if (stream.empty()) return;
  std::vector<float> remapped(newCount * components);
  meshopt_remapVertexBuffer(remapped.data(), stream.data(), vertexCount, components * sizeof(float), remap.data());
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
  meshopt_remapIndexBuffer(primitive.indices.data(), primitive.indices.data(), primitive.indices.size(), remap.data());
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

PrimitiveFigures OptimisePrimitive(MeshPrimitive& primitive) {
  PrimitiveFigures figures;
  figures.verticesIn = primitive.importedVertices != 0 ? primitive.importedVertices : primitive.VertexCount();
  DeduplicateVertices(primitive);
  std::vector<unsigned> remap;
  figures.acmrBefore = AverageCacheMissRatio(primitive.indices, primitive.VertexCount());

  std::vector<uint32_t>& indices = primitive.indices;
  meshopt_optimizeVertexCache(indices.data(), indices.data(), indices.size(), primitive.VertexCount());
  // 1.0: triangles are reordered for overdraw only where that costs no vertex cache misses; the
  // suggested 1.05 lost up to 4 % of the cache order on scans, where overdraw matters little.
  meshopt_optimizeOverdraw(indices.data(), indices.data(), indices.size(), primitive.positions.data(),
                           primitive.VertexCount(), 3 * sizeof(float), 1.0f);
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
