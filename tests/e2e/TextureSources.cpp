#include "TextureSources.h"

#include <string>

#include "StbImageWrite.h"

TexturePicture GradientPicture(unsigned width, unsigned height, bool withAlpha) {
  TexturePicture picture;
  picture.width = width;
  picture.height = height;
  picture.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      uint8_t* texel = &picture.rgba[(static_cast<size_t>(y) * width + x) * 4];
      texel[0] = static_cast<uint8_t>(255 * x / (width - 1));
      texel[1] = static_cast<uint8_t>(255 * y / (height - 1));
      texel[2] = static_cast<uint8_t>(64 + 128 * (x + y) / (width + height - 2));
      texel[3] = withAlpha ? static_cast<uint8_t>(255 - 200 * x / (width - 1)) : 255;
    }
  }
  return picture;
}

bool WriteTextureSource(const std::filesystem::path& path, const TexturePicture& picture, SourceKind kind) {
  std::filesystem::create_directories(path.parent_path());
  const std::string name = path.string();
  const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
  bool opaque = true;
  for (size_t i = 3; i < picture.rgba.size(); i += 4) opaque = opaque && picture.rgba[i] == 255;
  // Opaque pictures are written without an alpha channel, as most such sources are.
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < picture.rgba.size(); ++i) {
    if (i % 4 != 3) rgb.push_back(picture.rgba[i]);
  }
  const bool threeChannels = opaque || kind == SourceKind::Jpeg;
  const void* data = threeChannels ? static_cast<const void*>(rgb.data()) : picture.rgba.data();
  const int channels = threeChannels ? 3 : 4;
  switch (kind) {
    case SourceKind::Png: return stbi_write_png(name.c_str(), w, h, channels, data, w * channels) != 0;
    case SourceKind::Tga:
    case SourceKind::TgaRunLength:
      stbi_write_tga_with_rle = kind == SourceKind::TgaRunLength ? 1 : 0;
      return stbi_write_tga(name.c_str(), w, h, channels, data) != 0;
    case SourceKind::Bmp: return stbi_write_bmp(name.c_str(), w, h, channels, data) != 0;
    case SourceKind::Jpeg: return stbi_write_jpg(name.c_str(), w, h, channels, data, 100) != 0;
  }
  return false;
}
