// Turns the bytes of a source file (TIFF, PNG, TGA, JPEG) into a SourceImage.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SourceImage.h"

/// Decodes `bytes`, recognising PNG, JPEG and TIFF by their signatures and TGA (which has
/// none) by `extension`. False with `error` set (a reason, no file name) when the data is
/// corrupt, truncated, too large or in a layout that is not supported.
bool DecodeSourceImage(const std::vector<uint8_t>& bytes, std::string_view extension,
                       SourceImage& image, std::string& error);
