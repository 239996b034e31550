// TIFF sources through libtiff: the first image of the file, 8 or 16 bits per sample, grey,
// RGB or palette, with or without alpha, in strips or tiles, either planar configuration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SourceImage.h"

/// Decodes the first image of the TIFF file `bytes` into RGBA8 (16-bit samples are rounded to
/// 8 bits, associated alpha is undone, the orientation tag is applied). False with `error`
/// set when the data is corrupt or truncated, or its layout or compression is not supported.
bool DecodeTiff(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error);
