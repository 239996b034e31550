// From an imported model to the bytes of its .glb: the model's space, meshoptimizer's passes
// per primitive, the levels of detail, the writer; with the figures the statistics report.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "MeshModel.h"
#include "MeshPreset.h"

class TilePool;

struct MeshFigures {
  size_t primitives = 0;
  size_t trianglesIn = 0, trianglesOut = 0;
  size_t verticesIn = 0, verticesOut = 0;
  std::vector<size_t> lodTriangles;  // per level after the full one
  double acmrBefore = 0.0, acmrAfter = 0.0;  // over all primitives, weighted by triangles
};

struct ConvertedMesh {
  std::vector<uint8_t> glb;
  MeshFigures figures;
  std::vector<std::string> warnings;  // what the writer left out
};

/// The conversion's peak, estimated before anything is read from the source's files: the
/// files, the importer's scene and the conversion's streams, from the bytes the files hold
/// (or claim) in text and in binary formats (text expands more).
uint64_t ImportPeakBytes(uint64_t textBytes, uint64_t binaryBytes);

/// The conversion's peak once the model is imported, from its counts and the preset.
uint64_t ConversionPeakBytes(const MeshModel& model, const MeshPreset& preset);

/// Converts `model` (changed in place) into `converted`. Primitives, and then their levels of
/// detail, are worked on by `pool` (null: on the calling thread); the bytes do not depend on
/// it. False with `error` set when the output would not fit a .glb.
bool ConvertModel(MeshModel& model, const MeshPreset& preset, TilePool* pool, ConvertedMesh& converted, std::string& error);

/// The figures as the statistics' tab-separated columns: triangles in, triangles out,
/// vertices in, vertices out, triangles per level of detail ("-" for none, else joined by
/// "/"), ACMR before, ACMR after, primitives.
std::string MeshStatisticsInfo(const MeshFigures& figures);

/// The same figures with their names (trianglesIn, trianglesOut, verticesIn, verticesOut,
/// lodTriangles, acmrBefore, acmrAfter, primitives), in that order, for the run's report.
std::vector<std::pair<std::string, std::string>> MeshStatisticsFigures(const MeshFigures& figures);
