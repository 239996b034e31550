#include "MipChain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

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

// Byte to filter-space value, per space, for colour channels; alpha always uses Plain's.
struct DecodeTables {
  std::array<float, 256> plain{};
  std::array<float, 256> linearLight{};
  std::array<float, 256> normal{};
};

const DecodeTables& Decoding() {
  static const DecodeTables tables = [] {
    DecodeTables values;
    for (unsigned i = 0; i < 256; ++i) {
      values.plain[i] = i / 255.0f;
      values.linearLight[i] = static_cast<float>(SrgbToLinear(i / 255.0));
      values.normal[i] = i / 127.5f - 1.0f;
    }
    return values;
  }();
  return tables;
}

const std::array<float, 256>& ColourTable(FilterSpace space) {
  const DecodeTables& tables = Decoding();
  return space == FilterSpace::Normal ? tables.normal : space == FilterSpace::LinearLight ? tables.linearLight : tables.plain;
}

uint8_t ToByte(float unit) { return static_cast<uint8_t>(std::clamp(unit, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Linear values at which the rounded sRGB byte steps up (byte k covers [t[k-1], t[k]), and
// t[255] lies past every value), and for each 1/4096 of the linear range the byte at its lower
// edge. A bucket spans less than one byte step, so encoding starts from that byte and steps up
// at most once past the threshold below the value (checked twice, without branches, for
// margin); this rounds exactly like encoding every value with pow, at a fraction of the cost.
struct SrgbEncodeTable {
  static constexpr unsigned kBuckets = 4096;
  std::array<float, 256> thresholds{};
  std::array<uint8_t, kBuckets + 1> start{};
};

const SrgbEncodeTable& SrgbEncoding() {
  static const SrgbEncodeTable table = [] {
    SrgbEncodeTable values;
    for (unsigned k = 0; k < 255; ++k) values.thresholds[k] = static_cast<float>(SrgbToLinear((k + 0.5) / 255.0));
    values.thresholds[255] = 2.0f;
    for (unsigned i = 0; i <= SrgbEncodeTable::kBuckets; ++i) {
      float edge = static_cast<float>(i) / SrgbEncodeTable::kBuckets;
      values.start[i] = static_cast<uint8_t>(
          std::upper_bound(values.thresholds.begin(), values.thresholds.end() - 1, edge) - values.thresholds.begin());
    }
    return values;
  }();
  return table;
}

uint8_t LinearToSrgbByte(float linear, const SrgbEncodeTable& table) {
  float clamped = std::clamp(linear, 0.0f, 1.0f);
  unsigned byte = table.start[static_cast<unsigned>(clamped * SrgbEncodeTable::kBuckets)];
  byte += clamped >= table.thresholds[byte] ? 1u : 0u;
  byte += clamped >= table.thresholds[byte] ? 1u : 0u;
  return static_cast<uint8_t>(byte);
}

// One row of source texels in filter space (see FloatImage).
void RowToFilterSpace(const uint8_t* in, size_t length, FilterSpace space, float* out) {
  const std::array<float, 256>& colour = ColourTable(space);
  const std::array<float, 256>& plain = Decoding().plain;
  bool weighted = space != FilterSpace::Normal;
  for (size_t x = 0; x < length; x += 4) {
    float alpha = plain[in[x + 3]];
    float weight = weighted ? alpha + kColourWeightFloor : 1.0f;
    out[x] = colour[in[x]] * weight;
    out[x + 1] = colour[in[x + 1]] * weight;
    out[x + 2] = colour[in[x + 2]] * weight;
    out[x + 3] = alpha;
  }
}

MipLevel ToBytes(const FloatImage& image, FilterSpace space) {
  MipLevel level{image.width, image.height, std::vector<uint8_t>(image.texels.size())};
  const SrgbEncodeTable& encoding = SrgbEncoding();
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
      out[c] = space == FilterSpace::LinearLight ? LinearToSrgbByte(value, encoding) : ToByte(value);
    }
  }
  return level;
}

struct Tap {
  unsigned index;
  float weight;
};

// The source taps of every output texel when a side of `from` texels halves: two equal taps
// for an even side, a three-tap box covering 2 + 1/m texels for an odd side 2m + 1.
struct HalvingTaps {
  unsigned count = 1;  // taps per output texel, the same for all of them
  std::vector<Tap> taps;  // count per output texel
};

HalvingTaps TapsFor(unsigned from) {
  unsigned to = std::max(1u, from / 2);
  HalvingTaps result;
  if (from == 1) {
    result.taps = {{0, 1.0f}};
    return result;
  }
  result.count = from % 2 == 0 ? 2 : 3;
  result.taps.reserve(static_cast<size_t>(to) * result.count);
  float m = static_cast<float>(from / 2);
  float n = static_cast<float>(from);
  for (unsigned i = 0; i < to; ++i) {
    if (result.count == 2) {
      result.taps.push_back({2 * i, 0.5f});
      result.taps.push_back({2 * i + 1, 0.5f});
    } else {
      result.taps.push_back({2 * i, (m - i) / n});
      result.taps.push_back({2 * i + 1, m / n});
      result.taps.push_back({2 * i + 2, (i + 1) / n});
    }
  }
  return result;
}

// Sums `count` rows of `length` floats with the taps' weights into `out`.
void FilterRows(const float* const* rows, const Tap* taps, unsigned count, size_t length, float* out) {
  for (size_t i = 0; i < length; ++i) out[i] = rows[0][i] * taps[0].weight;
  for (unsigned t = 1; t < count; ++t) {
    const float* row = rows[t];
    float weight = taps[t].weight;
    for (size_t i = 0; i < length; ++i) out[i] += row[i] * weight;
  }
}

// Filters one row of texels horizontally into `out` (four floats per texel).
void FilterColumns(const float* row, const HalvingTaps& xTaps, unsigned outWidth, float* out) {
  if (xTaps.count == 2) {
    for (unsigned x = 0; x < outWidth; ++x) {
      const float* a = row + static_cast<size_t>(2 * x) * 4;
      for (int c = 0; c < 4; ++c) out[x * 4 + c] = (a[c] + a[c + 4]) * 0.5f;
    }
    return;
  }
  for (unsigned x = 0; x < outWidth; ++x) {
    const Tap* taps = &xTaps.taps[static_cast<size_t>(x) * xTaps.count];
    for (int c = 0; c < 4; ++c) {
      float sum = 0.0f;
      for (unsigned t = 0; t < xTaps.count; ++t) sum += row[static_cast<size_t>(taps[t].index) * 4 + c] * taps[t].weight;
      out[x * 4 + c] = sum;
    }
  }
}

// One halving of a `width` x `height` image; `rowAt(y)` gives source row y in filter space
// (valid until the next call with another row). Separable: rows are combined first, then the
// combined row is filtered horizontally.
template <typename RowAt>
FloatImage Halve(unsigned width, unsigned height, RowAt rowAt) {
  FloatImage out{std::max(1u, width / 2), std::max(1u, height / 2), {}};
  out.texels.resize(static_cast<size_t>(out.width) * out.height * 4);
  HalvingTaps xTaps = TapsFor(width);
  HalvingTaps yTaps = TapsFor(height);
  size_t rowLength = static_cast<size_t>(width) * 4;
  std::vector<float> combined(rowLength);
  const float* rows[3] = {};
  for (unsigned y = 0; y < out.height; ++y) {
    const Tap* taps = &yTaps.taps[static_cast<size_t>(y) * yTaps.count];
    for (unsigned t = 0; t < yTaps.count; ++t) rows[t] = rowAt(taps[t].index, t);
    FilterRows(rows, taps, yTaps.count, rowLength, combined.data());
    FilterColumns(combined.data(), xTaps, out.width, &out.texels[static_cast<size_t>(y) * out.width * 4]);
  }
  return out;
}

// The first halving reads the source bytes directly, a row at a time, so the full-size level
// never exists in floating point.
FloatImage HalveSource(const SourceImage& source, FilterSpace space) {
  size_t rowLength = static_cast<size_t>(source.width) * 4;
  std::vector<float> rowBuffers(rowLength * 3);
  return Halve(source.width, source.height, [&](unsigned y, unsigned slot) {
    const uint8_t* in = &source.rgba[y * rowLength];
    float* row = &rowBuffers[slot * rowLength];
    RowToFilterSpace(in, rowLength, space, row);
    return static_cast<const float*>(row);
  });
}

FloatImage Halve(const FloatImage& in) {
  return Halve(in.width, in.height, [&](unsigned y, unsigned) {
    return static_cast<const float*>(&in.texels[static_cast<size_t>(y) * in.width * 4]);
  });
}

}  // namespace

unsigned MaxHalvings(unsigned width, unsigned height) {
  unsigned halvings = 0;
  for (unsigned side = std::max(width, height); side > 1; side /= 2) ++halvings;
  return halvings;
}

std::vector<MipLevel> BuildMipChain(SourceImage&& source, const MipSettings& settings) {
  unsigned maxHalvings = MaxHalvings(source.width, source.height);
  unsigned reduce = std::min(settings.reduce, maxHalvings);
  unsigned lastHalving = settings.mipmaps ? maxHalvings : reduce;
  FilterSpace space = settings.normalMap ? FilterSpace::Normal
                      : settings.srgb    ? FilterSpace::LinearLight
                                         : FilterSpace::Plain;
  std::vector<MipLevel> levels(reduce == 0 ? 1 : 0);
  if (lastHalving > 0) {
    FloatImage current = HalveSource(source, space);
    for (unsigned halving = 1; halving <= lastHalving; ++halving) {
      if (halving > 1) current = Halve(current);
      if (halving >= reduce) levels.push_back(ToBytes(current, space));
    }
  }
  // The unfiltered top level takes the source's pixels over instead of copying them.
  if (reduce == 0) levels.front() = MipLevel{source.width, source.height, std::move(source.rgba)};
  source = SourceImage();
  return levels;
}
