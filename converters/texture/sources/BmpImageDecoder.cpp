#include "sources/BmpImageDecoder.h"

#include <algorithm>
#include <array>
#include <bit>

#include "sources/ByteReader.h"
#include "sources/DecoderChecks.h"

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr uint32_t kCompressionNone = 0;
constexpr uint32_t kCompressionBitFields = 3;
constexpr uint32_t kCompressionAlphaBitFields = 6;

// One channel of a bit-field pixel: its mask's position and width.
struct ChannelMask {
  uint32_t mask = 0;
  unsigned shift = 0;
  uint32_t maximum = 0;

  bool Set(uint32_t value) {
    mask = value;
    if (value == 0) return true;
    shift = static_cast<unsigned>(std::countr_zero(value));
    uint32_t bits = value >> shift;
    if ((bits & (bits + 1)) != 0) return false;  // not contiguous
    maximum = bits;
    return true;
  }
  uint8_t From(uint32_t pixel, uint8_t absent) const {
    if (mask == 0) return absent;
    return static_cast<uint8_t>((static_cast<uint64_t>((pixel & mask) >> shift) * 255 + maximum / 2) / maximum);
  }
};

struct BmpLayout {
  size_t width = 0;
  size_t height = 0;
  bool topDown = false;
  unsigned bitCount = 0;
  uint32_t compression = 0;
  size_t pixelOffset = 0;
  size_t rowBytes = 0;
  std::vector<std::array<uint8_t, 4>> palette;
  std::array<ChannelMask, 4> masks;  // R, G, B, A
  bool hasMasks = false;
};

std::string ReadMasks(ByteReader& reader, BmpLayout& layout, size_t headerSize, size_t headerEnd) {
  uint32_t values[4] = {0, 0, 0, 0};
  unsigned count = layout.compression == kCompressionAlphaBitFields ? 4 : 3;
  if (layout.compression == kCompressionNone) {
    // Plain 16-bit is 5-5-5; plain 32-bit is 8-8-8 with its fourth byte tried as alpha.
    if (layout.bitCount == 16) {
      values[0] = 0x7c00;
      values[1] = 0x03e0;
      values[2] = 0x001f;
    } else {
      values[0] = 0x00ff0000;
      values[1] = 0x0000ff00;
      values[2] = 0x000000ff;
      values[3] = 0xff000000;
    }
  } else {
    // The masks follow a 40-byte header; larger headers hold them (and alpha's) inside.
    size_t at = kFileHeaderBytes + 40;
    if (headerSize >= 56) count = 4;
    if (!reader.Seek(at)) return "the BMP file is truncated";
    for (unsigned i = 0; i < count; ++i) values[i] = reader.U32LE();
    if (!reader.ok()) return "the BMP file is truncated";
    if (headerSize == 40) {
      if (!reader.Seek(at + 4 * count)) return "the BMP file is truncated";
    } else if (!reader.Seek(headerEnd)) {
      return "the BMP file is truncated";
    }
  }
  for (unsigned i = 0; i < 4; ++i) {
    if (!layout.masks[i].Set(values[i])) return "the BMP bit fields are not contiguous";
    if (layout.bitCount == 16 && values[i] > 0xffff) return "the BMP bit fields do not fit 16-bit pixels";
  }
  if (values[0] == 0 && values[1] == 0 && values[2] == 0) return "the BMP bit fields are empty";
  layout.hasMasks = true;
  return {};
}

