// Benchmark helper for BC6H: the quality of a DDS file's top level against its HDR source, by
// the tests' own float decoder (not the encoder's), and the encoder's speed in-process.
//   bc6h_bench quality <source.exr|.hdr> <file.dds>
//       prints: the size, multi-exposure PSNR dB, log2 PSNR dB, % of blocks in two-region modes
//   bc6h_bench speed <fast|thorough> <source>...
//       encodes each source's top level in-process: prints what quality prints, then megapixels
//       per second on one thread
//
// Multi-exposure PSNR: the source and the decoded texels are exposed at every whole stop from
// -8 to +8 (times 2^s), gamma 2.2 encoded, clamped and rounded to bytes; the PSNR of all those
// bytes together. log2 PSNR: the PSNR of log2(max(value, 2^-16)) over RGB, its peak the source's
// range of that log. Negative values count as 0 (the unsigned format stores them so).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BcDecoders.h"
#include "encoders/Bc6hBlockEncoder.h"
#include "sources/ImageDecoder.h"
#include "TestImages.h"

namespace {

bool Load(const std::string& path, SourceImage& image) {
  std::string error;
  std::string extension = path.substr(path.rfind('.') + 1);
  if (!DecodeSourceImage(ReadBytes(path), extension, image, error) || image.type != SampleType::Float32) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.empty() ? "not a float image" : error.c_str());
    return false;
  }
  return true;
}

// The decoded top level (RGB floats) of a BC6H DDS file, or of the blocks from `offset` on
// (the unsigned format) when `offset` is not 148; empty when it is not one.
std::vector<float> DecodeTop(const std::vector<uint8_t>& dds, size_t offset, unsigned width, unsigned height, int& twoRegion) {
  uint32_t dxgi = 95;
  if (offset == 148) {
    if (dds.size() < 148) return {};
    dxgi = dds[128] | dds[129] << 8 | dds[130] << 16 | static_cast<uint32_t>(dds[131]) << 24;
  }
  if (dxgi != 95 && dxgi != 96) return {};
  unsigned blocksWide = (width + 3) / 4, blocksHigh = (height + 3) / 4;
  if (dds.size() < offset + static_cast<size_t>(blocksWide) * blocksHigh * 16) return {};
  std::vector<float> rgb(static_cast<size_t>(width) * height * 3);
  twoRegion = 0;
  for (unsigned by = 0; by < blocksHigh; ++by) {
    for (unsigned bx = 0; bx < blocksWide; ++bx) {
      const uint8_t* block = &dds[offset + (static_cast<size_t>(by) * blocksWide + bx) * 16];
      uint16_t texels[48];
      if (!DecodeBc6hBlock(block, texels, dxgi == 96)) return {};
      twoRegion += Bc6hBlockMode(block) <= 10 ? 1 : 0;
      for (unsigned i = 0; i < 16; ++i) {
        unsigned x = bx * 4 + i % 4, y = by * 4 + i / 4;
        if (x >= width || y >= height) continue;
        for (unsigned c = 0; c < 3; ++c) rgb[(static_cast<size_t>(y) * width + x) * 3 + c] = HalfToFloat(texels[i * 3 + c]);
      }
    }
  }
  return rgb;
}

