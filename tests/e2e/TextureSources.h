// Small source images for the texture converter's end-to-end tests, written with stb_image_write
// (one header, so the Windows build has it too, where the example textures are not generated).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

/// An 8-bit RGBA picture, rows top to bottom.
struct TexturePicture {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint8_t> rgba;
};

/// A picture of smooth gradients (so a lossy JPEG stays close to it), with alpha varying across
/// it when `withAlpha`, else opaque.
TexturePicture GradientPicture(unsigned width, unsigned height, bool withAlpha);

enum class SourceKind { Png, Tga, TgaRunLength, Bmp, Jpeg };

/// Writes `picture` as `kind` (JPEG and opaque pictures without alpha; BMP with alpha as its
/// 32-bit form) to `path`, creating its folder. False when the writer fails.
bool WriteTextureSource(const std::filesystem::path& path, const TexturePicture& picture, SourceKind kind);
