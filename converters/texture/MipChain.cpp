#include "MipChain.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Weight every colour carries on top of its alpha: keeps the colour of areas that are fully
// transparent everywhere in a footprint instead of dividing by zero, and is negligible elsewhere.
constexpr float kColourWeightFloor = 1.0f / 65536.0f;

enum class FilterSpace { Plain, LinearLight, Normal };

// Four floats per texel. Plain and LinearLight hold colour premultiplied by
// (alpha + kColourWeightFloor) and plain alpha; Normal holds x, y, z in [-1, 1] and alpha.
struct FloatImage {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<float> texels;
};

double SrgbToLinear(double encoded) {
  return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

const std::array<float, 256>& SrgbDecodeTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> values{};
    for (unsigned i = 0; i < 256; ++i) values[i] = static_cast<float>(SrgbToLinear(i / 255.0));
    return values;
  }();
  return table;
}

uint8_t ToByte(float unit) { return static_cast<uint8_t>(std::clamp(unit, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Linear values at which the rounded sRGB byte steps up (byte k covers [t[k-1], t[k])), and for
// each 1/4096 of the linear range the byte at its lower edge. Encoding starts from that byte
// and steps up past the thresholds below the value (at most two steps), which rounds exactly
// like encoding every value with pow, at a fraction of the cost.
struct SrgbEncodeTable {
  static constexpr unsigned kBuckets = 4096;
  std::array<float, 255> thresholds{};
  std::array<uint8_t, kBuckets + 1> start{};
};

const SrgbEncodeTable& SrgbEncoding() {
  static const SrgbEncodeTable table = [] {
    SrgbEncodeTable values;
    for (unsigned k = 0; k < 255; ++k) values.thresholds[k] = static_cast<float>(SrgbToLinear((k + 0.5) / 255.0));
    for (unsigned i = 0; i <= SrgbEncodeTable::kBuckets; ++i) {
      float edge = static_cast<float>(i) / SrgbEncodeTable::kBuckets;
      values.start[i] = static_cast<uint8_t>(
          std::upper_bound(values.thresholds.begin(), values.thresholds.end(), edge) - values.thresholds.begin());
    }
    return values;
  }();
  return table;
}

uint8_t LinearToSrgbByte(float linear) {
  const SrgbEncodeTable& table = SrgbEncoding();
  float clamped = std::clamp(linear, 0.0f, 1.0f);
  unsigned byte = table.start[static_cast<unsigned>(clamped * SrgbEncodeTable::kBuckets)];
  while (byte < 255 && linear >= table.thresholds[byte]) ++byte;
  return static_cast<uint8_t>(byte);
}

// One source texel in filter space (see FloatImage).
std::array<float, 4> ToFilterSpace(const uint8_t* in, FilterSpace space, const std::array<float, 256>& decode) {
  float alpha = in[3] / 255.0f;
  if (space == FilterSpace::Normal) return {in[0] / 127.5f - 1.0f, in[1] / 127.5f - 1.0f, in[2] / 127.5f - 1.0f, alpha};
  float weight = alpha + kColourWeightFloor;
  if (space == FilterSpace::LinearLight) {
    return {decode[in[0]] * weight, decode[in[1]] * weight, decode[in[2]] * weight, alpha};
  }
  return {in[0] / 255.0f * weight, in[1] / 255.0f * weight, in[2] / 255.0f * weight, alpha};
}

MipLevel ToBytes(const FloatImage& image, FilterSpace space) {
  MipLevel level{image.width, image.height, std::vector<uint8_t>(image.texels.size())};
  for (size_t i = 0; i < image.texels.size(); i += 4) {
    const float* in = &image.texels[i];
    uint8_t* out = &level.rgba[i];
    out[3] = ToByte(in[3]);
    if (space == FilterSpace::Normal) {
      float length = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
      std::array<float, 3> unit = {0.0f, 0.0f, 1.0f};
      if (length > 1e-6f) unit = {in[0] / length, in[1] / length, in[2] / length};
      for (int c = 0; c < 3; ++c) out[c] = ToByte(unit[c] * 0.5f + 0.5f);
      continue;
    }
    float weight = in[3] + kColourWeightFloor;
    for (int c = 0; c < 3; ++c) {
      float value = in[c] / weight;
      out[c] = space == FilterSpace::LinearLight ? LinearToSrgbByte(value) : ToByte(value);
    }
  }
  return level;
}

struct Tap {
  unsigned index;
  float weight;
};

// The source taps of output texel `i` when a side of `from` texels halves: two equal taps for
// an even side, a three-tap box covering 2 + 1/m texels for an odd side 2m + 1.
unsigned HalvingTaps(unsigned from, unsigned i, std::array<Tap, 3>& taps) {
  if (from == 1) {
    taps[0] = {0, 1.0f};
    return 1;
  }
  if (from % 2 == 0) {
    taps[0] = {2 * i, 0.5f};
    taps[1] = {2 * i + 1, 0.5f};
    return 2;
  }
  float m = static_cast<float>(from / 2);
  float n = static_cast<float>(from);
  taps[0] = {2 * i, (m - i) / n};
  taps[1] = {2 * i + 1, m / n};
  taps[2] = {2 * i + 2, (i + 1) / n};
  return 3;
}

// One halving of a `width` x `height` image whose texels `texel(x, y)` gives in filter space.
template <typename TexelAt>
FloatImage Halve(unsigned width, unsigned height, TexelAt texel) {
  FloatImage out{std::max(1u, width / 2), std::max(1u, height / 2), {}};
  out.texels.assign(static_cast<size_t>(out.width) * out.height * 4, 0.0f);
  std::array<Tap, 3> xTaps{};
  std::array<Tap, 3> yTaps{};
  for (unsigned y = 0; y < out.height; ++y) {
    unsigned yCount = HalvingTaps(height, y, yTaps);
    for (unsigned x = 0; x < out.width; ++x) {
      unsigned xCount = HalvingTaps(width, x, xTaps);
      float* target = &out.texels[(static_cast<size_t>(y) * out.width + x) * 4];
      for (unsigned ty = 0; ty < yCount; ++ty) {
        for (unsigned tx = 0; tx < xCount; ++tx) {
          float weight = yTaps[ty].weight * xTaps[tx].weight;
          std::array<float, 4> value = texel(xTaps[tx].index, yTaps[ty].index);
          for (int c = 0; c < 4; ++c) target[c] += value[c] * weight;
        }
      }
    }
  }
  return out;
}

// The first halving reads the source bytes directly, so the full-size level never exists in
// floating point.
FloatImage HalveSource(const SourceImage& source, FilterSpace space) {
  const std::array<float, 256>& decode = SrgbDecodeTable();
  return Halve(source.width, source.height, [&](unsigned x, unsigned y) {
    return ToFilterSpace(&source.rgba[(static_cast<size_t>(y) * source.width + x) * 4], space, decode);
  });
}

FloatImage Halve(const FloatImage& in) {
  return Halve(in.width, in.height, [&](unsigned x, unsigned y) {
    const float* texel = &in.texels[(static_cast<size_t>(y) * in.width + x) * 4];
    return std::array<float, 4>{texel[0], texel[1], texel[2], texel[3]};
  });
}

}  // namespace

unsigned MaxHalvings(unsigned width, unsigned height) {
  unsigned halvings = 0;
  for (unsigned side = std::max(width, height); side > 1; side /= 2) ++halvings;
  return halvings;
}

std::vector<MipLevel> BuildMipChain(const SourceImage& source, const MipSettings& settings) {
  unsigned maxHalvings = MaxHalvings(source.width, source.height);
  unsigned reduce = std::min(settings.reduce, maxHalvings);
  unsigned lastHalving = settings.mipmaps ? maxHalvings : reduce;
  FilterSpace space = settings.normalMap ? FilterSpace::Normal
                      : settings.srgb    ? FilterSpace::LinearLight
                                         : FilterSpace::Plain;
  std::vector<MipLevel> levels;
  if (reduce == 0) levels.push_back(MipLevel{source.width, source.height, source.rgba});
  if (lastHalving == 0) return levels;
  FloatImage current = HalveSource(source, space);
  for (unsigned halving = 1; halving <= lastHalving; ++halving) {
    if (halving > 1) current = Halve(current);
    if (halving >= reduce) levels.push_back(ToBytes(current, space));
  }
  return levels;
}