// `bytes` holds at least the headers and colour table of a file of `fileSize` bytes.
std::string ReadLayout(const std::vector<uint8_t>& bytes, uint64_t fileSize, BmpLayout& layout) {
  ByteReader reader(bytes);
  if (reader.U8() != 'B' || reader.U8() != 'M') return "not a BMP image";
  reader.Skip(8);  // file size and reserved fields: writers get them wrong, nothing needs them
  layout.pixelOffset = reader.U32LE();
  size_t headerSize = reader.U32LE();
  if (!reader.ok()) return "the BMP header is truncated";
  bool core = headerSize == 12;
  if (!core && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124) {
    return "BMP header size " + std::to_string(headerSize) + " is not supported";
  }
  int64_t width = 0;
  int64_t height = 0;
  unsigned planes = 0;
  if (core) {
    width = reader.U16LE();
    height = reader.U16LE();
    planes = reader.U16LE();
    layout.bitCount = reader.U16LE();
  } else {
    width = static_cast<int32_t>(reader.U32LE());
    height = static_cast<int32_t>(reader.U32LE());
    planes = reader.U16LE();
    layout.bitCount = reader.U16LE();
    layout.compression = reader.U32LE();
    reader.Skip(12);  // image size (may be 0), resolution
  }
  uint32_t colorsUsed = core ? 0 : reader.U32LE();
  if (!reader.ok()) return "the BMP header is truncated";
  if (planes != 1) return "the BMP header is corrupt (planes is " + std::to_string(planes) + ")";
  if (width <= 0 || height == 0 || height == INT32_MIN) return "the BMP image has no pixels";
  layout.topDown = height < 0;
  layout.width = static_cast<size_t>(width);
  layout.height = static_cast<size_t>(height < 0 ? -height : height);
  std::string error = CheckSourceSize(layout.width, layout.height);
  if (!error.empty()) return error;
  unsigned bits = layout.bitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return "BMP images with " + std::to_string(bits) + " bits per pixel are not supported";
  }
  bool bitFields = layout.compression == kCompressionBitFields || layout.compression == kCompressionAlphaBitFields;
  if (layout.compression != kCompressionNone && !(bitFields && (bits == 16 || bits == 32))) {
    return "BMP compression " + std::to_string(layout.compression) + " is not supported (uncompressed only)";
  }
  size_t headerEnd = kFileHeaderBytes + headerSize;
  if (bits <= 8) {
    size_t maximum = size_t{1} << bits;
    size_t colors = colorsUsed == 0 ? maximum : colorsUsed;
    if (colors > maximum) return "the BMP colour table has " + std::to_string(colorsUsed) + " entries, more than its pixels can index";
    size_t entryBytes = core ? 3 : 4;
    if (!reader.Seek(headerEnd)) return "the BMP file is truncated";
    const uint8_t* table = reader.Take(colors * entryBytes);
    if (table == nullptr) return "the BMP file is truncated (in its colour table)";
    for (size_t i = 0; i < colors; ++i) {
      const uint8_t* entry = table + i * entryBytes;
      layout.palette.push_back({entry[2], entry[1], entry[0], 255});
    }
  } else if (bits != 24) {
    error = ReadMasks(reader, layout, headerSize, headerEnd);
    if (!error.empty()) return error;
  }
  layout.rowBytes = (layout.width * bits + 31) / 32 * 4;
  size_t dataStart = std::max(reader.position(), headerEnd);
  if (layout.pixelOffset < dataStart) return "the BMP header is corrupt (pixel data inside the header)";
  if (layout.pixelOffset > fileSize || (fileSize - layout.pixelOffset) / layout.rowBytes < layout.height) {
    return "the BMP file is truncated";
  }
  return {};
}

}  // namespace

bool ProbeBmp(SourceReader& source, SourceInfo& info, std::string& error) {
  BmpLayout layout;
  error = ReadLayout(source.Head(kHeadBytes), source.Size(), layout);
  if (!error.empty()) return false;
  info.width = static_cast<unsigned>(layout.width);
  info.height = static_cast<unsigned>(layout.height);
  info.type = SampleType::UInt8;
  info.scratchBytes = 256 * 4;
  return true;
}

bool DecodeBmp(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error) {
  BmpLayout layout;
  error = ReadLayout(bytes, bytes.size(), layout);
  if (!error.empty()) return false;
  image = SourceImage();
  image.width = static_cast<unsigned>(layout.width);
  image.height = static_cast<unsigned>(layout.height);
  image.rgba.resize(layout.width * layout.height * 4);
  unsigned bits = layout.bitCount;
  bool anyAlpha = false;
  for (size_t y = 0; y < layout.height; ++y) {
    const uint8_t* row = bytes.data() + layout.pixelOffset + y * layout.rowBytes;
    size_t outY = layout.topDown ? y : layout.height - 1 - y;
    uint8_t* out = image.rgba.data() + outY * layout.width * 4;
    for (size_t x = 0; x < layout.width; ++x, out += 4) {
      if (bits <= 8) {
        size_t bit = x * bits;
        unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (index >= layout.palette.size()) {
          error = "the BMP file is corrupt (a colour index outside its colour table)";
          image = SourceImage();
          return false;
        }
        std::copy(layout.palette[index].begin(), layout.palette[index].end(), out);
      } else if (bits == 24) {
        const uint8_t* p = row + x * 3;
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
        out[3] = 255;
      } else {
        const uint8_t* p = row + x * (bits / 8);
        uint32_t pixel = bits == 16 ? static_cast<uint32_t>(p[0] | p[1] << 8)
                                    : static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
        for (unsigned c = 0; c < 4; ++c) out[c] = layout.masks[c].From(pixel, 255);
        anyAlpha = anyAlpha || (layout.masks[3].mask != 0 && out[3] != 0);
      }
    }
  }
  // Many writers leave the fourth byte of 32-bit pixels at 0 without meaning transparency.
  if (layout.masks[3].mask != 0 && !anyAlpha) {
    for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  }
  return true;
}
