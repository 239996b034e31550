// Benchmark helper: PSNR of a DDS file's top level against its source image, with one decoder
// for every writer's output.
//   dds_psnr <source image> <file.dds> <channels: rgb, rgba, r, rg, a>   prints the PSNR in dB
//   dds_psnr --png <file.dds> <out.png>                                   writes the top level
// BC7 files (a DX10 header with format 98 or 99, as rc and bc7enc write them) are decoded by the
// tests' BC7 decoder; everything else by the tests' DDS reader.
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "BcDecoders.h"
#include "DdsReader.h"
#include "sources/ImageDecoder.h"
#include "TestImages.h"

namespace {

uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[offset + i];
  return value;
}

// The top level of a DX10 BC7 file; false when the file is no such file.
bool ReadBc7Top(const std::vector<uint8_t>& bytes, RgbaImage& top) {
  if (bytes.size() < 148 || std::memcmp(&bytes[84], "DX10", 4) != 0) return false;
  uint32_t format = Word(bytes, 128);
  if (format != 98 && format != 99) return false;
  top.height = Word(bytes, 12);
  top.width = Word(bytes, 16);
  unsigned blocksWide = (top.width + 3) / 4, blocksHigh = (top.height + 3) / 4;
  if (bytes.size() < 148 + static_cast<size_t>(blocksWide) * blocksHigh * 16) return false;
  top.rgba.assign(static_cast<size_t>(top.width) * top.height * 4, 0);
  const uint8_t* block = &bytes[148];
  for (unsigned by = 0; by < blocksHigh; ++by) {
    for (unsigned bx = 0; bx < blocksWide; ++bx, block += 16) {
      uint8_t texels[64] = {};
      DecodeBc7Block(block, texels);
      for (unsigned y = 0; y < 4 && by * 4 + y < top.height; ++y) {
        for (unsigned x = 0; x < 4 && bx * 4 + x < top.width; ++x) {
          std::memcpy(&top.rgba[((by * 4 + y) * static_cast<size_t>(top.width) + bx * 4 + x) * 4], &texels[(y * 4 + x) * 4], 4);
        }
      }
    }
  }
  return true;
}

bool ReadTop(const char* path, RgbaImage& top) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  if (ReadBc7Top(bytes, top)) return true;
  DdsTexture texture;
  std::string error;
  if (ReadDds(bytes, texture, error)) {
    top = texture.levels.front();
    return true;
  }
  std::fprintf(stderr, "%s: %s\n", path, error.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--png") == 0) {
    RgbaImage top;
    if (!ReadTop(argv[2], top)) return 1;
    return stbi_write_png(argv[3], static_cast<int>(top.width), static_cast<int>(top.height), 4, top.rgba.data(),
                          static_cast<int>(top.width) * 4) != 0 ? 0 : 1;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: dds_psnr <source> <file.dds> <channels> | dds_psnr --png <file.dds> <out.png>\n");
    return 2;
  }
  std::string sourcePath = argv[1];
  SourceImage source;
  std::string error;
  std::string extension = sourcePath.substr(sourcePath.rfind('.') + 1);
  if (!DecodeSourceImage(ReadBytes(sourcePath), extension, source, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  RgbaImage top;
  if (!ReadTop(argv[2], top)) return 1;
  RgbaImage reference{source.width, source.height, source.rgba};
  std::printf("%.2f\n", Psnr(top, reference, argv[3]));
  return 0;
}
