// OpenEXR sources through the OpenEXR library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ImageDecoder.h"

/// Reads the header of the first part: the data window's size.
bool ProbeExr(const std::vector<uint8_t>& bytes, SourceInfo& info, std::string& error);

/// Decodes the RGBA (or luminance) channels of the first part into Float32 linear light;
/// missing channels read as the library gives them (colour 0, alpha 1).
bool DecodeExr(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error);
