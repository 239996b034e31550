// TIFF sources through libtiff: the first image of the file, 8 or 16 bits per sample, grey,
// RGB or palette, with or without alpha, in strips or tiles, either planar configuration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sources/SourceInfo.h"
#include "sources/SourceReader.h"

/// Reads the first directory and checks that its strips or tiles can hold the pixels claimed.
bool ProbeTiff(SourceReader& source, SourceInfo& info, std::string& error);

/// Decodes the first image of the TIFF file `bytes` into RGBA: 16-bit samples into UInt16,
/// 8-bit samples and palette images into UInt8; associated alpha is undone, the orientation tag
/// is applied. False with `error` set when the data is corrupt or truncated (a warning of the
/// codec while pixels are decoded counts), or its layout or compression is not supported.
bool DecodeTiff(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error);
