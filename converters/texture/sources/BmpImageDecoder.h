// Windows bitmap sources, read by the converter itself with every header field checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sources/SourceInfo.h"
#include "sources/SourceReader.h"

/// Reads and checks the file and bitmap headers, the colour table and the pixel data's extent.
bool ProbeBmp(SourceReader& source, SourceInfo& info, std::string& error);

/// Decodes an uncompressed bitmap into RGBA8: 1-, 4- and 8-bit colour tables, 16-bit (5-5-5 or
/// bit fields), 24-bit, and 32-bit (bit fields with or without alpha; plain 32-bit keeps its
/// fourth byte as alpha unless every one is 0). Rows bottom-up or top-down.
bool DecodeBmp(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error);
