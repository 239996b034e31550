// Turns the bytes of a source file (TIFF, PNG, JPEG, TGA, BMP, PSD, HDR, EXR) into a SourceImage.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sources/SourceInfo.h"
#include "sources/SourceReader.h"

/// Reads the header of `source` only (the format recognised as DecodeSourceImage does), from
/// its first bytes and the few places they point to, and checks its claims against the file:
/// sides within kMaxSourceSide and, where the format bounds its compression, enough data for
/// the pixels claimed. False with `error` set; a file of no known format is refused from its
/// first bytes.
bool ProbeSourceImage(SourceReader& source, std::string_view extension, SourceInfo& info, std::string& error);
/// The same for a whole file in memory.
bool ProbeSourceImage(const std::vector<uint8_t>& bytes, std::string_view extension, SourceInfo& info,
                      std::string& error);

/// Decodes `bytes`, recognising PNG, JPEG, TIFF, BMP, PSD, HDR and EXR by their signatures and
/// TGA (which has none) by `extension`. False with `error` set (a reason, no file name) when
/// the data is corrupt, truncated, too large or in a layout that is not supported; a damaged
/// file is never decoded in part.
bool DecodeSourceImage(const std::vector<uint8_t>& bytes, std::string_view extension,
                       SourceImage& image, std::string& error, DecodeProgress* progress = nullptr);
