// Side-by-side block encoders on the same images, in one process: the converter's own paths
// (fast and thorough, through its level encoder) against libsquish's fits. Prints, per image and
// encoder, the PSNR of the top level and of the whole mip chain (against the uncompressed
// levels), and megapixels per second of the top level on one thread and on a pool of all cores.
// Every output is decoded by libsquish (BC1, BC3), a small BC4 decoder below (libsquish 1.15's
// BC4/BC5 calls give wrong values, so it is no reference for them) or the tests' BC7 decoder.
//
//   codec_bench <threads> <format> <image>...      format: BC1 BC3 BC4 BC5 BC7 (BC4/BC5: rc only)
//   codec_bench --squish-file <in image> <out dds>  one file through libsquish's iterative
//                                                  cluster fit (BC1 with mips), for xargs -P
#include <squish.h>
#include <stb/stb_image.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BcDecoders.h"
#include "containers/DdsHeader.h"
#include "encoders/LevelEncoder.h"
#include "mips/MipChain.h"
#include "threads/TilePool.h"

namespace {

using BlockEncoder = std::function<void(const uint8_t texels[64], uint8_t* block)>;

struct Codec {
  std::string name;
  TextureFormat format;
  bool ours;
  EncodeQuality quality;
  int squishFlags;  // when not ours
};

// One BC4 block into channel `channel` of 16 RGBA texels.
void DecodeBc4(const uint8_t* block, int channel, uint8_t out[64]) {
  int values[8] = {block[0], block[1]};
  for (int k = 1; k <= 6; ++k) {
    values[k + 1] = block[0] > block[1] ? ((7 - k) * block[0] + k * block[1] + 3) / 7
                    : k <= 4            ? ((5 - k) * block[0] + k * block[1] + 2) / 5
                                        : (k == 5 ? 0 : 255);
  }
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) out[i * 4 + channel] = static_cast<uint8_t>(values[bits >> (3 * i) & 7]);
}

unsigned BlockBytes(TextureFormat format) { return format == TextureFormat::BC1 || format == TextureFormat::BC4 ? 8 : 16; }

int SquishFormatFlag(TextureFormat format) {
  switch (format) {
    case TextureFormat::BC1: return squish::kDxt1;
    case TextureFormat::BC3: return squish::kDxt5;
    case TextureFormat::BC4: return squish::kBc4;
    case TextureFormat::BC5: return squish::kBc5;
    default: return 0;
  }
}

void FetchBlock(const MipLevel& level, unsigned bx, unsigned by, uint8_t texels[64]) {
  for (unsigned i = 0; i < 16; ++i) {
    unsigned x = std::min(bx * 4 + i % 4, level.width - 1), y = std::min(by * 4 + i / 4, level.height - 1);
    std::memcpy(&texels[i * 4], &level.rgba[(static_cast<size_t>(y) * level.width + x) * 4], 4);
  }
}

// Squish as the converter would call it: BC1 sees opaque texels (BC1 stores no alpha);
// BC4 reads red and BC5 red and green, as the converter's channels.
void SquishBlock(const uint8_t texels[64], TextureFormat format, int flags, uint8_t* block) {
  uint8_t input[64];
  std::memcpy(input, texels, 64);
  if (format == TextureFormat::BC1) {
    for (int i = 0; i < 16; ++i) input[i * 4 + 3] = 255;
  }
  squish::Compress(input, block, SquishFormatFlag(format) | flags);
}

std::vector<uint8_t> Encode(const Codec& codec, const MipLevel& level, TilePool* pool) {
  if (codec.ours) {
    std::vector<uint8_t> out;
    EncodeLevels({codec.format, codec.quality, true, false}, {level}, pool, out);
    return out;
  }
  unsigned wide = (level.width + 3) / 4, high = (level.height + 3) / 4;
  std::vector<uint8_t> out(static_cast<size_t>(wide) * high * BlockBytes(codec.format));
  RunTiles(pool, high, [&](size_t by) {
    for (unsigned bx = 0; bx < wide; ++bx) {
      uint8_t texels[64];
      FetchBlock(level, bx, static_cast<unsigned>(by), texels);
      SquishBlock(texels, codec.format, codec.squishFlags, &out[(by * wide + bx) * BlockBytes(codec.format)]);
    }
  });
  return out;
}

// Squared error sum and count over the format's channels; BC3 weighs colour by alpha, so only
// visible texels count for colour.
struct ErrorSum {
  double sum = 0.0;
  double count = 0.0;
};

void AddErrors(const Codec& codec, const MipLevel& level, const std::vector<uint8_t>& blocks, ErrorSum& error) {
  unsigned wide = (level.width + 3) / 4, high = (level.height + 3) / 4;
  for (unsigned by = 0; by < high; ++by) {
    for (unsigned bx = 0; bx < wide; ++bx) {
      uint8_t texels[64], decoded[64];
      FetchBlock(level, bx, by, texels);
      const uint8_t* block = &blocks[(static_cast<size_t>(by) * wide + bx) * BlockBytes(codec.format)];
      if (codec.format == TextureFormat::BC7) {
        DecodeBc7Block(block, decoded);
      } else if (codec.format == TextureFormat::BC4 || codec.format == TextureFormat::BC5) {
        DecodeBc4(block, 0, decoded);
        if (codec.format == TextureFormat::BC5) DecodeBc4(block + 8, 1, decoded);
      } else {
        squish::Decompress(decoded, block, SquishFormatFlag(codec.format));
      }
      for (unsigned i = 0; i < 16; ++i) {
        if (bx * 4 + i % 4 >= level.width || by * 4 + i / 4 >= level.height) continue;
        const uint8_t* a = &texels[i * 4];
        const uint8_t* b = &decoded[i * 4];
        auto add = [&](int c, double weight) {
          double d = static_cast<double>(a[c]) - b[c];
          error.sum += weight * d * d;
          error.count += weight;
        };
        switch (codec.format) {
          case TextureFormat::BC1: for (int c = 0; c < 3; ++c) add(c, 1.0); break;
          case TextureFormat::BC4: add(0, 1.0); break;
          case TextureFormat::BC5: add(0, 1.0), add(1, 1.0); break;
          default: {
            bool visible = a[3] > 0;
            for (int c = 0; c < 3; ++c) add(c, visible ? 1.0 : 0.0);
            add(3, 1.0);
          }
        }
      }
    }
  }
}

