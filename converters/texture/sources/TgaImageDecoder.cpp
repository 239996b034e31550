#include "sources/TgaImageDecoder.h"

#include <algorithm>
#include <array>

#include "sources/ByteReader.h"
#include "sources/DecoderChecks.h"

namespace {

constexpr size_t kHeaderBytes = 18;

struct TgaHeader {
  unsigned idLength = 0;
  unsigned colorMapType = 0;
  unsigned imageType = 0;
  unsigned colorMapFirst = 0;
  unsigned colorMapLength = 0;
  unsigned colorMapBits = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned bitsPerPixel = 0;
  unsigned descriptor = 0;
  bool runLength = false;
  bool colorMapped = false;
  bool grey = false;
};

std::string ReadHeader(const std::vector<uint8_t>& bytes, TgaHeader& header) {
  ByteReader reader(bytes);
  header.idLength = reader.U8();
  header.colorMapType = reader.U8();
  header.imageType = reader.U8();
  header.colorMapFirst = reader.U16LE();
  header.colorMapLength = reader.U16LE();
  header.colorMapBits = reader.U8();
  reader.Skip(4);  // origin: no reader uses it
  header.width = reader.U16LE();
  header.height = reader.U16LE();
  header.bitsPerPixel = reader.U8();
  header.descriptor = reader.U8();
  if (!reader.ok()) return "the TGA header is truncated";
  unsigned baseType = header.imageType & ~8u;
  header.runLength = (header.imageType & 8u) != 0;
  if (baseType < 1 || baseType > 3 || header.imageType > 11) {
    return "TGA image type " + std::to_string(header.imageType) + " is not supported";
  }
  header.colorMapped = baseType == 1;
  header.grey = baseType == 3;
  if (header.colorMapType > 1) return "not a TGA image (bad colour map type)";
  if ((header.descriptor & 0xc0u) != 0) return "interleaved TGA images are not supported";
  if (header.width == 0 || header.height == 0) return "the TGA image has no pixels";
  unsigned bits = header.bitsPerPixel;
  if (header.colorMapped) {
    if (header.colorMapType != 1 || header.colorMapLength == 0) return "the TGA image has no colour map";
    if (bits != 8) return "TGA colour-mapped images with " + std::to_string(bits) + "-bit indices are not supported";
    unsigned entry = header.colorMapBits;
    if (entry != 15 && entry != 16 && entry != 24 && entry != 32) {
      return "TGA colour maps with " + std::to_string(entry) + "-bit entries are not supported";
    }
  } else if (header.grey ? (bits != 8 && bits != 16) : (bits != 15 && bits != 16 && bits != 24 && bits != 32)) {
    return "TGA images with " + std::to_string(bits) + " bits per pixel are not supported";
  }
  return {};
}

size_t MapEntryBytes(const TgaHeader& header) {
  return header.colorMapType == 1 ? static_cast<size_t>(header.colorMapLength) * ((header.colorMapBits + 7u) / 8) : 0;
}

// One stored value (a pixel or a colour-map entry) of `bits` bits to RGBA.
std::array<uint8_t, 4> ToRgba(const uint8_t* in, unsigned bits, bool grey) {
  if (grey) return {in[0], in[0], in[0], bits == 16 ? in[1] : uint8_t{255}};
  if (bits == 15 || bits == 16) {
    // 5-5-5 with the top bit unused, as most writers set it carelessly.
    unsigned value = in[0] | in[1] << 8;
    auto expand = [](unsigned five) { return static_cast<uint8_t>(five * 255 / 31); };
    return {expand(value >> 10 & 31), expand(value >> 5 & 31), expand(value & 31), 255};
  }
  return {in[2], in[1], in[0], bits == 32 ? in[3] : uint8_t{255}};
}

}  // namespace

