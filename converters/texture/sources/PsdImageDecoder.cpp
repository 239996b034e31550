#include "sources/PsdImageDecoder.h"

#include <algorithm>
#include <type_traits>

#include "sources/ByteReader.h"
#include "sources/DecoderChecks.h"

namespace {

constexpr unsigned kModeGrey = 1;
constexpr unsigned kModeRgb = 3;

// A PackBits run of two bytes expands to at most 128.
constexpr size_t kMaxPackBitsRatio = 64;

struct PsdLayout {
  size_t width = 0;
  size_t height = 0;
  unsigned channels = 0;      // in the file
  unsigned depth = 8;         // 8 or 16
  unsigned colorChannels = 1; // 1 grey, 3 RGB
  bool compressed = false;
  size_t dataStart = 0;       // raw: first byte of channel 0; PackBits: first row length
  size_t rowBytes = 0;
};

constexpr size_t kHeaderBytes = 26;

// Reads the header and the few fields between it and the composite image where they lie, so a
// large file's layers are never read.
std::string ReadLayout(SourceReader& source, PsdLayout& layout) {
  std::vector<uint8_t> header = source.Head(kHeaderBytes);
  ByteReader reader(header);
  if (reader.U32BE() != 0x38425053u) return "not a PSD image";  // "8BPS"
  unsigned version = reader.U16BE();
  reader.Skip(6);
  layout.channels = reader.U16BE();
  layout.height = reader.U32BE();
  layout.width = reader.U32BE();
  layout.depth = reader.U16BE();
  unsigned mode = reader.U16BE();
  if (!reader.ok()) return "the PSD header is truncated";
  if (version != 1) return "PSD version " + std::to_string(version) + " is not supported (large documents)";
  if (layout.channels < 1 || layout.channels > 56) return "the PSD header is corrupt (channel count)";
  std::string error = CheckSourceSize(layout.width, layout.height);
  if (!error.empty()) return error;
  if (layout.depth != 8 && layout.depth != 16) {
    return "PSD images with " + std::to_string(layout.depth) + " bits per channel are not supported (8 or 16 only)";
  }
  if (mode != kModeGrey && mode != kModeRgb) return "PSD colour mode " + std::to_string(mode) + " is not supported (grey or RGB only)";
  layout.colorChannels = mode == kModeRgb ? 3 : 1;
  if (layout.channels < layout.colorChannels) return "the PSD image has too few channels for its colour mode";
  // Colour mode data, image resources, layers: each a section with a 32-bit length.
  uint64_t size = source.Size();
  uint64_t at = kHeaderBytes;
  for (int section = 0; section < 3; ++section) {
    uint8_t length[4];
    if (!source.Read(at, sizeof length, length)) return "the PSD file is truncated";
    at += sizeof length + (uint64_t{length[0]} << 24 | uint64_t{length[1]} << 16 | uint64_t{length[2]} << 8 | length[3]);
    if (at > size) return "the PSD file is truncated";
  }
  uint8_t method[2];
  if (!source.Read(at, sizeof method, method)) return "the PSD file is truncated (no composite image)";
  at += sizeof method;
  unsigned compression = static_cast<unsigned>(method[0] << 8 | method[1]);
  if (compression > 1) return "PSD compression " + std::to_string(compression) + " is not supported (raw or PackBits only)";
  layout.compressed = compression == 1;
  layout.dataStart = static_cast<size_t>(at);
  layout.rowBytes = layout.width * layout.depth / 8;
  size_t rows = layout.height * layout.channels;
  uint64_t remaining = size - at;
  if (!layout.compressed) {
    if (remaining / layout.rowBytes < rows) return "the PSD file is truncated";
    return {};
  }
  // The table of compressed row lengths, then the rows: check both before anything is allocated.
  if (remaining < rows * 2) return "the PSD file is truncated";
  std::vector<uint8_t> table(rows * 2);
  if (!source.Read(at, table.size(), table.data())) return "the PSD file is truncated";
  remaining -= table.size();
  size_t total = 0;
  for (size_t i = 0; i < rows; ++i) total += static_cast<size_t>(table[2 * i] << 8 | table[2 * i + 1]);
  if (total > remaining) return "the PSD file is truncated";
  if (total * kMaxPackBitsRatio < rows * layout.rowBytes) return "the PSD file is corrupt (too little data for its rows)";
  return {};
}

// Unpacks one PackBits row of `to.size()` bytes; false when the data does not fill it exactly.
bool UnpackRow(const uint8_t* in, size_t length, uint8_t* to, size_t size) {
  size_t out = 0;
  for (size_t i = 0; i < length;) {
    int8_t header = static_cast<int8_t>(in[i++]);
    if (header >= 0) {
      size_t count = static_cast<size_t>(header) + 1;
      if (count > length - i || count > size - out) return false;
      std::copy_n(in + i, count, to + out);
      i += count;
      out += count;
    } else if (header != -128) {
      size_t count = static_cast<size_t>(1 - header);
      if (i >= length || count > size - out) return false;
      std::fill_n(to + out, count, in[i++]);
      out += count;
    }
  }
  return out == size;
}

}  // namespace

