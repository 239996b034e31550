#include "DdsReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

void Color565(uint16_t packed, int out[3]) {
  int r = packed >> 11 & 31, g = packed >> 5 & 63, b = packed & 31;
  out[0] = r << 3 | r >> 2;
  out[1] = g << 2 | g >> 4;
  out[2] = b << 3 | b >> 2;
}

// Colour block (BC1, or the colour half of BC3 where four colours are always used).
void DecodeColourBlock(const uint8_t* block, bool alwaysFourColours, uint8_t out[64]) {
  uint16_t c0 = static_cast<uint16_t>(block[0] | block[1] << 8);
  uint16_t c1 = static_cast<uint16_t>(block[2] | block[3] << 8);
  int colours[4][4];
  Color565(c0, colours[0]);
  Color565(c1, colours[1]);
  colours[0][3] = colours[1][3] = 255;
  bool four = alwaysFourColours || c0 > c1;
  for (int c = 0; c < 3; ++c) {
    if (four) {
      colours[2][c] = (2 * colours[0][c] + colours[1][c]) / 3;
      colours[3][c] = (colours[0][c] + 2 * colours[1][c]) / 3;
    } else {
      colours[2][c] = (colours[0][c] + colours[1][c]) / 2;
      colours[3][c] = 0;
    }
  }
  colours[2][3] = 255;
  colours[3][3] = four ? 255 : 0;
  uint32_t indices = block[4] | block[5] << 8 | block[6] << 16 | static_cast<uint32_t>(block[7]) << 24;
  for (int i = 0; i < 16; ++i) {
    int index = indices >> (2 * i) & 3;
    for (int c = 0; c < 4; ++c) out[i * 4 + c] = static_cast<uint8_t>(colours[index][c]);
  }
}

// A BC4 block (also BC3's alpha half) into channel `channel` of 16 RGBA texels.
void DecodeSingleChannelBlock(const uint8_t* block, int channel, uint8_t out[64]) {
  double e0 = block[0], e1 = block[1];
  double values[8] = {e0, e1};
  if (block[0] > block[1]) {
    for (int k = 1; k <= 6; ++k) values[k + 1] = ((7 - k) * e0 + k * e1) / 7.0;
  } else {
    for (int k = 1; k <= 4; ++k) values[k + 1] = ((5 - k) * e0 + k * e1) / 5.0;
    values[6] = 0;
    values[7] = 255;
  }
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) {
    out[i * 4 + channel] = static_cast<uint8_t>(std::lround(values[bits >> (3 * i) & 7]));
  }
}

void DecodeBlock(const std::string& format, const uint8_t* block, uint8_t out[64]) {
  if (format == "BC1") {
    DecodeColourBlock(block, false, out);
  } else if (format == "BC3") {
    DecodeColourBlock(block + 8, true, out);
    DecodeSingleChannelBlock(block, 3, out);
  } else {
    for (int i = 0; i < 16; ++i) {
      out[i * 4 + 2] = 0;
      out[i * 4 + 3] = 255;
    }
    DecodeSingleChannelBlock(block, 0, out);
    if (format == "BC5") {
      DecodeSingleChannelBlock(block + 8, 1, out);
    } else {
      for (int i = 0; i < 16; ++i) out[i * 4 + 1] = out[i * 4 + 2] = out[i * 4];
    }
  }
}

size_t LevelBytes(const std::string& format, unsigned width, unsigned height) {
  if (format == "RGBA8") return static_cast<size_t>(width) * height * 4;
  if (format == "RGB8") return static_cast<size_t>(width) * height * 3;
  size_t blockBytes = format == "BC1" || format == "BC4" ? 8 : 16;
  return static_cast<size_t>((width + 3) / 4) * ((height + 3) / 4) * blockBytes;
}

