// Source images for the tests: deterministic patterns, and writers for every source format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DdsReader.h"

/// Smooth colour waves with fine detail and a little noise; opaque unless `withAlpha`
/// (then a radial alpha ramp).
RgbaImage MakePhotoLike(unsigned width, unsigned height, bool withAlpha, uint32_t seed = 1);

/// A tangent-space normal map of bumps, encoded as usual (x, y, z to 0..255).
RgbaImage MakeNormalMap(unsigned width, unsigned height);

/// Black and white texels alternating in both directions.
RgbaImage MakeCheckerboard(unsigned width, unsigned height);

bool WritePng(const std::string& path, const RgbaImage& image, int channels = 4);
bool WriteTga(const std::string& path, const RgbaImage& image, int channels = 4);
bool WriteJpeg(const std::string& path, const RgbaImage& image, int quality = 95);

// How a TIFF is laid out on disk; the pixels come from an RgbaImage.
struct TiffOptions {
  unsigned samplesPerPixel = 3;  // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
  unsigned bitsPerSample = 8;    // 8 or 16 (16: the byte repeated, so it rounds back exactly)
  bool separatePlanes = false;
  bool tiled = false;
  bool minIsWhite = false;
  bool palette = false;          // 8-bit indices into a grey ramp
  bool associatedAlpha = false;  // colour stored premultiplied
  bool floatSamples = false;     // 32-bit floats, which the converter refuses
  unsigned compression = 1;      // 1 none, 5 LZW, 8 deflate
  unsigned orientation = 1;
};

/// Writes `image` as a TIFF laid out as `options` say (for orientations other than 1 the
/// stored rows are arranged so the upright image is `image`).
bool WriteTiff(const std::string& path, const RgbaImage& image, const TiffOptions& options);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