bool ProbeTga(SourceReader& source, SourceInfo& info, std::string& error) {
  TgaHeader header;
  error = ReadHeader(source.Head(kHeaderBytes), header);
  if (error.empty()) error = CheckSourceSize(header.width, header.height);
  if (!error.empty()) return false;
  size_t pixelBytes = (header.bitsPerPixel + 7u) / 8;
  size_t data = kHeaderBytes + header.idLength + MapEntryBytes(header);
  size_t pixels = static_cast<size_t>(header.width) * header.height;
  // A run packet of one pixel value covers at most 128 pixels.
  size_t least = header.runLength ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
  uint64_t fileSize = source.Size();
  if (data > fileSize || fileSize - data < least) {
    error = "the TGA file is truncated";
    return false;
  }
  info.width = header.width;
  info.height = header.height;
  info.type = SampleType::UInt8;
  info.scratchBytes = pixels * 4 + 65536 * 4;  // the stored rows before orientation, the colour map
  return true;
}

bool DecodeTga(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error) {
  SourceInfo info;
  MemorySourceReader source(bytes);
  if (!ProbeTga(source, info, error)) return false;
  TgaHeader header;
  ReadHeader(bytes, header);
  ByteReader reader(bytes);
  reader.Skip(kHeaderBytes + header.idLength);
  std::vector<std::array<uint8_t, 4>> palette;
  if (header.colorMapType == 1) {
    size_t entryBytes = (header.colorMapBits + 7u) / 8;
    const uint8_t* map = reader.Take(MapEntryBytes(header));
    if (header.colorMapped) {
      for (unsigned i = 0; i < header.colorMapLength; ++i) {
        palette.push_back(ToRgba(map + i * entryBytes, header.colorMapBits, false));
      }
    }
  }
  size_t pixelBytes = (header.bitsPerPixel + 7u) / 8;
  size_t pixels = static_cast<size_t>(header.width) * header.height;
  std::vector<uint8_t> stored(pixels * 4);
  auto put = [&](size_t index, const uint8_t* value) {
    std::array<uint8_t, 4> rgba{};
    if (header.colorMapped) {
      unsigned entry = value[0];
      if (entry < header.colorMapFirst || entry - header.colorMapFirst >= palette.size()) return false;
      rgba = palette[entry - header.colorMapFirst];
    } else {
      rgba = ToRgba(value, header.bitsPerPixel, header.grey);
    }
    std::copy(rgba.begin(), rgba.end(), stored.begin() + index * 4);
    return true;
  };
  for (size_t done = 0; done < pixels;) {
    size_t count = 1;
    bool run = false;
    if (header.runLength) {
      uint8_t packet = reader.U8();
      count = (packet & 0x7fu) + 1u;
      run = (packet & 0x80u) != 0;
      // Packets may span rows, never the end of the image.
      if (count > pixels - done) {
        error = "the TGA file is corrupt (a run passes the end of the image)";
        return false;
      }
    }
    const uint8_t* value = reader.Take(run ? pixelBytes : count * pixelBytes);
    if (value == nullptr) {
      error = "the TGA file is truncated";
      return false;
    }
    for (size_t i = 0; i < count; ++i) {
      if (!put(done + i, run ? value : value + i * pixelBytes)) {
        error = "the TGA file is corrupt (a colour index outside its colour map)";
        return false;
      }
    }
    done += count;
  }
  // Bit 5 of the descriptor: rows stored top to bottom; bit 4: columns right to left.
  bool topDown = (header.descriptor & 0x20u) != 0;
  bool rightToLeft = (header.descriptor & 0x10u) != 0;
  image = SourceImage();
  image.width = header.width;
  image.height = header.height;
  image.rgba.resize(pixels * 4);
  for (size_t y = 0; y < header.height; ++y) {
    size_t from = topDown ? y : header.height - 1 - y;
    for (size_t x = 0; x < header.width; ++x) {
      size_t column = rightToLeft ? header.width - 1 - x : x;
      std::copy_n(stored.begin() + (from * header.width + column) * 4, 4, image.rgba.begin() + (y * header.width + x) * 4);
    }
  }
  return true;
}
