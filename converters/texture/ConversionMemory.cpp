#include "ConversionMemory.h"

#include <algorithm>

#include "DecoderChecks.h"

uint64_t EstimateConversionBytes(const SourceInfo& info, size_t fileBytes) {
  uint64_t pixels = static_cast<uint64_t>(info.width) * info.height;
  uint64_t decoded = pixels * 4 * SampleBytes(info.type);
  uint64_t eightBit = pixels * 4;
  uint64_t decoding = decoded + info.scratchBytes;
  uint64_t narrowing = info.type == SampleType::UInt8 ? 0 : decoded + eightBit;
  // The first halving in floats (16 bytes a texel, a quarter of the texels) and the next one
  // beside it; the 8-bit levels below the top (a third of it); RGBA8 with every level.
  uint64_t levels = eightBit + pixels * 5 + eightBit / 3 + eightBit * 4 / 3;
  return fileBytes + std::max({decoding, narrowing, levels});
}
