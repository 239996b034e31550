#include "TestImages.h"

#if defined(_WIN32)
#include "StbImageWriteImplementation.h"
#else
#include <stb/stb_image_write.h>
#include <tiffio.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

constexpr double kPi = 3.14159265358979323846;

uint32_t NextRandom(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

uint8_t Clamp(double value) { return static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, value)))); }

// libtiff exists for Linux builds only: a Windows build has no WriteTiff.
#if !defined(_WIN32)
// Rows of the stored TIFF image for an upright `image` with `orientation` 1 to 4.
RgbaImage StoredForOrientation(const RgbaImage& image, unsigned orientation) {
  RgbaImage stored = image;
  for (unsigned y = 0; y < image.height; ++y) {
    for (unsigned x = 0; x < image.width; ++x) {
      unsigned sx = (orientation == 2 || orientation == 3) ? image.width - 1 - x : x;
      unsigned sy = (orientation == 3 || orientation == 4) ? image.height - 1 - y : y;
      for (int c = 0; c < 4; ++c) {
        stored.rgba[(static_cast<size_t>(sy) * image.width + sx) * 4 + c] = image.rgba[(static_cast<size_t>(y) * image.width + x) * 4 + c];
      }
    }
  }
  return stored;
}

// Sample s of a pixel as the TIFF stores it (8-bit value before widening).
uint8_t StoredSample(const uint8_t* pixel, const TiffOptions& options, unsigned s) {
  bool grey = options.samplesPerPixel <= 2;
  unsigned colourSamples = grey ? 1 : 3;
  if (s >= colourSamples) return pixel[3];
  uint8_t value = grey ? pixel[0] : pixel[s];
  if (options.associatedAlpha) value = static_cast<uint8_t>((value * pixel[3] + 127) / 255);
  if (options.minIsWhite) value = static_cast<uint8_t>(255 - value);
  return value;
}

#endif

}  // namespace

RgbaImage MakePhotoLike(unsigned width, unsigned height, bool withAlpha, uint32_t seed) {
  RgbaImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
  uint32_t state = seed;
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
      double noise = (NextRandom(state) % 9) - 4.0;
      uint8_t* p = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = Clamp(128 + 90 * std::sin(6.0 * u + 2.0 * v) + 20 * std::sin(40.0 * u) + noise);
      p[1] = Clamp(120 + 80 * std::cos(5.0 * v - 3.0 * u) + 15 * std::sin(33.0 * v) + noise);
      p[2] = Clamp(100 + 70 * std::sin(4.0 * (u + v)) + noise);
      double r = std::hypot(u - 0.5, v - 0.5) * 2.0;
      p[3] = withAlpha ? Clamp(255.0 * (1.0 - r)) : 255;
    }
  }
  return image;
}

RgbaImage MakeNormalMap(unsigned width, unsigned height) {
  RgbaImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      double u = 2.0 * kPi * 3.0 * x / width, v = 2.0 * kPi * 2.0 * y / height;
      double dx = 0.6 * std::cos(u) * std::sin(v), dy = 0.6 * std::sin(u) * std::cos(v);
      double length = std::sqrt(dx * dx + dy * dy + 1.0);
      uint8_t* p = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = Clamp((-dx / length * 0.5 + 0.5) * 255.0);
      p[1] = Clamp((-dy / length * 0.5 + 0.5) * 255.0);
      p[2] = Clamp((1.0 / length * 0.5 + 0.5) * 255.0);
      p[3] = 255;
    }
  }
  return image;
}

RgbaImage MakeCheckerboard(unsigned width, unsigned height) {
  RgbaImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 255)};
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      uint8_t value = (x + y) % 2 == 0 ? 0 : 255;
      uint8_t* p = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = p[1] = p[2] = value;
    }
  }
  return image;
}

namespace {

std::vector<uint8_t> Channels(const RgbaImage& image, int channels) {
  std::vector<uint8_t> out;
  out.reserve(image.rgba.size());
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    if (channels <= 2) {
      out.push_back(image.rgba[i]);
      if (channels == 2) out.push_back(image.rgba[i + 3]);
    } else {
      out.insert(out.end(), &image.rgba[i], &image.rgba[i] + channels);
    }
  }
  return out;
}

}  // namespace

