// Procedural pictures for the example textures: deterministic, no outside images.
#pragma once

#include <cstdint>
#include <vector>

struct Picture {
  unsigned width = 0;
  unsigned height = 0;
  unsigned channels = 4;  // 1 grey, 3 RGB, 4 RGBA
  std::vector<uint8_t> pixels;
};

/// A height field in [0, 1] per texel, row by row.
struct HeightField {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<float> values;
};

/// Smooth noise in [0, 1] (several octaves, tiling with period `period` texels).
float FractalNoise(float x, float y, unsigned period, uint32_t seed);

HeightField BrickHeights(unsigned width, unsigned height);
HeightField PlankHeights(unsigned width, unsigned height);

Picture BrickWall(const HeightField& heights);
Picture Planks(const HeightField& heights);
/// A tangent-space normal map of `heights` (x, y, z to 0..255), `strength` scales the slopes.
Picture NormalMapOf(const HeightField& heights, float strength);
Picture Grass(unsigned width, unsigned height);
Picture SkyGradient(unsigned width, unsigned height);
Picture RustMask(unsigned width, unsigned height);
Picture FenceCutout(unsigned width, unsigned height);
Picture Signboard(unsigned width, unsigned height);
Picture Button(unsigned width, unsigned height);
Picture Logo(unsigned width, unsigned height);
Picture Icon(unsigned size);
