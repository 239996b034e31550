// The mip filter against a direct reference: linear-light averages encoded with pow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "mips/CubeFaces.h"
#include "mips/MipChain.h"

namespace {

double ToLinear(int byte) {
  double encoded = byte / 255.0;
  return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

int ToSrgbByte(double linear) {
  double encoded = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
  return static_cast<int>(std::lround(std::clamp(encoded, 0.0, 1.0) * 255.0));
}

// A 2x1 opaque source of two grey values: its one mip texel is their linear-light mean.
int HalvedGrey(int left, int right) {
  SourceImage source{2, 1, {static_cast<uint8_t>(left), static_cast<uint8_t>(left), static_cast<uint8_t>(left), 255,
                            static_cast<uint8_t>(right), static_cast<uint8_t>(right), static_cast<uint8_t>(right), 255}};
  std::vector<MipLevel> levels = BuildMipChain(std::move(source), MipSettings{});
  EXPECT_EQ(levels.size(), 2u);
  return levels.back().rgba.at(0);
}

}  // namespace

TEST(MipChainTest, LinearLightMeansRoundLikePow) {
  // Every byte round-trips, and near or distant pairs land on the byte pow gives
  // (the table-driven encoder must never stop one step short or overshoot).
  for (int v = 0; v < 256; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(HalvedGrey(v, v), v);
    // (v, v + 1) would sit exactly on a rounding threshold in sRGB's linear segment.
    if (v < 254) {
      EXPECT_EQ(HalvedGrey(v, v + 2), ToSrgbByte((ToLinear(v) + ToLinear(v + 2)) / 2));
    }
    EXPECT_EQ(HalvedGrey(v, 255 - v), ToSrgbByte((ToLinear(v) + ToLinear(255 - v)) / 2));
  }
}

TEST(MipChainTest, OddSidesUseThreeTapBoxes) {
  // A side of 2m + 1 texels: output texel i weighs texels 2i, 2i + 1, 2i + 2 by
  // (m - i, m, i + 1) / (2m + 1). 3x1 gives one texel, the plain mean; 5x1 gives (2, 2, 1) / 5
  // and (1, 2, 2) / 5, which share the middle texel.
  MipSettings plain;
  plain.srgb = false;
  SourceImage three{3, 1, {0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255}};
  std::vector<MipLevel> levels = BuildMipChain(std::move(three), plain);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[1].width, 1u);
  EXPECT_EQ(levels[1].rgba[0], 90);
  SourceImage five;
  five.width = 5;
  five.height = 1;
  const int values[5] = {0, 50, 100, 150, 250};
  for (int v : values) five.rgba.insert(five.rgba.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v), 255});
  levels = BuildMipChain(std::move(five), plain);
  ASSERT_EQ(levels.size(), 3u);
  ASSERT_EQ(levels[1].width, 2u);
  EXPECT_EQ(levels[1].rgba[0], std::lround((2 * 0 + 2 * 50 + 1 * 100) / 5.0));
  EXPECT_EQ(levels[1].rgba[4], std::lround((1 * 100 + 2 * 150 + 2 * 250) / 5.0));
  EXPECT_TRUE(five.rgba.empty()) << "the top level takes the source's pixels over";
  EXPECT_EQ(levels[0].rgba.size(), 20u);
}

namespace {

// A grey `width` x `height` source of value(x, y), opaque.
SourceImage GreySource(unsigned width, unsigned height, int (*value)(unsigned x, unsigned y)) {
  SourceImage image;
  image.width = width;
  image.height = height;
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      uint8_t v = static_cast<uint8_t>(value(x, y));
      image.rgba.insert(image.rgba.end(), {v, v, v, 255});
    }
  }
  return image;
}

}  // namespace

