// TGA sources, read by the converter itself with every header field and size checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sources/SourceInfo.h"
#include "sources/SourceReader.h"

/// Reads and checks the header (types 1, 2, 3 and their run-length forms 9, 10, 11).
bool ProbeTga(SourceReader& source, SourceInfo& info, std::string& error);

/// Decodes a TGA into RGBA8: colour-mapped (8-bit indices into 15/16/24/32-bit entries),
/// true-colour (15/16/24/32 bits; 32-bit keeps its alpha) or grey (8 bits, 16 with alpha),
/// plain or run-length encoded, in any of the four origins. Missing data is an error.
bool DecodeTga(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error);
