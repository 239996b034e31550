// Photoshop sources: the flattened composite image, read by the converter itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sources/SourceInfo.h"
#include "sources/SourceReader.h"

/// Reads and checks the header, skips to the composite image and checks its data's extent.
bool ProbePsd(SourceReader& source, SourceInfo& info, std::string& error);

/// Decodes the composite image of a PSD (version 1) in grey or RGB, 8 bits (UInt8) or 16 bits
/// (UInt16), raw or PackBits-compressed, with its first extra channel as alpha (colour freed of
/// the white matte Photoshop composites transparent areas on).
bool DecodePsd(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error);
