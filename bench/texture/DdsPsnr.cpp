// Benchmark helper: PSNR of a DDS file's top level against its source image, with one decoder
// for every writer's output.
//   dds_psnr <source image> <file.dds> <channels: rgb, rgba, r, rg, a>   prints the PSNR in dB
//   dds_psnr --png <file.dds> <out.png>                                   writes the top level
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "DdsReader.h"
#include "sources/ImageDecoder.h"
#include "TestImages.h"

namespace {

bool ReadTexture(const char* path, DdsTexture& texture) {
  std::string error;
  if (ReadDds(ReadBytes(path), texture, error)) return true;
  std::fprintf(stderr, "%s: %s\n", path, error.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--png") == 0) {
    DdsTexture texture;
    if (!ReadTexture(argv[2], texture)) return 1;
    const RgbaImage& top = texture.levels.front();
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
  DdsTexture texture;
  if (!ReadTexture(argv[2], texture)) return 1;
  RgbaImage reference{source.width, source.height, source.rgba};
  std::printf("%.2f\n", Psnr(texture.levels.front(), reference, argv[3]));
  return 0;
}
