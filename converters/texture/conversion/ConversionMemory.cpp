#include "conversion/ConversionMemory.h"

#include <algorithm>

#include "sources/DecoderChecks.h"

uint64_t EstimateConversionBytes(const SourceInfo& info, uint64_t fileBytes, bool ktx2, bool wholeInFloats) {
  uint64_t pixels = static_cast<uint64_t>(info.width) * info.height;
  uint64_t decoded = pixels * 4 * SampleBytes(info.type);
  uint64_t eightBit = pixels * 4;
  uint64_t decoding = decoded + info.scratchBytes;
  // The first halving in floats (16 bytes a texel, a quarter of the texels) and the next one
  // beside it; the levels below the top (a third of it); the output with every level (RGBA8,
  // or RGBA16F at twice that for deeper sources).
  uint64_t output = info.type == SampleType::UInt8 ? eightBit * 4 / 3 : eightBit * 8 / 3;
  uint64_t levels = (info.type == SampleType::UInt8 ? eightBit : decoded) + pixels * 5 +
                    (info.type == SampleType::UInt8 ? eightBit : decoded) / 3 + output;
  // The KTX2 file is made from the finished DDS one while the levels are still held: the
  // levels again, and its header, level index, descriptor and alignment (a few hundred bytes).
  if (ktx2) levels += output + 4096;
  // 16 bytes a texel whole, 4 for its first halving, and a sixth of a bordered face.
  if (wholeInFloats) levels += pixels * 23;
  return fileBytes + std::max(decoding, levels);
}
