// The output file: glTF 2.0 binary (.glb), one JSON chunk and one BIN chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MeshModel.h"
#include "MeshQuantization.h"

struct GlbOptions {
  bool quantize = false;  // KHR_mesh_quantization: 16-bit positions and UVs, 8-bit normals
  bool compress = false;  // EXT_meshopt_compression of every vertex and index stream
  QuantizationGrid grid;    // of the positions, with quantize
  MaterialUvGrids uvGrids;  // of each material's UVs, with quantize
};

/// Levels of detail: `lods[p][k]` is the index list of level k + 1 of primitive p, over that
/// primitive's vertices; every primitive has the same number of levels.
using PrimitiveLods = std::vector<std::vector<std::vector<uint32_t>>>;

/// The name the texture converter gives the output of an image file: its extension replaced by
/// ".dds"; empty for a file it does not convert.
std::string TextureOutputName(const std::string& uri);

/// The .glb of `model` (its hierarchy checked): its nodes and meshes, one glTF primitive per
/// model primitive. A mesh goes on a leaf node of its own below its node where its node has
/// children or a transform and the mesh needs one of its own (the dequantizing transform, or
/// levels of detail: a node and mesh per level, listed by the mesh node's MSFT_lod). The
/// streams of one kind share a buffer view (one meshopt stream when compressed). Image files
/// the texture converter converts are referenced by their .dds name (MSFT_texture_dds), with
/// PNG and JPEG kept as the core fallback; embedded PNG and JPEG images are carried over.
/// What could not be written (an image of another kind) goes to `warnings`.
std::vector<uint8_t> WriteGlb(const MeshModel& model, const PrimitiveLods& lods, const GlbOptions& options,
                              std::vector<std::string>& warnings);
