#include "MeshConversion.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "GlbWriter.h"
#include "ModelHierarchy.h"
#include "MeshNormals.h"
#include "MeshOptimiser.h"
#include "MeshQuantization.h"
#include "ModelSpace.h"
#include "threads/TilePool.h"

namespace {

constexpr uint64_t kMegabyte = 1024 * 1024;

uint64_t StreamBytes(const MeshPrimitive& primitive) {
  uint64_t targets = 0;
  for (const MeshMorphTarget& target : primitive.targets) targets += target.positions.size() + target.normals.size() + target.tangents.size();
  return (primitive.positions.size() + primitive.normals.size() + primitive.tangents.size() + primitive.uv0.size() +
          primitive.uv1.size() + primitive.colors.size() + primitive.weights.size() + targets) * sizeof(float) +
         primitive.joints.size() * sizeof(uint16_t) + primitive.indices.size() * sizeof(uint32_t);
}

// Streams no part of the primitive's material reads are bytes a loader carries for nothing: UV
// sets no texture samples, normals and tangents of an unlit material.
void DropUnreadStreams(const MeshMaterial& material, MeshPrimitive& primitive) {
  bool sampled[2] = {false, false};
  for (const MeshTextureSlot* slot : {&material.baseColorTexture, &material.metallicRoughnessTexture, &material.normalTexture,
                                      &material.occlusionTexture, &material.emissiveTexture}) {
    if (slot->image >= 0) sampled[slot->uvSet != 0 ? 1 : 0] = true;
  }
  if (!sampled[0]) primitive.uv0.clear();
  if (!sampled[1]) primitive.uv1.clear();
  if (material.unlit) {
    primitive.normals.clear();
    primitive.tangents.clear();
    for (MeshMorphTarget& target : primitive.targets) {
      target.normals.clear();
      target.tangents.clear();
    }
  }
}

}  // namespace

uint64_t ImportPeakBytes(uint64_t textBytes, uint64_t binaryBytes) {
  // A text format holds a vertex in a few bytes ("f 1 2 3" makes three vertices of up to 64
  // bytes each); the scene is copied by the importer's steps and then into the model.
  constexpr uint64_t kTextExpansion = 48, kBinaryExpansion = 12;
  constexpr uint64_t kLimit = std::numeric_limits<uint64_t>::max() / 64;
  return std::min(textBytes, kLimit) * kTextExpansion + std::min(binaryBytes, kLimit) * kBinaryExpansion + 16 * kMegabyte;
}

uint64_t ConversionPeakBytes(const MeshModel& model, const MeshPreset& preset) {
  uint64_t bytes = 16 * kMegabyte;
  for (const MeshPrimitive& primitive : model.primitives) {
    // The streams, their remapped copies, the levels' index lists and the output's share.
    const uint64_t streams = StreamBytes(primitive);
    bytes += streams * 3 + primitive.indices.size() * sizeof(uint32_t) * (preset.lods + 2);
  }
  for (const MeshImage& image : model.images) bytes += image.embedded.size() * 2;
  return bytes;
}

