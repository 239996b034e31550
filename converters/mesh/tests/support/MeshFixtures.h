// Small models the tests write: an OBJ cube with its material library, and glTF grids whose
// buffers the test lays out (so a fault can be put exactly where a test wants it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// A cube from -1 to 1 in OBJ, 8 positions, 6 quads (12 triangles), normals per face, UVs;
/// `materialLibrary` names its .mtl (empty: none).
std::string CubeObj(const std::string& materialLibrary = "cube.mtl");
/// The cube's .mtl: material "crate" with a diffuse colour, `diffuseMap` and `normalMap` (empty:
/// none).
std::string CubeMtl(const std::string& diffuseMap = "crate_diff.png", const std::string& normalMap = "");

struct Grid {
  std::vector<float> positions;  // x, y, z per vertex; the grid spans [0, side] in x and z
  std::vector<uint32_t> indices;
};
/// A flat grid of `cells` x `cells` quads with a wave in y, indices in row order.
Grid MakeGrid(unsigned cells, float side = 1.0f);

/// A glTF document over one buffer `binName` holding the grid's positions then its indices
/// (32-bit); `indexCount` and `positionCount` are what the accessors claim (0: the true ones).
std::string GridGltf(const Grid& grid, const std::string& binName, size_t positionCount = 0, size_t indexCount = 0);
/// The buffer GridGltf describes.
std::string GridBin(const Grid& grid);
/// The same model as one .glb file.
std::string GridGlb(const Grid& grid);
