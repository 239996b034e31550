#include "StbImageDecoder.h"

#include <stb/stb_image.h>

#include <climits>
#include <cstring>
#include <memory>

namespace {

const char* KindName(StbSourceKind kind) {
  switch (kind) {
    case StbSourceKind::Png:
      return "PNG";
    case StbSourceKind::Tga:
      return "TGA";
    case StbSourceKind::Jpeg:
      return "JPEG";
  }
  return "image";
}

unsigned ReadLittle16(const std::vector<uint8_t>& bytes, size_t offset) {
  return bytes[offset] | (bytes[offset + 1] << 8);
}

// Position of the first `first`,`second` byte pair at or after `from`, npos when none.
size_t FindPair(const std::vector<uint8_t>& bytes, size_t from, uint8_t first, uint8_t second) {
  for (size_t i = from; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == first && bytes[i + 1] == second) return i;
  }
  return std::string::npos;
}

std::string CheckTgaRunLengthData(const std::vector<uint8_t>& bytes, size_t position,
                                  size_t pixelCount, size_t bytesPerPixel) {
  size_t pixels = 0;
  while (pixels < pixelCount) {
    if (position >= bytes.size()) return "the TGA file is truncated";
    uint8_t packet = bytes[position++];
    size_t count = (packet & 0x7f) + 1u;
    position += (packet & 0x80) != 0 ? bytesPerPixel : count * bytesPerPixel;
    if (position > bytes.size()) return "the TGA file is truncated";
    pixels += count;
  }
  return {};
}

}  // namespace

std::string CheckTgaComplete(const std::vector<uint8_t>& bytes) {
  constexpr size_t kHeaderSize = 18;
  if (bytes.size() < kHeaderSize) return "the TGA header is truncated";
  unsigned idLength = bytes[0];
  unsigned colorMapType = bytes[1];
  unsigned imageType = bytes[2];
  unsigned colorMapLength = ReadLittle16(bytes, 5);
  unsigned colorMapEntryBits = bytes[7];
  size_t width = ReadLittle16(bytes, 12);
  size_t height = ReadLittle16(bytes, 14);
  unsigned bitsPerPixel = bytes[16];

  bool runLength = imageType == 9 || imageType == 10 || imageType == 11;
  if (!(imageType >= 1 && imageType <= 3) && !runLength) {
    return "TGA image type " + std::to_string(imageType) + " is not supported";
  }
  if (colorMapType > 1) return "not a TGA image (bad colour map type)";
  if (width == 0 || height == 0) return "the TGA image has no pixels";
  if (bitsPerPixel == 0 || bitsPerPixel > 32) {
    return "TGA images with " + std::to_string(bitsPerPixel) + " bits per pixel are not supported";
  }
  size_t colorMapBytes = colorMapType == 1 ? colorMapLength * ((colorMapEntryBits + 7u) / 8) : 0;
  size_t position = kHeaderSize + idLength + colorMapBytes;
  size_t bytesPerPixel = (bitsPerPixel + 7u) / 8;
  if (runLength) return CheckTgaRunLengthData(bytes, position, width * height, bytesPerPixel);
  if (position + width * height * bytesPerPixel > bytes.size()) return "the TGA file is truncated";
  return {};
}

std::string CheckJpegComplete(const std::vector<uint8_t>& bytes) {
  // Walk the marker segments up to the first scan (so markers inside an embedded thumbnail are
  // skipped with their segment); entropy-coded data never holds 0xFF 0xD9, so the first one
  // after the scan starts is the end-of-image marker.
  size_t position = 2;
  while (true) {
    while (position < bytes.size() && bytes[position] == 0xff && position + 1 < bytes.size() &&
           bytes[position + 1] == 0xff) {
      ++position;  // fill bytes
    }
    if (position + 1 >= bytes.size()) return "the JPEG file is truncated (no image data)";
    if (bytes[position] != 0xff) return "the JPEG file is corrupt (bad marker)";
    uint8_t marker = bytes[position + 1];
    if (marker == 0xda) break;
    if (marker == 0xd9) return "the JPEG file has no image data";
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      position += 2;
      continue;
    }
    if (position + 3 >= bytes.size()) return "the JPEG file is truncated (no image data)";
    position += 2 + (static_cast<size_t>(bytes[position + 2]) << 8 | bytes[position + 3]);
  }
  if (FindPair(bytes, position + 2, 0xff, 0xd9) == std::string::npos) {
    return "the JPEG file is truncated (no end-of-image marker)";
  }
  return {};
}

bool DecodeWithStb(const std::vector<uint8_t>& bytes, StbSourceKind kind, SourceImage& image,
                   std::string& error) {
  if (kind == StbSourceKind::Tga) error = CheckTgaComplete(bytes);
  if (kind == StbSourceKind::Jpeg) error = CheckJpegComplete(bytes);
  if (!error.empty()) return false;
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    error = "the file is too large";
    return false;
  }
  int length = static_cast<int>(bytes.size());
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(bytes.data(), length, &width, &height, &channels) == 0) {
    error = std::string("cannot read the ") + KindName(kind) + " header (" + stbi_failure_reason() + ")";
    return false;
  }
  if (width <= 0 || height <= 0 || static_cast<unsigned>(width) > kMaxSourceSide ||
      static_cast<unsigned>(height) > kMaxSourceSide) {
    error = "the image is " + std::to_string(width) + "x" + std::to_string(height) +
            " pixels; at most " + std::to_string(kMaxSourceSide) + " on each side are supported";
    return false;
  }
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4), stbi_image_free);
  if (!pixels) {
    error = std::string("cannot decode the ") + KindName(kind) + " data (" + stbi_failure_reason() + ")";
    return false;
  }
  image.width = static_cast<unsigned>(width);
  image.height = static_cast<unsigned>(height);
  image.rgba.assign(pixels.get(), pixels.get() + static_cast<size_t>(width) * height * 4);
  return true;
}
