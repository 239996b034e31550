// Radiance RGBE (.hdr) sources, read by the converter itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sources/SourceInfo.h"
#include "sources/SourceReader.h"

/// Reads and checks the header and resolution line, and that the data can hold the rows.
bool ProbeHdr(SourceReader& source, SourceInfo& info, std::string& error);

/// Decodes a Radiance picture (32-bit_rle_rgbe; flat or run-length scanlines; rows top-down
/// "-Y h +X w" or bottom-up "+Y h +X w") into Float32 linear RGB with alpha 1.
bool DecodeHdr(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error);
