// How much memory one conversion holds at its peak, from what its source's header claims.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sources/SourceInfo.h"

/// The peak, in bytes, of converting a source of `fileBytes` bytes described by `info`: the
/// file; then the largest of decoding (image and decoder scratch), bringing the samples to 8
/// bits, and building and encoding the levels (top level, the filter's floating-point levels,
/// the smaller levels, the DDS file at its largest format). With `ktx2` the file is also held
/// a second time, as the KTX2 file is written from the DDS one; with `wholeInFloats` (a cube
/// map's face under a wide mip filter, which reads the faces beside it) the image is held whole
/// in floating point, with its first halving and a bordered copy of one face.
uint64_t EstimateConversionBytes(const SourceInfo& info, uint64_t fileBytes, bool ktx2 = false,
                                 bool wholeInFloats = false);
