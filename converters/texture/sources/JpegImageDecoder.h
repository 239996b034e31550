// JPEG sources through libjpeg-turbo; any warning about damaged data is an error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sources/SourceInfo.h"
#include "sources/SourceReader.h"

/// Reads the JPEG header: size, and the coefficient buffer a progressive file needs.
bool ProbeJpeg(SourceReader& source, SourceInfo& info, std::string& error);

/// Decodes a JPEG (grey, YCbCr, RGB, CMYK or YCCK; baseline or progressive) into RGBA8. A
/// truncated or corrupt file is an error, never a partly grey image.
bool DecodeJpeg(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error);
