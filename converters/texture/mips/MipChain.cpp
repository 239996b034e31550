#include "mips/MipChain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "mips/CubeFaces.h"
#include "mips/FilterSpace.h"
#include "threads/TilePool.h"

namespace {

// A level in filter space (see mips/FilterSpace.h). Its texels are left uninitialised when made: the bands that fill
// it touch its pages on their own threads instead of one thread zeroing them all first.
struct FloatImage {
  FloatImage() = default;
  FloatImage(unsigned width, unsigned height)
      : width(width), height(height), texels(new float[static_cast<size_t>(width) * height * 4]) {}
  unsigned width = 0;
  unsigned height = 0;
  std::unique_ptr<float[]> texels;
};

constexpr unsigned kBandRows = 16;  // rows of one tile of filtering work

size_t BandsOf(unsigned rows) { return (rows + kBandRows - 1) / kBandRows; }

// Rows [first, end) of the band.
unsigned BandStart(size_t band) { return static_cast<unsigned>(band * kBandRows); }
unsigned BandEnd(size_t band, unsigned rows) { return std::min<unsigned>(rows, BandStart(band + 1)); }

MipLevel ToOutput(const FloatImage& image, const OutputRule& rule, TilePool* pool) {
  MipLevel level = EmptyLevel(image.width, image.height, rule.type);
  size_t rowSamples = static_cast<size_t>(image.width) * 4;
  RunTiles(pool, BandsOf(image.height), [&](size_t band) {
    for (unsigned y = BandStart(band); y < BandEnd(band, image.height); ++y) {
      RowToOutput(&image.texels[y * rowSamples], image.width, rule, level, y * rowSamples);
    }
  });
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

double Sinc(double x) {
  constexpr double kPi = 3.14159265358979323846;
  return std::fabs(x) < 1e-9 ? 1.0 : std::sin(kPi * x) / (kPi * x);
}

// The modified Bessel function of the first kind, order 0 (for the Kaiser window).
double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 32; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// Radius and value of each kernel, in units of output texels.
double KernelRadius(MipFilter filter) { return filter == MipFilter::Mitchell ? 2.0 : 3.0; }

double Kernel(MipFilter filter, double x) {
  x = std::fabs(x);
  switch (filter) {
    case MipFilter::Lanczos: return x < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
    case MipFilter::Kaiser: {
      constexpr double kAlpha = 4.0;
      double r = x / 3.0;
      return r < 1.0 ? Sinc(x) * BesselI0(kAlpha * std::sqrt(1.0 - r * r)) / BesselI0(kAlpha) : 0.0;
    }
    case MipFilter::Mitchell: {
      constexpr double b = 1.0 / 3.0, c = 1.0 / 3.0;
      if (x < 1.0) return ((12 - 9 * b - 6 * c) * x * x * x + (-18 + 12 * b + 6 * c) * x * x + (6 - 2 * b)) / 6.0;
      if (x < 2.0) {
        return ((-b - 6 * c) * x * x * x + (6 * b + 30 * c) * x * x + (-12 * b - 48 * c) * x + (8 * b + 24 * c)) / 6.0;
      }
      return 0.0;
    }
    case MipFilter::Box: break;
  }
  return x < 0.5 ? 1.0 : 0.0;
}

// A kernel's taps: the source texels under it, scaled to the halving, weights summing to 1.
// Past an edge it reads the edge texel, or with `wrap` the other side's; with `pad`, the side
// is held with `pad` more texels beyond each edge (indices count from the first of them), which
// the kernel reads up to their end.
HalvingTaps KernelTaps(unsigned from, MipFilter filter, bool wrap, long pad = 0) {
  unsigned to = std::max(1u, from / 2);
  double scale = static_cast<double>(from) / to;
  double reach = KernelRadius(filter) * scale;
  HalvingTaps result;
  result.count = static_cast<unsigned>(2 * std::ceil(reach)) + 1;
  result.taps.reserve(static_cast<size_t>(to) * result.count);
  for (unsigned i = 0; i < to; ++i) {
    double centre = (i + 0.5) * scale - 0.5;
    long first = static_cast<long>(std::floor(centre - reach)) + 1;
    std::vector<double> weights(result.count);
    double sum = 0.0;
    for (unsigned t = 0; t < result.count; ++t) sum += weights[t] = Kernel(filter, (first + static_cast<long>(t) - centre) / scale);
    for (unsigned t = 0; t < result.count; ++t) {
      long index = first + static_cast<long>(t);
      long n = static_cast<long>(from);
      index = pad > 0 ? std::clamp(index, -pad, n - 1 + pad) + pad
              : wrap  ? ((index % n) + n) % n
                      : std::clamp(index, 0L, n - 1);
      result.taps.push_back({static_cast<unsigned>(index), static_cast<float>(weights[t] / sum)});
    }
  }
  return result;
}

HalvingTaps TapsFor(unsigned from, MipFilter filter, bool wrap) {
  unsigned to = std::max(1u, from / 2);
  HalvingTaps result;
  if (from == 1) {
    result.taps = {{0, 1.0f}};
    return result;
  }
  if (filter != MipFilter::Box) return KernelTaps(from, filter, wrap);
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

// One halving of a `width` x `height` image, in bands of output rows; `makeRowSource()` gives
// each band a function `rowAt(y, slot)` returning source row y in filter space (valid until
// the next call with the same slot). Separable: rows are combined first, then the combined row
// is filtered horizontally.
template <typename MakeRowSource>
FloatImage Halve(unsigned width, unsigned height, const HalvingTaps& xTaps, const HalvingTaps& yTaps,
                 MakeRowSource makeRowSource, TilePool* pool, unsigned outSide = 0) {
  // `outSide`: a square output of that side from rows of `width` texels that hold a border
  // around it (see KernelTaps' pad).
  FloatImage out = outSide > 0 ? FloatImage(outSide, outSide) : FloatImage(std::max(1u, width / 2), std::max(1u, height / 2));
  size_t rowLength = static_cast<size_t>(width) * 4;
  RunTiles(pool, BandsOf(out.height), [&](size_t band) {
    auto rowAt = makeRowSource();
    std::vector<float> combined(rowLength);
    std::vector<const float*> rows(yTaps.count);
    for (unsigned y = BandStart(band); y < BandEnd(band, out.height); ++y) {
      const Tap* taps = &yTaps.taps[static_cast<size_t>(y) * yTaps.count];
      for (unsigned t = 0; t < yTaps.count; ++t) rows[t] = rowAt(taps[t].index, t);
      FilterRows(rows.data(), taps, yTaps.count, rowLength, combined.data());
      FilterColumns(combined.data(), xTaps, out.width, &out.texels[static_cast<size_t>(y) * out.width * 4]);
    }
  });
  return out;
}

// The first halving reads the source samples directly, a row at a time, so the full-size
// level never exists in floating point.
FloatImage HalveSource(const SourceImage& source, FilterSpace space, const MipSettings& settings, TilePool* pool) {
  size_t rowLength = static_cast<size_t>(source.width) * 4;
  HalvingTaps xTaps = TapsFor(source.width, settings.filter, settings.wrap);
  HalvingTaps yTaps = TapsFor(source.height, settings.filter, settings.wrap);
  auto makeRowSource = [&] {
    return [&source, space, rowLength, buffers = std::vector<float>(rowLength * yTaps.count)](unsigned y, unsigned slot) mutable {
      float* row = &buffers[slot * rowLength];
      RowToFilterSpace(source, y * rowLength, source.width, space, row);
      return static_cast<const float*>(row);
    };
  };
  return Halve(source.width, source.height, xTaps, yTaps, makeRowSource, pool);
}

FloatImage Halve(const FloatImage& in, const MipSettings& settings, TilePool* pool) {
  auto makeRowSource = [&] {
    return [&](unsigned y, unsigned) { return static_cast<const float*>(&in.texels[static_cast<size_t>(y) * in.width * 4]); };
  };
  return Halve(in.width, in.height, TapsFor(in.width, settings.filter, settings.wrap),
               TapsFor(in.height, settings.filter, settings.wrap), makeRowSource, pool);
}

// The source whole in filter space (a cube map's faces read each other's texels).
FloatImage SourceToFilterSpace(const SourceImage& source, FilterSpace space, TilePool* pool) {
  FloatImage image(source.width, source.height);
  size_t rowLength = static_cast<size_t>(source.width) * 4;
  RunTiles(pool, BandsOf(source.height), [&](size_t band) {
    for (unsigned y = BandStart(band); y < BandEnd(band, source.height); ++y) {
      RowToFilterSpace(source, y * rowLength, source.width, space, &image.texels[y * rowLength]);
    }
  });
  return image;
}

// The texel (u, v) of the plane of face `face` of a cube of side `n` that lies past the face's
// edge: the cube unfolded there, so the texels past an edge are those of the face beside it,
// counted from their shared edge inwards, at the same place along it. Past a corner (where three
// faces meet and the cube has no texel) the place along the edge is clamped.
const float* TexelPastEdge(const std::vector<FloatImage>& faces, unsigned face, unsigned n, long u, long v) {
  const long last = static_cast<long>(n) - 1;
  if (u >= 0 && u <= last) {
    // Above or below the face.
  } else {
    v = std::clamp(v, 0L, last);
  }
  const long past = u < 0 ? -u - 1 : u > last ? u - last - 1 : v < 0 ? -v - 1 : v - last - 1;
  // A point just past the edge beside the texel finds the face beside it and its edge there.
  constexpr double kJustPast = 1e-6;
  const double centreS = (std::clamp(u, 0L, last) + 0.5) * 2.0 / n - 1.0;
  const double centreT = (std::clamp(v, 0L, last) + 0.5) * 2.0 / n - 1.0;
  const double s = u < 0 ? -1.0 - kJustPast : u > last ? 1.0 + kJustPast : centreS;
  const double t = (u >= 0 && u <= last) ? (v < 0 ? -1.0 - kJustPast : 1.0 + kJustPast) : centreT;
  const CubeFacePoint point = FacePointOf(DirectionOf(face, s, t));
  auto texelOf = [n, last](double coordinate) {
    return std::clamp(static_cast<long>(std::floor((coordinate + 1.0) * 0.5 * n)), 0L, last);
  };
  long x = texelOf(point.s), y = texelOf(point.t);
  // Inwards from the edge the point met.
  const double edge = 1.0 - 1e-3;
  if (point.s <= -edge) x += past;
  else if (point.s >= edge) x -= past;
  else if (point.t <= -edge) y += past;
  else y -= past;
  x = std::clamp(x, 0L, last);
  y = std::clamp(y, 0L, last);
  return &faces[point.face].texels[(static_cast<size_t>(y) * n + static_cast<size_t>(x)) * 4];
}

// One halving of face `face` of a cube map (six square faces of one side), the kernel reading
// past the face's edges into the faces beside it: the face is held with a border of their
// texels (see TexelPastEdge).
FloatImage HalveCubeFace(const std::vector<FloatImage>& faces, unsigned face, const MipSettings& settings,
                         TilePool* pool) {
  const unsigned n = faces[face].width;
  const unsigned to = std::max(1u, n / 2);
  const double reach = KernelRadius(settings.filter) * static_cast<double>(n) / to;
  // A face beside gives at most its own side; beyond that the border repeats its last texel.
  const unsigned pad = std::min(n, static_cast<unsigned>(std::ceil(reach)) + 1);
  const unsigned side = n + 2 * pad;
  FloatImage padded(side, side);
  RunTiles(pool, BandsOf(side), [&](size_t band) {
    for (unsigned y = BandStart(band); y < BandEnd(band, side); ++y) {
      for (unsigned x = 0; x < side; ++x) {
        const long u = static_cast<long>(x) - pad, v = static_cast<long>(y) - pad;
        const bool inside = u >= 0 && v >= 0 && u < static_cast<long>(n) && v < static_cast<long>(n);
        const float* texel = inside ? &faces[face].texels[(static_cast<size_t>(v) * n + static_cast<size_t>(u)) * 4]
                                    : TexelPastEdge(faces, face, n, u, v);
        std::copy(texel, texel + 4, &padded.texels[(static_cast<size_t>(y) * side + x) * 4]);
      }
    }
  });
  const HalvingTaps taps = KernelTaps(n, settings.filter, false, pad);
  auto makeRowSource = [&] {
    return [&](unsigned y, unsigned) { return static_cast<const float*>(&padded.texels[static_cast<size_t>(y) * side * 4]); };
  };
  return Halve(side, side, taps, taps, makeRowSource, pool, to);
}

// The source itself as a stored level, through filter space (for premultiplied output).
MipLevel ConvertSource(const SourceImage& source, const OutputRule& rule, TilePool* pool) {
  MipLevel level = EmptyLevel(source.width, source.height, rule.type);
  size_t rowLength = static_cast<size_t>(source.width) * 4;
  RunTiles(pool, BandsOf(source.height), [&](size_t band) {
    std::vector<float> row(rowLength);
    for (unsigned y = BandStart(band); y < BandEnd(band, source.height); ++y) {
      RowToFilterSpace(source, y * rowLength, source.width, rule.space, row.data());
      RowToOutput(row.data(), source.width, rule, level, y * rowLength);
    }
  });
  return level;
}

// The source's alpha in the layout of FloatImage (colour left 0), for the coverage of level 0.
std::vector<float> SourceAlphas(const SourceImage& source) {
  size_t texels = static_cast<size_t>(source.width) * source.height;
  std::vector<float> alphas(texels * 4);
  for (size_t i = 0; i < texels; ++i) {
    alphas[i * 4 + 3] = source.type == SampleType::UInt8    ? source.rgba[i * 4 + 3] / 255.0f
                        : source.type == SampleType::UInt16 ? source.rgba16[i * 4 + 3] / 65535.0f
                                                            : std::clamp(source.rgbaf[i * 4 + 3], 0.0f, 1.0f);
  }
  return alphas;
}

// The alpha scale that brings `image`'s coverage above `threshold` nearest to `target`.
float CoverageScale(const FloatImage& image, float threshold, double target) {
  size_t texels = static_cast<size_t>(image.width) * image.height;
  auto coverage = [&](float scale) { return AlphaCoverage(image.texels.get(), texels, threshold, scale); };
  float low = 0.0f, high = 1.0f;
  while (high < 1024.0f && coverage(high) < target) high *= 2.0f;
  for (int step = 0; step < 24; ++step) {
    float middle = (low + high) / 2.0f;
    (coverage(middle) < target ? low : high) = middle;
  }
  return std::fabs(coverage(low) - target) < std::fabs(coverage(high) - target) ? low : high;
}

}  // namespace

unsigned MaxHalvings(unsigned width, unsigned height) {
  unsigned halvings = 0;
  for (unsigned side = std::max(width, height); side > 1; side /= 2) ++halvings;
  return halvings;
}

double AlphaCoverage(const float* texels, size_t texelCount, float threshold, float scale) {
  if (texelCount == 0) return 0.0;
  size_t above = 0;
  for (size_t i = 0; i < texelCount; ++i) above += std::min(1.0f, texels[i * 4 + 3] * scale) > threshold ? 1 : 0;
  return static_cast<double>(above) / static_cast<double>(texelCount);
}

namespace {

// What the levels of one image share, whether it is filtered alone or as a cube map's face.
struct ChainPlan {
  unsigned reduce = 0;
  unsigned lastHalving = 0;
  FilterSpace space = FilterSpace::Plain;
  OutputRule rule{FilterSpace::Plain, SampleType::UInt8};
  double coverage = 0.0;
};

ChainPlan PlanChain(const SourceImage& source, const MipSettings& settings) {
  ChainPlan plan;
  unsigned maxHalvings = MaxHalvings(source.width, source.height);
  plan.reduce = std::min(settings.reduce, maxHalvings);
  plan.lastHalving = settings.mipmaps ? maxHalvings : plan.reduce;
  plan.space = settings.normalMap ? FilterSpace::Normal
               : settings.srgb    ? FilterSpace::LinearLight
                                  : FilterSpace::Plain;
  plan.rule = OutputRule{plan.space, source.type, 1.0f, settings.premultiply && !settings.normalMap};
  if (settings.alphaTest > 0.0f) {
    std::vector<float> alphas = SourceAlphas(source);
    plan.coverage = AlphaCoverage(alphas.data(), alphas.size() / 4, settings.alphaTest, 1.0f);
  }
  return plan;
}

// A filtered level as stored, once the halvings reach the reduction.
void KeepLevel(const FloatImage& current, unsigned halving, const ChainPlan& plan, const MipSettings& settings,
               std::vector<MipLevel>& levels, TilePool* pool) {
  if (halving < plan.reduce) return;
  OutputRule levelRule = plan.rule;
  if (settings.alphaTest > 0.0f) levelRule.alphaScale = CoverageScale(current, settings.alphaTest, plan.coverage);
  levels.push_back(ToOutput(current, levelRule, pool));
}

// The unfiltered top level, in front of the others.
void KeepTopLevel(SourceImage& source, const ChainPlan& plan, std::vector<MipLevel>& levels, TilePool* pool) {
  if (plan.reduce != 0) return;
  if (plan.rule.premultiply) {
    levels.front() = ConvertSource(source, plan.rule, pool);
  } else {
    // The unfiltered top level takes the source's pixels over instead of copying them.
    MipLevel& top = levels.front();
    top.width = source.width;
    top.height = source.height;
    top.type = source.type;
    top.rgba = std::move(source.rgba);
    top.rgba16 = std::move(source.rgba16);
    top.rgbaf = std::move(source.rgbaf);
  }
}

}  // namespace

std::vector<MipLevel> BuildMipChain(SourceImage&& source, const MipSettings& settings, TilePool* pool) {
  const ChainPlan plan = PlanChain(source, settings);
  std::vector<MipLevel> levels(plan.reduce == 0 ? 1 : 0);
  if (plan.lastHalving > 0) {
    FloatImage current = HalveSource(source, plan.space, settings, pool);
    for (unsigned halving = 1; halving <= plan.lastHalving; ++halving) {
      if (halving > 1) current = Halve(current, settings, pool);
      KeepLevel(current, halving, plan, settings, levels, pool);
    }
  }
  KeepTopLevel(source, plan, levels, pool);
  source = SourceImage();
  return levels;
}

std::vector<std::vector<MipLevel>> BuildCubeMipChains(std::vector<SourceImage>&& faces, const MipSettings& settings,
                                                      TilePool* pool) {
  std::vector<std::vector<MipLevel>> chains(faces.size());
  if (settings.filter == MipFilter::Box || faces.size() != 6) {
    // The box reads only the texels each level's texel covers, never past a face's edge.
    for (size_t f = 0; f < faces.size(); ++f) chains[f] = BuildMipChain(std::move(faces[f]), settings, pool);
    return chains;
  }
  std::vector<ChainPlan> plans;
  for (const SourceImage& face : faces) plans.push_back(PlanChain(face, settings));
  std::vector<FloatImage> current(faces.size());
  for (size_t f = 0; f < faces.size(); ++f) {
    chains[f].resize(plans[f].reduce == 0 ? 1 : 0);
    if (plans[f].lastHalving > 0) current[f] = SourceToFilterSpace(faces[f], plans[f].space, pool);
  }
  for (unsigned halving = 1; halving <= plans.front().lastHalving; ++halving) {
    std::vector<FloatImage> next(faces.size());
    for (unsigned f = 0; f < faces.size(); ++f) next[f] = HalveCubeFace(current, f, settings, pool);
    current = std::move(next);
    for (size_t f = 0; f < faces.size(); ++f) KeepLevel(current[f], halving, plans[f], settings, chains[f], pool);
  }
  for (size_t f = 0; f < faces.size(); ++f) {
    KeepTopLevel(faces[f], plans[f], chains[f], pool);
    faces[f] = SourceImage();
  }
  return chains;
}
