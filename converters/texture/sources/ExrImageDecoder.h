// OpenEXR sources through the OpenEXR library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sources/SourceInfo.h"
#include "sources/SourceReader.h"

/// Reads the header of the first part: the data window's size.
bool ProbeExr(SourceReader& source, SourceInfo& info, std::string& error);

/// The address the library wants for a frame buffer of `width`-pixel rows starting at `first`
/// that holds a data window whose top-left pixel is (`left`, `top`): the place pixel (0, 0)
/// would have. Far from the origin that place lies outside any object, where pointer arithmetic
/// is undefined, so it is computed on the address.
template <class Pixel>
Pixel* FrameBufferOrigin(Pixel* first, int left, int top, size_t width) {
  const uintptr_t offset =
      (static_cast<uintptr_t>(static_cast<intptr_t>(top)) * width + static_cast<uintptr_t>(static_cast<intptr_t>(left))) *
      sizeof(Pixel);
  return reinterpret_cast<Pixel*>(reinterpret_cast<uintptr_t>(first) - offset);
}

/// Decodes the RGBA (or luminance) channels of the first part into Float32 linear light;
/// missing channels read as the library gives them (colour 0, alpha 1).
bool DecodeExr(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error);
