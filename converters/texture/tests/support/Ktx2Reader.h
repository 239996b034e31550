// An independent KTX2 reader, written from the published layout (KTX 2.0 and the Khronos data
// format descriptor, version 1.3): it checks every structural rule a reader relies on and gives the
// fields and the images back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Ktx2Sample {
  unsigned bitOffset = 0;
  unsigned bitLength = 0;  // in bits (the file stores it less one)
  unsigned channelType = 0;  // channel id in the low 4 bits, qualifiers above
  uint32_t lower = 0;
  uint32_t upper = 0;
};

struct Ktx2Contents {
  uint32_t vkFormat = 0;
  uint32_t typeSize = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  uint32_t layers = 0;
  uint32_t faces = 0;
  uint32_t levelCount = 0;
  uint32_t supercompression = 0;
  // The basic data format descriptor block.
  uint32_t colorModel = 0;
  uint32_t colorPrimaries = 0;
  uint32_t transferFunction = 0;
  uint32_t flags = 0;
  unsigned blockWidth = 0;  // texel block dimensions (the file stores them less one)
  unsigned blockHeight = 0;
  unsigned bytesPlane0 = 0;
  std::vector<Ktx2Sample> samples;
  std::map<std::string, std::string> keyValues;  // values without their terminating NUL
  // images[level][element * faces + face]: the bytes of one image, element being the array layer.
  std::vector<std::vector<std::vector<uint8_t>>> images;
};

/// Parses `bytes` as a KTX2 file; false with `error` naming the first rule it breaks.
bool ReadKtx2(const std::vector<uint8_t>& bytes, Ktx2Contents& contents, std::string& error);
