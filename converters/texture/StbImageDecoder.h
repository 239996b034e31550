// PNG, TGA and JPEG sources through stb_image, with the completeness checks stb leaves out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SourceImage.h"

enum class StbSourceKind { Png, Tga, Jpeg };

/// Decodes `bytes` as `kind` into RGBA8. False with `error` set when the data is corrupt,
/// truncated or too large. stb fills missing TGA and JPEG data with zeros, so those two are
/// checked for completeness first.
bool DecodeWithStb(const std::vector<uint8_t>& bytes, StbSourceKind kind, SourceImage& image,
                   std::string& error);

/// Empty when a TGA file holds every pixel its header announces, else the reason.
std::string CheckTgaComplete(const std::vector<uint8_t>& bytes);

/// Empty when a JPEG file has its end-of-image marker after its first scan, else the reason.
std::string CheckJpegComplete(const std::vector<uint8_t>& bytes);
