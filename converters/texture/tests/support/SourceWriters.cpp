#include "SourceWriters.h"

#if !defined(_WIN32)  // libpng and OpenEXR exist for Linux builds only
#include <ImfRgbaFile.h>
#include <png.h>

#include "sources/ExrImageDecoder.h"
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace {

void Put16LE(std::vector<uint8_t>& out, unsigned value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void Put32LE(std::vector<uint8_t>& out, uint32_t value) {
  Put16LE(out, value & 0xffff);
  Put16LE(out, value >> 16);
}
void Put16BE(std::vector<uint8_t>& out, unsigned value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}
void Put32BE(std::vector<uint8_t>& out, uint32_t value) {
  Put16BE(out, value >> 16);
  Put16BE(out, value & 0xffff);
}

// PackBits: literal runs and repeats, as Photoshop writes them.
std::vector<uint8_t> PackBits(const std::vector<uint8_t>& row) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < row.size();) {
    size_t run = 1;
    while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    size_t literal = 1;
    while (i + literal < row.size() && literal < 128 &&
           !(i + literal + 1 < row.size() && row[i + literal] == row[i + literal + 1])) {
      ++literal;
    }
    out.push_back(static_cast<uint8_t>(literal - 1));
    out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(i), row.begin() + static_cast<std::ptrdiff_t>(i + literal));
    i += literal;
  }
  return out;
}

#if !defined(_WIN32)
std::string TemporaryPath(const char* extension) {
  static std::mt19937 random(std::random_device{}());
  return (std::filesystem::temp_directory_path() / ("source-writer-" + std::to_string(random()) + extension)).string();
}

std::vector<uint8_t> ReadAndRemove(const std::string& path) {
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(path);
  return bytes;
}
#endif

}  // namespace

Rgba16Image MakeWidePattern(unsigned width, unsigned height, bool withAlpha) {
  Rgba16Image image{width, height, std::vector<uint16_t>(static_cast<size_t>(width) * height * 4)};
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      uint16_t* p = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = static_cast<uint16_t>(x * 65535 / std::max(1u, width - 1));
      p[1] = static_cast<uint16_t>(y * 65535 / std::max(1u, height - 1));
      p[2] = static_cast<uint16_t>((x * 7919 + y * 104729 + 12345) & 0xffff);
      p[3] = withAlpha ? static_cast<uint16_t>(65535 - ((x + y) * 1777) % 65536) : 65535;
    }
  }
  return image;
}

std::vector<uint8_t> MakeBmp(const RgbaImage& image, const BmpOptions& options) {
  unsigned bits = options.bitsPerPixel;
  bool masks = bits == 32 && options.alphaMask;
  uint32_t headerSize = masks ? 124 : 40;
  uint32_t paletteBytes = bits == 8 ? 256 * 4 : 0;
  uint32_t rowBytes = (image.width * bits + 31) / 32 * 4;
  uint32_t offset = 14 + headerSize + paletteBytes;
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Put32LE(out, offset + rowBytes * image.height);
  Put32LE(out, 0);
  Put32LE(out, offset);
  Put32LE(out, headerSize);
  Put32LE(out, image.width);
  Put32LE(out, options.topDown ? static_cast<uint32_t>(-static_cast<int32_t>(image.height)) : image.height);
  Put16LE(out, 1);
  Put16LE(out, bits);
  Put32LE(out, masks ? 3 : 0);
  Put32LE(out, rowBytes * image.height);
  Put32LE(out, 2835);
  Put32LE(out, 2835);
  Put32LE(out, 0);
  Put32LE(out, 0);
  if (masks) {
    Put32LE(out, 0x00ff0000);
    Put32LE(out, 0x0000ff00);
    Put32LE(out, 0x000000ff);
    Put32LE(out, 0xff000000);
    out.resize(14 + headerSize, 0);
  }
  for (unsigned i = 0; i < paletteBytes / 4; ++i) {
    for (int c = 0; c < 3; ++c) out.push_back(static_cast<uint8_t>(i));
    out.push_back(0);
  }
  for (unsigned row = 0; row < image.height; ++row) {
    unsigned y = options.topDown ? row : image.height - 1 - row;
    size_t start = out.size();
    for (unsigned x = 0; x < image.width; ++x) {
      const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
      if (bits == 8) {
        out.push_back(p[0]);
      } else {
        out.push_back(p[2]);
        out.push_back(p[1]);
        out.push_back(p[0]);
        if (bits == 32) out.push_back(p[3]);
      }
    }
    out.resize(start + rowBytes, 0);
  }
  return out;
}

