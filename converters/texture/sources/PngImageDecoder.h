// PNG sources through libpng; damaged data (bad checksums, short or surplus image data, a
// missing end chunk) is an error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sources/SourceInfo.h"
#include "sources/SourceReader.h"

/// Reads the header and checks that the image data present can hold the pixels claimed.
bool ProbePng(SourceReader& source, SourceInfo& info, std::string& error);

/// Decodes a PNG of any colour type into RGBA: 16-bit files into UInt16, all others into UInt8.
/// Tells `progress` (when given) of the rows of non-interlaced images as they are decoded.
bool DecodePng(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error,
               DecodeProgress* progress = nullptr);
