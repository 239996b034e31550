#include "sources/HdrImageDecoder.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "sources/DecoderChecks.h"

namespace {

// Headers are a few lines; a longer one is not a picture.
constexpr size_t kMaxHeaderBytes = 65536;
// Run-length scanlines are used for widths in [8, 32767].
constexpr size_t kMinRunLengthWidth = 8;
constexpr size_t kMaxRunLengthWidth = 32767;

struct HdrLayout {
  size_t width = 0;
  size_t height = 0;
  bool bottomUp = false;
  size_t dataStart = 0;
};

// `bytes` holds at least the header of a file of `fileSize` bytes.
std::string ReadLayout(const std::vector<uint8_t>& bytes, uint64_t fileSize, HdrLayout& layout) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), kMaxHeaderBytes));
  size_t position = 0;
  auto nextLine = [&](std::string_view& line) {
    size_t end = text.find('\n', position);
    if (end == std::string_view::npos) return false;
    line = text.substr(position, end - position);
    position = end + 1;
    return true;
  };
  std::string_view line;
  if (!nextLine(line) || (line != "#?RADIANCE" && line != "#?RGBE")) return "not a Radiance HDR image";
  while (true) {
    if (!nextLine(line)) return "the HDR header is truncated";
    if (line.empty()) break;
    if (line.substr(0, 7) == "FORMAT=" && line != "FORMAT=32-bit_rle_rgbe") {
      return "HDR format " + std::string(line.substr(7)) + " is not supported (32-bit_rle_rgbe only)";
    }
  }
  if (!nextLine(line)) return "the HDR header is truncated (no resolution)";
  // "<sign>Y <rows> <sign>X <columns>", parsed by hand: numbers of any length stay defined.
  std::string resolution(line.substr(0, 64));
  size_t at = 0;
  auto token = [&]() {
    while (at < line.size() && line[at] == ' ') ++at;
    size_t start = at;
    while (at < line.size() && line[at] != ' ') ++at;
    return line.substr(start, at - start);
  };
  auto number = [](std::string_view digits, long& value) {
    if (digits.empty() || digits.size() > 9) return false;
    value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return true;
  };
  std::string_view yAxis = token();
  std::string_view rows = token();
  std::string_view xAxis = token();
  std::string_view columns = token();
  long height = 0;
  long width = 0;
  if (!token().empty() || !number(rows, height) || !number(columns, width)) return "the HDR resolution line is corrupt";
  if ((yAxis != "-Y" && yAxis != "+Y") || xAxis != "+X") return "HDR orientation " + resolution + " is not supported";
  char ySign = yAxis[0];
  if (width <= 0 || height <= 0) return "the image has no pixels";
  layout.width = static_cast<size_t>(width);
  layout.height = static_cast<size_t>(height);
  layout.bottomUp = ySign == '+';
  layout.dataStart = position;
  std::string error = CheckSourceSize(layout.width, layout.height);
  if (!error.empty()) return error;
  // Each run-length scanline holds a 4-byte mark and, per component, a 2-byte run per 127
  // pixels at best; a flat one 4 bytes per pixel.
  bool runLength = layout.width >= kMinRunLengthWidth && layout.width <= kMaxRunLengthWidth;
  size_t leastPerRow = runLength ? 4 + 4 * 2 * ((layout.width + 126) / 127) : layout.width * 4;
  if ((fileSize - position) / leastPerRow < layout.height) return "the HDR file is truncated";
  return {};
}

// Reads one run-length scanline into `row` (RGBE quadruples); false when corrupt or short.
bool ReadRunLengthRow(const std::vector<uint8_t>& bytes, size_t& position, size_t width, uint8_t* row) {
  for (unsigned component = 0; component < 4; ++component) {
    for (size_t x = 0; x < width;) {
      if (position >= bytes.size()) return false;
      size_t count = bytes[position++];
      if (count > 128) {
        count -= 128;
        if (count > width - x || position >= bytes.size()) return false;
        uint8_t value = bytes[position++];
        for (size_t i = 0; i < count; ++i) row[(x + i) * 4 + component] = value;
      } else {
        if (count == 0 || count > width - x || count > bytes.size() - position) return false;
        for (size_t i = 0; i < count; ++i) row[(x + i) * 4 + component] = bytes[position++];
      }
      x += count;
    }
  }
  return true;
}

}  // namespace

bool ProbeHdr(SourceReader& source, SourceInfo& info, std::string& error) {
  HdrLayout layout;
  error = ReadLayout(source.Head(kMaxHeaderBytes), source.Size(), layout);
  if (!error.empty()) return false;
  info.width = static_cast<unsigned>(layout.width);
  info.height = static_cast<unsigned>(layout.height);
  info.type = SampleType::Float32;
  info.scratchBytes = layout.width * 4;
  return true;
}

bool DecodeHdr(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error) {
  HdrLayout layout;
  error = ReadLayout(bytes, bytes.size(), layout);
  if (!error.empty()) return false;
  image = SourceImage();
  image.width = static_cast<unsigned>(layout.width);
  image.height = static_cast<unsigned>(layout.height);
  image.type = SampleType::Float32;
  image.rgbaf.resize(layout.width * layout.height * 4);
  std::vector<uint8_t> row(layout.width * 4);
  size_t position = layout.dataStart;
  bool runLengthWidth = layout.width >= kMinRunLengthWidth && layout.width <= kMaxRunLengthWidth;
  // Writers use one form for the whole picture: a flat row amid run-length ones is damage (a
  // lost run) that would otherwise shift every later row silently.
  bool firstRunLength = false;
  for (size_t y = 0; y < layout.height; ++y) {
    bool runLength = runLengthWidth && bytes.size() - position >= 4 && bytes[position] == 2 && bytes[position + 1] == 2 &&
                     (bytes[position + 2] & 0x80) == 0;
    if (y == 0) firstRunLength = runLength;
    bool ok = false;
    if (runLength != firstRunLength) {
      error = "the HDR file is corrupt (a scanline does not match its width)";
      image = SourceImage();
      return false;
    }
    if (runLength) {
      size_t marked = static_cast<size_t>(bytes[position + 2]) << 8 | bytes[position + 3];
      position += 4;
      ok = marked == layout.width && ReadRunLengthRow(bytes, position, layout.width, row.data());
    } else if (bytes.size() - position >= row.size()) {
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position), row.size(), row.begin());
      position += row.size();
      ok = true;
    }
    if (!ok) {
      error = position >= bytes.size() ? "the HDR file is truncated" : "the HDR file is corrupt (a scanline does not match its width)";
      image = SourceImage();
      return false;
    }
    size_t outY = layout.bottomUp ? layout.height - 1 - y : y;
    float* out = image.rgbaf.data() + outY * layout.width * 4;
    for (size_t x = 0; x < layout.width; ++x, out += 4) {
      const uint8_t* rgbe = &row[x * 4];
      // A shared exponent; the mantissas are the centres of their steps, as Radiance reads them.
      float scale = rgbe[3] == 0 ? 0.0f : std::ldexp(1.0f, rgbe[3] - (128 + 8));
      for (int c = 0; c < 3; ++c) out[c] = rgbe[3] == 0 ? 0.0f : (rgbe[c] + 0.5f) * scale;
      out[3] = 1.0f;
    }
  }
  return true;
}
