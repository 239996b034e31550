// meshoptimizer's passes over one primitive, in the order its documentation gives: vertices
// deduplicated, indices for the vertex cache, then for overdraw, then vertices in fetch order;
// and the simplified levels of detail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MeshModel.h"

/// The vertex cache the miss ratio is measured on (a common size of post-transform caches).
inline constexpr unsigned kCacheSize = 16;

struct PrimitiveFigures {
  size_t verticesIn = 0;
  size_t verticesOut = 0;
  float acmrBefore = 0.0f;  // vertices transformed per triangle, source order (deduplicated)
  float acmrAfter = 0.0f;
};

/// Average cache miss ratio of `indices` over `vertexCount` vertices.
float AverageCacheMissRatio(const std::vector<uint32_t>& indices, size_t vertexCount);

/// Merges the vertices equal in every stream (and drops those no triangle uses).
void DeduplicateVertices(MeshPrimitive& primitive);

/// Deduplicates the vertices and orders indices and vertices for the GPU. Keeps the triangles
/// and what each draws; with `dropDegenerate`, triangles that use a vertex twice (no area) are
/// left out, unless the primitive has no others.
PrimitiveFigures OptimisePrimitive(MeshPrimitive& primitive, bool dropDegenerate);

/// A level of `primitive` with about `ratio` of its triangles, over the same vertices, its
/// indices ordered for the vertex cache. Never empty: a level the simplifier cannot make
/// smaller than a triangle keeps the full index list.
std::vector<uint32_t> SimplifyPrimitive(const MeshPrimitive& primitive, float ratio);
