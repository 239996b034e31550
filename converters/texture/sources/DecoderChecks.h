// Checks every source decoder applies to what a header claims.
#pragma once

#include <cstddef>
#include <string>

#include "sources/SourceImage.h"

/// What a decoder reads of a file to find its header, before the converter has reserved the
/// memory to read the rest.
inline constexpr size_t kHeadBytes = 65536;

/// Empty when `width` x `height` is a supported source size, else the reason.
std::string CheckSourceSize(size_t width, size_t height);

/// Bytes of one sample of `type`.
size_t SampleBytes(SampleType type);
