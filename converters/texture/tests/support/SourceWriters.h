// Writers for the sources the converter reads beside TIFF, PNG, TGA and JPEG: small files made
// by hand (BMP, PSD, HDR) or through their libraries (16-bit PNG, OpenEXR), in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "DdsReader.h"

/// RGBA with 16 bits per sample, rows top to bottom.
struct Rgba16Image {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint16_t> rgba;
};

/// Distinct 16-bit values in every channel (not multiples of 257, so rounding shows).
Rgba16Image MakeWidePattern(unsigned width, unsigned height, bool withAlpha);

struct BmpOptions {
  unsigned bitsPerPixel = 24;  // 8 (palette of the image's first 256 distinct greys), 24, 32
  bool topDown = false;
  bool alphaMask = false;      // 32-bit: bit fields with an alpha mask (a 124-byte header)
};
/// Writes `image` as a BMP. 8-bit files take the red channel as index into a grey ramp.
std::vector<uint8_t> MakeBmp(const RgbaImage& image, const BmpOptions& options);

struct PsdOptions {
  unsigned channels = 3;  // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
  bool packBits = false;
  bool sixteenBit = false;
};
/// Writes `image` as a PSD composite (8-bit: the high bytes). Colour is stored as Photoshop
/// stores it, composited over white by the alpha.
std::vector<uint8_t> MakePsd(const Rgba16Image& image, const PsdOptions& options);

/// Writes linear RGB (`rgb`, 3 floats a pixel) as a Radiance picture, run-length or flat.
std::vector<uint8_t> MakeHdr(unsigned width, unsigned height, const std::vector<float>& rgb, bool runLength);

/// Writes 16-bit RGBA as a PNG through libpng (`channels`: 1 grey, 2 grey + alpha, 3, 4).
std::vector<uint8_t> MakePng16(const Rgba16Image& image, unsigned channels);

/// Writes RGBA floats as an OpenEXR file through the library (half floats, ZIP compression);
/// the data window's top-left corner is at (`left`, `top`).
std::vector<uint8_t> MakeExr(unsigned width, unsigned height, const std::vector<float>& rgba, int left = 0, int top = 0);