TEST(MipChainTest, KernelFiltersKeepFlatAreasAndMoreDetailThanTheBox) {
  // Weights sum to 1 (a flat image stays flat at every level and every edge rule, odd sides
  // too); on stripes of period 8 the wider kernels keep more of the contrast at level 1 than
  // the box, which averages neighbours.
  const MipFilter kernels[] = {MipFilter::Kaiser, MipFilter::Lanczos, MipFilter::Mitchell};
  auto stripes = [](unsigned x, unsigned) { return x % 8 < 4 ? 40 : 200; };
  auto contrast = [&](MipFilter filter) {
    MipSettings settings;
    settings.srgb = false;
    settings.filter = filter;
    std::vector<MipLevel> levels = BuildMipChain(GreySource(64, 8, stripes), settings);
    const std::vector<uint8_t>& level = levels.at(1).rgba;
    auto [low, high] = std::minmax_element(level.begin(), level.begin() + 32 * 4);
    return *high - *low;
  };
  int box = contrast(MipFilter::Box);
  for (MipFilter filter : kernels) {
    SCOPED_TRACE(static_cast<int>(filter));
    EXPECT_GT(contrast(filter), box);
    for (bool wrap : {false, true}) {
      MipSettings settings;
      settings.filter = filter;
      settings.wrap = wrap;
      std::vector<MipLevel> levels = BuildMipChain(GreySource(37, 21, [](unsigned, unsigned) { return 123; }), settings);
      ASSERT_EQ(levels.size(), 6u);
      for (const MipLevel& level : levels) {
        for (size_t i = 0; i < level.rgba.size(); ++i) ASSERT_EQ(level.rgba[i], i % 4 == 3 ? 255 : 123) << level.width;
      }
    }
  }
}

TEST(MipChainTest, WrapReadsTheOtherSideForTilingTextures) {
  // One bright column at the left edge: tiled, it stands next to the right edge, so with wrap
  // the rightmost texel of level 1 sees it, without wrap it does not (the edge is extended).
  auto column = [](unsigned x, unsigned) { return x == 0 ? 255 : 0; };
  for (MipFilter filter : {MipFilter::Kaiser, MipFilter::Lanczos, MipFilter::Mitchell}) {
    SCOPED_TRACE(static_cast<int>(filter));
    int rightmost[2] = {};
    for (bool wrap : {false, true}) {
      MipSettings settings;
      settings.srgb = false;
      settings.filter = filter;
      settings.wrap = wrap;
      std::vector<MipLevel> levels = BuildMipChain(GreySource(16, 16, column), settings);
      rightmost[wrap ? 1 : 0] = levels.at(1).rgba[(0 * 8 + 7) * 4];
    }
    EXPECT_EQ(rightmost[0], 0);
    EXPECT_GT(rightmost[1], 0);
  }
}

namespace {

// Red along a strip of texels: a wave of sixteen texels, detail the mip levels keep.
float Wave(unsigned u) { return 0.5f + 0.4f * std::sin(2.0f * 3.14159265f * (u + 0.5f) / 16.0f); }

SourceImage FloatPicture(unsigned width, unsigned height) {
  SourceImage image;
  image.width = width;
  image.height = height;
  image.type = SampleType::Float32;
  image.rgbaf.assign(static_cast<size_t>(width) * height * 4, 0.5f);
  for (size_t i = 3; i < image.rgbaf.size(); i += 4) image.rgbaf[i] = 1.0f;
  return image;
}

// Six float faces of side `n`: +X and -Z (whose right and left edges meet) hold one wave in red
// that runs on across their seam, as if the two faces were one strip; the others are flat.
std::vector<SourceImage> WaveAcrossASeam(unsigned n) {
  std::vector<SourceImage> faces;
  for (unsigned face = 0; face < 6; ++face) {
    SourceImage image = FloatPicture(n, n);
    for (unsigned y = 0; y < n && (face == 0 || face == 5); ++y) {
      for (unsigned x = 0; x < n; ++x) image.rgbaf[(static_cast<size_t>(y) * n + x) * 4] = Wave(face == 0 ? x : n + x);
    }
    faces.push_back(std::move(image));
  }
  return faces;
}

}  // namespace