RgbaImage DecodeLevel(const std::string& format, const uint8_t* data, unsigned width, unsigned height) {
  RgbaImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
  if (format == "RGBA8") {
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
      image.rgba[i] = data[i + 2];
      image.rgba[i + 1] = data[i + 1];
      image.rgba[i + 2] = data[i];
      image.rgba[i + 3] = data[i + 3];
    }
    return image;
  }
  if (format == "RGB8") {
    for (size_t i = 0, j = 0; i < image.rgba.size(); i += 4, j += 3) {
      image.rgba[i] = data[j + 2];
      image.rgba[i + 1] = data[j + 1];
      image.rgba[i + 2] = data[j];
      image.rgba[i + 3] = 255;
    }
    return image;
  }
  size_t blockBytes = format == "BC1" || format == "BC4" ? 8 : 16;
  uint8_t texels[64];
  for (unsigned by = 0; by < (height + 3) / 4; ++by) {
    for (unsigned bx = 0; bx < (width + 3) / 4; ++bx) {
      DecodeBlock(format, data, texels);
      data += blockBytes;
      for (unsigned y = 0; y < 4 && by * 4 + y < height; ++y) {
        for (unsigned x = 0; x < 4 && bx * 4 + x < width; ++x) {
          std::memcpy(&image.rgba[((by * 4 + y) * static_cast<size_t>(width) + bx * 4 + x) * 4], &texels[(y * 4 + x) * 4], 4);
        }
      }
    }
  }
  return image;
}

std::string FormatOf(const std::vector<uint8_t>& bytes, std::string& error) {
  uint32_t pixelFlags = Word(bytes, 80);
  if (pixelFlags & 0x4) {
    std::string fourCC(reinterpret_cast<const char*>(&bytes[84]), 4);
    if (fourCC == "DXT1") return "BC1";
    if (fourCC == "DXT5") return "BC3";
    if (fourCC == "ATI1") return "BC4";
    if (fourCC == "ATI2") return "BC5";
    error = "unexpected FourCC " + fourCC;
    return "";
  }
  if ((pixelFlags & 0x41) == 0x41 && Word(bytes, 88) == 32 && Word(bytes, 92) == 0x00ff0000 &&
      Word(bytes, 96) == 0x0000ff00 && Word(bytes, 100) == 0x000000ff && Word(bytes, 104) == 0xff000000) {
    return "RGBA8";
  }
  if ((pixelFlags & 0x41) == 0x40 && Word(bytes, 88) == 24 && Word(bytes, 92) == 0x00ff0000 &&
      Word(bytes, 96) == 0x0000ff00 && Word(bytes, 100) == 0x000000ff) {
    return "RGB8";  // written by other tools; the converter never writes it
  }
  error = "unexpected pixel format";
  return "";
}

}  // namespace

bool ReadDds(const std::vector<uint8_t>& bytes, DdsTexture& texture, std::string& error) {
  if (bytes.size() < 128 || std::memcmp(bytes.data(), "DDS ", 4) != 0 || Word(bytes, 4) != 124 ||
      Word(bytes, 76) != 32) {
    error = "not a DDS file";
    return false;
  }
  texture.flags = Word(bytes, 8);
  texture.height = Word(bytes, 12);
  texture.width = Word(bytes, 16);
  texture.pitchOrLinearSize = Word(bytes, 20);
  texture.mipCount = std::max(1u, Word(bytes, 28));
  texture.caps = Word(bytes, 108);
  texture.format = FormatOf(bytes, error);
  if (texture.format.empty()) return false;
  size_t offset = 128;
  unsigned width = texture.width, height = texture.height;
  for (unsigned level = 0; level < texture.mipCount; ++level) {
    size_t size = LevelBytes(texture.format, width, height);
    if (offset + size > bytes.size()) {
      error = "level " + std::to_string(level) + " is truncated";
      return false;
    }
    texture.levels.push_back(DecodeLevel(texture.format, &bytes[offset], width, height));
    offset += size;
    width = std::max(1u, width / 2);
    height = std::max(1u, height / 2);
  }
  if (offset != bytes.size()) {
    error = std::to_string(bytes.size() - offset) + " bytes follow the last level";
    return false;
  }
  return true;
}

double Psnr(const RgbaImage& a, const RgbaImage& b, const std::string& channels) {
  if (a.width != b.width || a.height != b.height) return 0.0;
  double sum = 0.0;
  size_t count = 0;
  for (char name : channels) {
    size_t channel = std::string("rgba").find(name);
    for (size_t i = channel; i < a.rgba.size(); i += 4) {
      double difference = static_cast<double>(a.rgba[i]) - b.rgba[i];
      sum += difference * difference;
      ++count;
    }
  }
  if (sum == 0.0) return 999.0;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(count)));
}