// Prints the size, multi-exposure PSNR, log2 PSNR and share of two-region blocks.
void PrintQuality(const SourceImage& source, const std::vector<float>& decoded, int twoRegion) {
  size_t texels = static_cast<size_t>(source.width) * source.height;
  double exposureError = 0.0;
  size_t exposureCount = 0;
  auto toByte = [](double value, double scale) {
    double v = std::pow(std::max(0.0, value) * scale, 1.0 / 2.2);
    return std::round(std::clamp(v, 0.0, 1.0) * 255.0);
  };
  for (int stop = -8; stop <= 8; ++stop) {
    double scale = std::ldexp(1.0, stop);
    for (size_t i = 0; i < texels; ++i) {
      for (int c = 0; c < 3; ++c) {
        double d = toByte(source.rgbaf[i * 4 + c], scale) - toByte(decoded[i * 3 + c], scale);
        exposureError += d * d;
        ++exposureCount;
      }
    }
  }
  auto logOf = [](double value) { return std::log2(std::max(value, std::ldexp(1.0, -16))); };
  double logError = 0.0, low = 1e300, high = -1e300;
  for (size_t i = 0; i < texels; ++i) {
    for (int c = 0; c < 3; ++c) {
      double reference = logOf(source.rgbaf[i * 4 + c]);
      low = std::min(low, reference);
      high = std::max(high, reference);
      double d = reference - logOf(decoded[i * 3 + c]);
      logError += d * d;
    }
  }
  double exposureMse = exposureError / static_cast<double>(exposureCount);
  double logMse = logError / static_cast<double>(texels * 3);
  auto psnr = [](double peak, double mse) { return mse <= 0.0 ? 99.0 : 10.0 * std::log10(peak * peak / mse); };
  size_t blocks = static_cast<size_t>((source.width + 3) / 4) * ((source.height + 3) / 4);
  std::printf("%ux%u %.2f %.2f %.1f", source.width, source.height, psnr(255.0, exposureMse), psnr(high - low, logMse),
              100.0 * twoRegion / static_cast<double>(blocks));
}

int Quality(const char* sourcePath, const char* ddsPath) {
  SourceImage source;
  if (!Load(sourcePath, source)) return 1;
  int twoRegion = 0;
  std::vector<uint8_t> dds = ReadBytes(ddsPath);
  std::vector<float> decoded = DecodeTop(dds, 148, source.width, source.height, twoRegion);
  if (decoded.empty()) {
    std::fprintf(stderr, "%s: not a BC6H DDS of the source's size\n", ddsPath);
    return 1;
  }
  PrintQuality(source, decoded, twoRegion);
  std::printf("\n");
  return 0;
}

int Speed(const char* qualityName, int count, char** paths) {
  EncodeQuality quality = std::strcmp(qualityName, "fast") == 0 ? EncodeQuality::Fast : EncodeQuality::Thorough;
  for (int f = 0; f < count; ++f) {
    SourceImage source;
    if (!Load(paths[f], source)) return 1;
    unsigned blocksWide = (source.width + 3) / 4, blocksHigh = (source.height + 3) / 4;
    std::vector<float> blocks(static_cast<size_t>(blocksWide) * blocksHigh * 48);
    for (unsigned by = 0; by < blocksHigh; ++by) {
      for (unsigned bx = 0; bx < blocksWide; ++bx) {
        float* to = &blocks[(static_cast<size_t>(by) * blocksWide + bx) * 48];
        for (unsigned i = 0; i < 16; ++i) {
          unsigned x = std::min(bx * 4 + i % 4, source.width - 1), y = std::min(by * 4 + i / 4, source.height - 1);
          for (unsigned c = 0; c < 3; ++c) to[i * 3 + c] = source.rgbaf[(static_cast<size_t>(y) * source.width + x) * 4 + c];
        }
      }
    }
    std::vector<uint8_t> out(blocks.size() / 48 * 16);
    double best = 1e300;
    for (int repeat = 0; repeat < 3; ++repeat) {
      auto start = std::chrono::steady_clock::now();
      for (size_t b = 0; b < blocks.size() / 48; ++b) EncodeBc6hBlock(&blocks[b * 48], quality, false, &out[b * 16]);
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    int twoRegion = 0;
    std::vector<float> decoded = DecodeTop(out, 0, source.width, source.height, twoRegion);
    PrintQuality(source, decoded, twoRegion);
    std::printf(" %.3f\n", source.width * static_cast<double>(source.height) / best / 1e6);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "quality") == 0) return Quality(argv[2], argv[3]);
  if (argc >= 4 && std::strcmp(argv[1], "speed") == 0) return Speed(argv[2], argc - 3, argv + 3);
  std::fprintf(stderr, "usage: bc6h_bench quality <source> <file.dds> | bc6h_bench speed <fast|thorough> <source>...\n");
  return 2;
}