bool WritePng(const std::string& path, const RgbaImage& image, int channels) {
  std::vector<uint8_t> data = Channels(image, channels);
  return stbi_write_png(path.c_str(), static_cast<int>(image.width), static_cast<int>(image.height), channels,
                        data.data(), static_cast<int>(image.width) * channels) != 0;
}

bool WriteTga(const std::string& path, const RgbaImage& image, int channels) {
  std::vector<uint8_t> data = Channels(image, channels);
  return stbi_write_tga(path.c_str(), static_cast<int>(image.width), static_cast<int>(image.height), channels,
                        data.data()) != 0;
}

bool WriteJpeg(const std::string& path, const RgbaImage& image, int quality) {
  std::vector<uint8_t> data = Channels(image, 3);
  return stbi_write_jpg(path.c_str(), static_cast<int>(image.width), static_cast<int>(image.height), 3,
                        data.data(), quality) != 0;
}

#if !defined(_WIN32)
bool WriteTiff(const std::string& path, const RgbaImage& upright, const TiffOptions& options) {
  std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "w"), TIFFClose);
  if (!tiff) return false;
  RgbaImage image = StoredForOrientation(upright, options.orientation);
  unsigned spp = options.samplesPerPixel;
  unsigned bits = options.floatSamples ? 32 : options.bitsPerSample;
  TIFF* t = tiff.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, options.floatSamples ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(t, TIFFTAG_COMPRESSION, options.compression);
  TIFFSetField(t, TIFFTAG_ORIENTATION, options.orientation);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, options.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  uint16_t photometric = spp >= 3 ? PHOTOMETRIC_RGB : options.minIsWhite ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
  std::vector<uint16_t> ramp(256);
  if (options.palette) {
    photometric = PHOTOMETRIC_PALETTE;
    for (unsigned i = 0; i < 256; ++i) ramp[i] = static_cast<uint16_t>(i * 257);
    TIFFSetField(t, TIFFTAG_COLORMAP, ramp.data(), ramp.data(), ramp.data());
  }
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  if (spp == 2 || spp == 4) {
    uint16_t extra = options.associatedAlpha ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  unsigned bytesPerSample = bits / 8;
  unsigned planeSamples = options.separatePlanes ? 1 : spp;
  unsigned planes = options.separatePlanes ? spp : 1;
  // Every sample in the stored layout of one plane, for all rows.
  auto planeBytes = [&](unsigned plane) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
      for (unsigned s = 0; s < planeSamples; ++s) {
        uint8_t value = StoredSample(&image.rgba[i], options, plane + s);
        if (options.floatSamples) {
          float f = value / 255.0f;
          bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&f), reinterpret_cast<uint8_t*>(&f) + 4);
        } else {
          for (unsigned b = 0; b < bytesPerSample; ++b) bytes.push_back(value);
        }
      }
    }
    return bytes;
  };
  size_t rowBytes = static_cast<size_t>(image.width) * planeSamples * bytesPerSample;
  if (options.tiled) {
    const uint32_t tile = 16;
    TIFFSetField(t, TIFFTAG_TILEWIDTH, tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, tile);
    for (unsigned plane = 0; plane < planes; ++plane) {
      std::vector<uint8_t> all = planeBytes(plane);
      size_t pixelBytes = planeSamples * bytesPerSample;
      std::vector<uint8_t> buffer(tile * tile * pixelBytes);
      for (uint32_t ty = 0; ty < image.height; ty += tile) {
        for (uint32_t tx = 0; tx < image.width; tx += tile) {
          std::fill(buffer.begin(), buffer.end(), 0);
          for (uint32_t y = 0; y < tile && ty + y < image.height; ++y) {
            for (uint32_t x = 0; x < tile && tx + x < image.width; ++x) {
              std::copy_n(&all[(ty + y) * rowBytes + (tx + x) * pixelBytes], pixelBytes, &buffer[(y * tile + x) * pixelBytes]);
            }
          }
          if (TIFFWriteTile(t, buffer.data(), tx, ty, 0, static_cast<uint16_t>(plane)) < 0) return false;
        }
      }
    }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 7u);
    for (unsigned plane = 0; plane < planes; ++plane) {
      std::vector<uint8_t> all = planeBytes(plane);
      for (uint32_t y = 0; y < image.height; ++y) {
        if (TIFFWriteScanline(t, &all[y * rowBytes], y, static_cast<uint16_t>(plane)) < 0) return false;
      }
    }
  }
  return true;
}
#endif

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