bool ConvertModel(MeshModel& model, const MeshPreset& preset, TilePool* pool, ConvertedMesh& converted, std::string& error) {
  MeshFigures& figures = converted.figures;
  figures = MeshFigures();
  for (const MeshPrimitive& primitive : model.primitives) figures.trianglesIn += primitive.TriangleCount();
  if (!CheckHierarchy(model, error)) return false;
  if (model.materials.empty()) model.materials.emplace_back();
  for (MeshPrimitive& primitive : model.primitives) {
    if (primitive.material >= model.materials.size()) primitive.material = 0;
    DropUnreadStreams(model.materials[primitive.material], primitive);
  }
  SimplifyHierarchy(model);
  ApplyModelSpace(model, preset.scale, preset.upAxis);
  figures.primitives = model.primitives.size();
  for (MeshPrimitive& primitive : model.primitives) {
    for (float value : primitive.positions) {
      if (!std::isfinite(value * preset.scale)) {
        error = "a position is beyond the range of floating-point numbers after scale=" + std::to_string(preset.scale);
        return false;
      }
    }
  }

  GlbOptions options;
  options.quantize = preset.quantize;
  options.compress = preset.compress;
  options.grid = FindQuantizationGrid(model);
  options.uvGrids = preset.quantize ? FindMaterialUvGrids(model) : MaterialUvGrids(model.materials.size());
  std::vector<PrimitiveFigures> perPrimitive(model.primitives.size());
  RunTiles(pool, model.primitives.size(), [&](size_t p) {
    MeshPrimitive& primitive = model.primitives[p];
    const MeshMaterial& material = model.materials[primitive.material];
    if (!material.unlit && primitive.normals.empty() && material.normalTexture.image >= 0) {
      // A normal map perturbs a smooth surface; elsewhere a mesh without normals stays without,
      // and glTF's loaders give it flat normals, as its source describes it.
      GenerateNormals(primitive);
    }
    // Vertices that differ only below the quantized precision become one.
    if (preset.quantize) SnapToQuantization(primitive, options.grid, options.uvGrids[primitive.material]);
    // Quantized, many tiny triangles of a dense mesh collapse to no area at the precision asked
    // for, and are left out; unquantized, every triangle of the source stays.
    perPrimitive[p] = OptimisePrimitive(primitive, preset.quantize);
  });

  PrimitiveLods lods(model.primitives.size(), std::vector<std::vector<uint32_t>>(preset.lods));
  // Each level is simplified from the full one, so all levels of all primitives run at once.
  RunTiles(pool, model.primitives.size() * preset.lods, [&](size_t task) {
    const size_t p = task / preset.lods, level = task % preset.lods;
    lods[p][level] = SimplifyPrimitive(model.primitives[p], std::pow(preset.lodRatio, float(level + 1)));
  });

  double before = 0.0, after = 0.0;
  figures.lodTriangles.assign(preset.lods, 0);
  for (size_t p = 0; p < model.primitives.size(); ++p) {
    const double triangles = double(model.primitives[p].TriangleCount());
    figures.trianglesOut += model.primitives[p].TriangleCount();
    figures.verticesIn += perPrimitive[p].verticesIn;
    figures.verticesOut += perPrimitive[p].verticesOut;
    before += perPrimitive[p].acmrBefore * triangles;
    after += perPrimitive[p].acmrAfter * triangles;
    for (size_t level = 0; level < preset.lods; ++level) figures.lodTriangles[level] += lods[p][level].size() / 3;
  }
  if (figures.trianglesOut != 0) {
    figures.acmrBefore = before / double(figures.trianglesOut);
    figures.acmrAfter = after / double(figures.trianglesOut);
  }

  uint64_t streamBytes = 0;
  for (const MeshPrimitive& primitive : model.primitives) streamBytes += StreamBytes(primitive);
  for (const auto& levels : lods) {
    for (const auto& level : levels) streamBytes += level.size() * sizeof(uint32_t);
  }
  // A .glb states its length in 32 bits; the streams bound what the file holds.
  if (streamBytes >= std::numeric_limits<uint32_t>::max() - 64 * kMegabyte) {
    error = "the converted model would hold about " + std::to_string(streamBytes / kMegabyte) +
            " MB, beyond the 4 GB a .glb file can hold";
    return false;
  }
  converted.glb = WriteGlb(model, lods, options, converted.warnings);
  return true;
}

std::vector<std::pair<std::string, std::string>> MeshStatisticsFigures(const MeshFigures& figures) {
  std::string levels;
  for (size_t count : figures.lodTriangles) levels += (levels.empty() ? "" : "/") + std::to_string(count);
  if (levels.empty()) levels = "-";
  char acmrBefore[32], acmrAfter[32];
  std::snprintf(acmrBefore, sizeof acmrBefore, "%.3f", figures.acmrBefore);
  std::snprintf(acmrAfter, sizeof acmrAfter, "%.3f", figures.acmrAfter);
  return {{"trianglesIn", std::to_string(figures.trianglesIn)}, {"trianglesOut", std::to_string(figures.trianglesOut)},
          {"verticesIn", std::to_string(figures.verticesIn)},   {"verticesOut", std::to_string(figures.verticesOut)},
          {"lodTriangles", levels},                             {"acmrBefore", acmrBefore},
          {"acmrAfter", acmrAfter},                              {"primitives", std::to_string(figures.primitives)}};
}

std::string MeshStatisticsInfo(const MeshFigures& figures) {
  std::string info;
  for (const auto& [name, value] : MeshStatisticsFigures(figures)) info += (info.empty() ? "" : "\t") + value;
  return info;
}