std::vector<uint8_t> MakePsd(const Rgba16Image& image, const PsdOptions& options) {
  std::vector<uint8_t> out = {'8', 'B', 'P', 'S'};
  Put16BE(out, 1);
  out.insert(out.end(), 6, 0);
  Put16BE(out, options.channels);
  Put32BE(out, image.height);
  Put32BE(out, image.width);
  Put16BE(out, options.sixteenBit ? 16 : 8);
  Put16BE(out, options.channels >= 3 ? 3 : 1);
  Put32BE(out, 0);  // colour mode data
  Put32BE(out, 0);  // image resources
  Put32BE(out, 0);  // layers
  Put16BE(out, options.packBits ? 1 : 0);
  bool alpha = options.channels == 2 || options.channels == 4;
  unsigned colour = options.channels >= 3 ? 3 : 1;
  std::vector<std::vector<uint8_t>> rows;
  for (unsigned channel = 0; channel < options.channels; ++channel) {
    for (unsigned y = 0; y < image.height; ++y) {
      std::vector<uint8_t> row;
      for (unsigned x = 0; x < image.width; ++x) {
        const uint16_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
        double a = alpha ? p[3] / 65535.0 : 1.0;
        unsigned value = channel < colour ? static_cast<unsigned>(std::lround(p[channel] * a + 65535.0 * (1.0 - a))) : p[3];
        if (options.sixteenBit) Put16BE(row, value);
        else row.push_back(static_cast<uint8_t>(value >> 8));
      }
      rows.push_back(row);
    }
  }
  if (!options.packBits) {
    for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
    return out;
  }
  std::vector<std::vector<uint8_t>> packed;
  for (const auto& row : rows) packed.push_back(PackBits(row));
  for (const auto& row : packed) Put16BE(out, static_cast<unsigned>(row.size()));
  for (const auto& row : packed) out.insert(out.end(), row.begin(), row.end());
  return out;
}

std::vector<uint8_t> MakeHdr(unsigned width, unsigned height, const std::vector<float>& rgb, bool runLength) {
  std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=1.0\n\n-Y " + std::to_string(height) + " +X " +
                       std::to_string(width) + "\n";
  std::vector<uint8_t> out(header.begin(), header.end());
  for (unsigned y = 0; y < height; ++y) {
    std::vector<uint8_t> rgbe;
    for (unsigned x = 0; x < width; ++x) {
      const float* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      float largest = std::max({p[0], p[1], p[2]});
      if (largest < 1e-32f) {
        rgbe.insert(rgbe.end(), {0, 0, 0, 0});
        continue;
      }
      int exponent = 0;
      float mantissa = std::frexp(largest, &exponent) * 256.0f / largest;
      for (int c = 0; c < 3; ++c) rgbe.push_back(static_cast<uint8_t>(p[c] * mantissa));
      rgbe.push_back(static_cast<uint8_t>(exponent + 128));
    }
    if (!runLength) {
      out.insert(out.end(), rgbe.begin(), rgbe.end());
      continue;
    }
    out.insert(out.end(), {2, 2, static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width & 255)});
    for (unsigned c = 0; c < 4; ++c) {
      for (unsigned x = 0; x < width;) {
        unsigned run = 1;
        while (x + run < width && run < 127 && rgbe[(x + run) * 4 + c] == rgbe[x * 4 + c]) ++run;
        if (run >= 3) {
          out.push_back(static_cast<uint8_t>(128 + run));
          out.push_back(rgbe[x * 4 + c]);
          x += run;
          continue;
        }
        unsigned literal = std::min(128u, width - x);
        out.push_back(static_cast<uint8_t>(literal));
        for (unsigned i = 0; i < literal; ++i) out.push_back(rgbe[(x + i) * 4 + c]);
        x += literal;
      }
    }
  }
  return out;
}

#if !defined(_WIN32)
std::vector<uint8_t> MakePng16(const Rgba16Image& image, unsigned channels) {
  std::string path = TemporaryPath(".png");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return {};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  int colorType = channels == 1 ? PNG_COLOR_TYPE_GRAY : channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                  : channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
  png_set_IHDR(png, info, image.width, image.height, 16, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (unsigned y = 0; y < image.height; ++y) {
    std::vector<uint8_t> row;
    for (unsigned x = 0; x < image.width; ++x) {
      const uint16_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
      unsigned order[4] = {0, 1, 2, 3};
      if (channels == 2) order[1] = 3;
      for (unsigned c = 0; c < channels; ++c) Put16BE(row, p[order[c]]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return ReadAndRemove(path);
}

std::vector<uint8_t> MakeExr(unsigned width, unsigned height, const std::vector<float>& rgba, int left, int top) {
  std::string path = TemporaryPath(".exr");
  {
    std::vector<Imf::Rgba> pixels(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) {
      pixels[i] = Imf::Rgba(rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]);
    }
    const Imath::Box2i window(Imath::V2i(left, top),
                              Imath::V2i(left + static_cast<int>(width) - 1, top + static_cast<int>(height) - 1));
    const Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(static_cast<int>(width) - 1, static_cast<int>(height) - 1));
    Imf::RgbaOutputFile file(path.c_str(), display, window, Imf::WRITE_RGBA);
    file.setFrameBuffer(FrameBufferOrigin(pixels.data(), left, top, width), 1, width);
    file.writePixels(static_cast<int>(height));
  }
  return ReadAndRemove(path);
}
#endif