// A cube map's wide kernels read across the face edges: the two faces of a seam filter as the
// strip they make would (the kernel reading the face beside, as it continues the face), so the
// texels on both sides of the seam agree with each other as the strip's do, where faces filtered
// within themselves (their edge texels repeated past the edge) bend the detail there.
TEST(MipChainTest, CubeMapKernelsReadAcrossFaceEdges) {
  constexpr unsigned n = 64;
  for (MipFilter filter : {MipFilter::Kaiser, MipFilter::Lanczos, MipFilter::Mitchell}) {
    SCOPED_TRACE(static_cast<int>(filter));
    MipSettings settings;
    settings.filter = filter;
    std::vector<std::vector<MipLevel>> alone;
    for (SourceImage& face : WaveAcrossASeam(n)) alone.push_back(BuildMipChain(std::move(face), settings));
    const std::vector<std::vector<MipLevel>> joined = BuildCubeMipChains(WaveAcrossASeam(n), settings);
    SourceImage strip = FloatPicture(2 * n, n);
    for (unsigned y = 0; y < n; ++y) {
      for (unsigned u = 0; u < 2 * n; ++u) strip.rgbaf[(static_cast<size_t>(y) * 2 * n + u) * 4] = Wave(u);
    }
    const std::vector<MipLevel> whole = BuildMipChain(std::move(strip), settings);
    ASSERT_EQ(joined.size(), 6u);
    ASSERT_EQ(joined[0].size(), alone[0].size());
    EXPECT_EQ(joined[3][0].rgbaf, alone[3][0].rgbaf);  // the top level is the source
    for (size_t level : {1u, 2u}) {
      SCOPED_TRACE(level);
      const unsigned side = n >> level;
      // Red of +X (k < 0) or -Z (k >= 0) at k texels from the seam, in row y.
      auto red = [side, level](const std::vector<MipLevel>& chain, size_t face, long k, unsigned y) {
        const unsigned x = static_cast<unsigned>(face == 0 ? static_cast<long>(side) + k : k);
        return chain[level].rgbaf[(static_cast<size_t>(y) * side + x) * 4];
      };
      auto inStrip = [&](long k, unsigned y) {
        return whole[level].rgbaf[(static_cast<size_t>(y) * 2 * side + static_cast<size_t>(side + k)) * 4];
      };
      double alonePair = 0.0, joinedPair = 0.0;
      for (unsigned y = side / 2 - 2; y < side / 2 + 2; ++y) {
        for (long k = -3; k < 3; ++k) {
          EXPECT_NEAR(red(joined[k < 0 ? 0 : 5], k < 0 ? 0 : 5, k, y), inStrip(k, y), 1e-4) << k << " " << y;
        }
        // The step across the seam, against the strip's.
        const double wanted = inStrip(0, y) - inStrip(-1, y);
        alonePair = std::max(alonePair, std::fabs(red(alone[5], 5, 0, y) - red(alone[0], 0, -1, y) - wanted));
        joinedPair = std::max(joinedPair, std::fabs(red(joined[5], 5, 0, y) - red(joined[0], 0, -1, y) - wanted));
      }
      EXPECT_GT(alonePair, 0.003) << "the faces filtered alone show no seam";
      EXPECT_LT(joinedPair, alonePair / 20) << alonePair << " " << joinedPair;
    }
  }
  // A seam where the faces turn: the top edge of +X meets the right edge of +Y, whose columns
  // run along it. A wave running up +X and on leftwards over +Y filters like a strip of its rows.
  MipSettings lanczos;
  lanczos.filter = MipFilter::Lanczos;
  std::vector<SourceImage> turned;
  for (unsigned face = 0; face < 6; ++face) {
    SourceImage image = FloatPicture(n, n);
    for (unsigned y = 0; y < n && (face == 0 || face == 2); ++y) {
      for (unsigned x = 0; x < n; ++x) {
        image.rgbaf[(static_cast<size_t>(y) * n + x) * 4] = Wave(face == 0 ? n - 1 - y : 2 * n - 1 - x);
      }
    }
    turned.push_back(std::move(image));
  }
  SourceImage upright = FloatPicture(n, 2 * n);  // +Y's columns on top, +X's rows below
  for (unsigned r = 0; r < 2 * n; ++r) {
    for (unsigned x = 0; x < n; ++x) upright.rgbaf[(static_cast<size_t>(r) * n + x) * 4] = Wave(2 * n - 1 - r);
  }
  const std::vector<std::vector<MipLevel>> turnedChains = BuildCubeMipChains(std::move(turned), lanczos);
  const std::vector<MipLevel> uprightChain = BuildMipChain(std::move(upright), lanczos);
  for (size_t level : {1u, 2u}) {
    const unsigned side = n >> level;
    for (unsigned y = 0; y < 3; ++y) {
      for (unsigned x = side / 2 - 2; x < side / 2 + 2; ++x) {
        EXPECT_NEAR(turnedChains[0][level].rgbaf[(static_cast<size_t>(y) * side + x) * 4],
                    uprightChain[level].rgbaf[(static_cast<size_t>(side + y) * side + x) * 4], 1e-4)
            << "level " << level << " row " << y;
      }
    }
  }

  // The box never passes an edge: its cube map levels are the faces' own.
  std::vector<std::vector<MipLevel>> alone;
  for (SourceImage& face : WaveAcrossASeam(12)) alone.push_back(BuildMipChain(std::move(face), MipSettings{}));
  const std::vector<std::vector<MipLevel>> joined = BuildCubeMipChains(WaveAcrossASeam(12), MipSettings{});
  for (size_t face = 0; face < 6; ++face) {
    for (size_t level = 0; level < alone[face].size(); ++level) EXPECT_EQ(joined[face][level].rgbaf, alone[face][level].rgbaf);
  }
}