bool ProbePsd(SourceReader& source, SourceInfo& info, std::string& error) {
  PsdLayout layout;
  error = ReadLayout(source, layout);
  if (!error.empty()) return false;
  info.width = static_cast<unsigned>(layout.width);
  info.height = static_cast<unsigned>(layout.height);
  info.type = layout.depth == 16 ? SampleType::UInt16 : SampleType::UInt8;
  info.scratchBytes = layout.rowBytes;
  return true;
}

bool DecodePsd(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error) {
  PsdLayout layout;
  MemorySourceReader source(bytes);
  error = ReadLayout(source, layout);
  if (!error.empty()) return false;
  bool sixteen = layout.depth == 16;
  size_t pixels = layout.width * layout.height;
  image = SourceImage();
  image.width = static_cast<unsigned>(layout.width);
  image.height = static_cast<unsigned>(layout.height);
  image.type = sixteen ? SampleType::UInt16 : SampleType::UInt8;
  if (sixteen) image.rgba16.assign(pixels * 4, 65535);
  else image.rgba.assign(pixels * 4, 255);
  bool hasAlpha = layout.channels > layout.colorChannels;
  unsigned used = layout.colorChannels + (hasAlpha ? 1 : 0);
  const uint8_t* lengths = bytes.data() + layout.dataStart;
  size_t rows = layout.height * layout.channels;
  const uint8_t* packed = lengths + rows * 2;
  const uint8_t* raw = bytes.data() + layout.dataStart;
  std::vector<uint8_t> row(layout.rowBytes);
  for (unsigned channel = 0; channel < used; ++channel) {
    for (size_t y = 0; y < layout.height; ++y) {
      const uint8_t* samples = raw + (channel * layout.height + y) * layout.rowBytes;
      if (layout.compressed) {
        size_t index = channel * layout.height + y;
        size_t length = static_cast<size_t>(lengths[2 * index] << 8 | lengths[2 * index + 1]);
        if (!UnpackRow(packed, length, row.data(), row.size())) {
          error = "the PSD file is corrupt (a compressed row does not match its width)";
          image = SourceImage();
          return false;
        }
        packed += length;
        samples = row.data();
      }
      // Grey fills all three colour channels; the extra channel is alpha.
      unsigned first = channel < layout.colorChannels ? channel : 3;
      unsigned last = layout.colorChannels == 1 && channel == 0 ? 2 : first;
      for (size_t x = 0; x < layout.width; ++x) {
        size_t at = (y * layout.width + x) * 4;
        for (unsigned c = first; c <= last; ++c) {
          if (sixteen) image.rgba16[at + c] = static_cast<uint16_t>(samples[2 * x] << 8 | samples[2 * x + 1]);
          else image.rgba[at + c] = samples[x];
        }
      }
    }
  }
  if (!hasAlpha) return true;
  // Photoshop composites transparent areas over white: colour = true * a + white * (1 - a).
  auto unmatte = [](auto* pixel, double full) {
    double alpha = pixel[3] / full;
    if (alpha <= 0.0 || alpha >= 1.0) return;
    for (int c = 0; c < 3; ++c) {
      double value = (pixel[c] - full * (1.0 - alpha)) / alpha;
      pixel[c] = static_cast<std::remove_reference_t<decltype(pixel[c])>>(std::clamp(value, 0.0, full) + 0.5);
    }
  };
  for (size_t i = 0; i < pixels * 4; i += 4) {
    if (sixteen) unmatte(&image.rgba16[i], 65535.0);
    else unmatte(&image.rgba[i], 255.0);
  }
  return true;
}