double Psnr(const ErrorSum& error) {
  if (error.sum == 0.0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 / (error.sum / error.count));
}

double Seconds(const std::function<void()>& work, int repetitions) {
  double best = 1e30;
  for (int r = 0; r < repetitions; ++r) {
    auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

SourceImage Load(const char* path) {
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load(path, &width, &height, &channels, 4);
  SourceImage image;
  if (pixels == nullptr) return image;
  image.width = static_cast<unsigned>(width);
  image.height = static_cast<unsigned>(height);
  image.rgba.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
  stbi_image_free(pixels);
  return image;
}

int SquishFile(const char* in, const char* out) {
  SourceImage image = Load(in);
  if (image.width == 0) return 1;
  std::vector<MipLevel> levels = BuildMipChain(std::move(image), MipSettings{});
  std::vector<uint8_t> dds;
  AppendDdsHeader(TextureFormat::BC1, levels[0].width, levels[0].height, static_cast<unsigned>(levels.size()), dds);
  Codec codec{"squish", TextureFormat::BC1, false, EncodeQuality::Thorough, squish::kColourIterativeClusterFit};
  for (const MipLevel& level : levels) {
    std::vector<uint8_t> blocks = Encode(codec, level, nullptr);
    dds.insert(dds.end(), blocks.begin(), blocks.end());
  }
  FILE* file = std::fopen(out, "wb");
  if (file == nullptr) return 1;
  std::fwrite(dds.data(), 1, dds.size(), file);
  return std::fclose(file) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--squish-file") return SquishFile(argv[2], argv[3]);
  if (argc < 4) {
    std::fprintf(stderr, "usage: codec_bench <threads> <BC1|BC3|BC4|BC5|BC7> <image>...\n");
    return 2;
  }
  unsigned threads = static_cast<unsigned>(std::atoi(argv[1]));
  std::string format = argv[2];
  std::vector<Codec> codecs;
  using Q = EncodeQuality;
  if (format == "BC1" || format == "BC3") {
    TextureFormat f = format == "BC1" ? TextureFormat::BC1 : TextureFormat::BC3;
    int weight = f == TextureFormat::BC3 ? squish::kWeightColourByAlpha : 0;
    codecs = {{"rc fast (stb_dxt)", f, true, Q::Fast, 0},
              {"rc thorough", f, true, Q::Thorough, 0},
              {"squish range fit", f, false, Q::Fast, squish::kColourRangeFit | weight},
              {"squish cluster fit", f, false, Q::Fast, squish::kColourClusterFit | weight},
              {"squish iterative cluster fit", f, false, Q::Fast, squish::kColourIterativeClusterFit | weight}};
  } else if (format == "BC4" || format == "BC5") {
    TextureFormat f = format == "BC4" ? TextureFormat::BC4 : TextureFormat::BC5;
    codecs = {{"rc", f, true, Q::Thorough, 0}};
  } else if (format == "BC7") {
    codecs = {{"rc BC7 fast", TextureFormat::BC7, true, Q::Fast, 0}, {"rc BC7 thorough", TextureFormat::BC7, true, Q::Thorough, 0}};
  } else {
    std::fprintf(stderr, "unknown format %s\n", format.c_str());
    return 2;
  }
  TilePool pool(threads > 1 ? threads - 1 : 0);
  std::printf("| image | size | encoder | PSNR top dB | PSNR chain dB | MPixel/s 1 thread | MPixel/s %u threads |\n", threads);
  std::printf("|---|---|---|---|---|---|---|\n");
  for (int i = 3; i < argc; ++i) {
    SourceImage image = Load(argv[i]);
    if (image.width == 0) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    MipSettings mips;
    mips.srgb = format != "BC4" && format != "BC5";
    std::vector<MipLevel> levels = BuildMipChain(std::move(image), mips);
    const MipLevel& top = levels[0];
    double megapixels = top.width * static_cast<double>(top.height) / 1e6;
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    for (const Codec& codec : codecs) {
      ErrorSum topError, chainError;
      for (size_t l = 0; l < levels.size(); ++l) {
        std::vector<uint8_t> blocks = Encode(codec, levels[l], &pool);
        AddErrors(codec, levels[l], blocks, chainError);
        if (l == 0) AddErrors(codec, levels[l], blocks, topError);
      }
      int repetitions = codec.quality == Q::Thorough || codec.squishFlags & squish::kColourIterativeClusterFit ? 1 : 3;
      double single = Seconds([&] { Encode(codec, top, nullptr); }, repetitions);
      double parallel = Seconds([&] { Encode(codec, top, &pool); }, repetitions);
      std::printf("| %s | %ux%u | %s | %.2f | %.2f | %.2f | %.1f |\n", name.c_str(), top.width, top.height, codec.name.c_str(),
                  Psnr(topError), Psnr(chainError), megapixels / single, megapixels / parallel);
      std::fflush(stdout);
    }
  }
  return 0;
}
