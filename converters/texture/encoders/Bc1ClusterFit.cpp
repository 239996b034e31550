#include "encoders/Bc1ClusterFit.h"

#include <stb/stb_dxt.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "encoders/VectorLanes.h"

namespace {

struct Point {
  float colour[3];
  float weight;
};

int To565(const float colour[3]) {
  int r = std::clamp(static_cast<int>(std::lround(colour[0] * 31.0f)), 0, 31);
  int g = std::clamp(static_cast<int>(std::lround(colour[1] * 63.0f)), 0, 63);
  int b = std::clamp(static_cast<int>(std::lround(colour[2] * 31.0f)), 0, 31);
  return r << 11 | g << 5 | b;
}

void Expand565(int packed, int out[3]) {
  int r = packed >> 11 & 31, g = packed >> 5 & 63, b = packed & 31;
  out[0] = r << 3 | r >> 2;
  out[1] = g << 2 | g >> 4;
  out[2] = b << 3 | b >> 2;
}

// Weighted squared error of the block as a decoder reads it, with the best indices.
double BlockError(const uint8_t texels[64], const float weights[16], const uint8_t block[8], bool fourColours) {
  int c0 = block[0] | block[1] << 8, c1 = block[2] | block[3] << 8;
  int palette[4][3];
  Expand565(c0, palette[0]);
  Expand565(c1, palette[1]);
  bool four = fourColours || c0 > c1;
  for (int c = 0; c < 3; ++c) {
    palette[2][c] = four ? (2 * palette[0][c] + palette[1][c]) / 3 : (palette[0][c] + palette[1][c]) / 2;
    palette[3][c] = four ? (palette[0][c] + 2 * palette[1][c]) / 3 : 0;
  }
  uint32_t indices = block[4] | block[5] << 8 | block[6] << 16 | static_cast<uint32_t>(block[7]) << 24;
  double total = 0.0;
  for (int i = 0; i < 16; ++i) {
    const int* p = palette[indices >> (2 * i) & 3];
    double error = 0.0;
    for (int c = 0; c < 3; ++c) {
      double d = texels[i * 4 + c] - p[c];
      error += d * d;
    }
    total += weights[i] * error;
  }
  return total;
}

// Writes endpoints `a` (index 0) and `b` (index 1) and the nearest of the four palette
// entries per texel, in four-colour order (first endpoint the larger).
void WriteBlock(const uint8_t texels[64], int a, int b, uint8_t block[8]) {
  if (a < b) std::swap(a, b);
  int palette[4][3];
  Expand565(a, palette[0]);
  Expand565(b, palette[1]);
  for (int c = 0; c < 3; ++c) {
    palette[2][c] = (2 * palette[0][c] + palette[1][c]) / 3;
    palette[3][c] = (palette[0][c] + 2 * palette[1][c]) / 3;
  }
  uint32_t indices = 0;
  for (int i = 0; i < 16; ++i) {
    int best = 0, bestError = 1 << 30;
    for (int k = 0; k < 4; ++k) {
      int error = 0;
      for (int c = 0; c < 3; ++c) {
        int d = texels[i * 4 + c] - palette[k][c];
        error += d * d;
      }
      if (error < bestError) bestError = error, best = k;
    }
    indices |= static_cast<uint32_t>(a == b ? 0 : best) << (2 * i);
  }
  block[0] = static_cast<uint8_t>(a);
  block[1] = static_cast<uint8_t>(a >> 8);
  block[2] = static_cast<uint8_t>(b);
  block[3] = static_cast<uint8_t>(b >> 8);
  for (int i = 0; i < 4; ++i) block[4 + i] = static_cast<uint8_t>(indices >> (8 * i));
}

void PrincipalAxis(const Point* points, int count, float axis[3]) {
  float total = 0.0f, mean[3] = {};
  for (int i = 0; i < count; ++i) {
    total += points[i].weight;
    for (int c = 0; c < 3; ++c) mean[c] += points[i].weight * points[i].colour[c];
  }
  for (float& m : mean) m /= total;
  float covariance[3][3] = {};
  for (int i = 0; i < count; ++i) {
    float d[3];
    for (int c = 0; c < 3; ++c) d[c] = points[i].colour[c] - mean[c];
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) covariance[r][c] += points[i].weight * d[r] * d[c];
    }
  }
  axis[0] = axis[1] = axis[2] = 1.0f;
  for (int iteration = 0; iteration < 8; ++iteration) {
    float next[3] = {};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) next[r] += covariance[r][c] * axis[c];
    }
    float length = std::max({std::fabs(next[0]), std::fabs(next[1]), std::fabs(next[2])});
    if (length < 1e-12f) break;
    for (int c = 0; c < 3; ++c) axis[c] = next[c] / length;
  }
}

// The least-squares terms of a split that depend only on the weights of its four groups.
struct SplitTerms {
  float alpha2 = 0.0f, beta2 = 0.0f, alphaBeta = 0.0f, factor = 0.0f;
  bool degenerate = true;
};

SplitTerms TermsOf(float w0, float w1, float w2, float w3) {
  SplitTerms t;
  t.alpha2 = w0 + w1 * (4.0f / 9.0f) + w2 * (1.0f / 9.0f);
  t.beta2 = w3 + w2 * (4.0f / 9.0f) + w1 * (1.0f / 9.0f);
  t.alphaBeta = (w1 + w2) * (2.0f / 9.0f);
  float determinant = t.alpha2 * t.beta2 - t.alphaBeta * t.alphaBeta;
  t.degenerate = determinant < 1e-6f;
  t.factor = t.degenerate ? 0.0f : 1.0f / determinant;
  return t;
}

// The search evaluates the splits (i, j, k) for kLanes values of k side by side.
constexpr int kLanes = 8;
constexpr int kPaddedPoints = 17 + kLanes;

// Sums of the first n sorted points, channel by channel and their weights, padded with the
// totals past the last point so that every lane reads defined values.
struct PrefixSums {
  float colour[3][kPaddedPoints];
  float weight[kPaddedPoints];
};

// Error (up to a constant) of the split of the sorted points at i <= j <= k with least-squares
// endpoints snapped to 5:6:5 (stored in a and b); 1e30 when the split is degenerate. `prefix`
// holds the weighted colour sums of the first n points, channel by channel.
float SplitError(const PrefixSums& sums, int count, int i, int j, int k, const SplitTerms& t, float* a, float* b) {
  const auto& prefix = sums.colour;
  constexpr float grid[3] = {31.0f, 63.0f, 31.0f};
  constexpr float inverseGrid[3] = {1.0f / 31.0f, 1.0f / 63.0f, 1.0f / 31.0f};
  float error = 0.0f;
  for (int c = 0; c < 3; ++c) {
    float s1 = prefix[c][j] - prefix[c][i], s2 = prefix[c][k] - prefix[c][j];
    float alphaX = prefix[c][i] + s1 * (2.0f / 3.0f) + s2 * (1.0f / 3.0f);
    float betaX = prefix[c][count] - alphaX;
    float av = std::clamp((alphaX * t.beta2 - betaX * t.alphaBeta) * t.factor, 0.0f, 1.0f);
    float bv = std::clamp((betaX * t.alpha2 - alphaX * t.alphaBeta) * t.factor, 0.0f, 1.0f);
    // Snapped to the 5:6:5 grid (values are not negative: truncation rounds).
    av = static_cast<float>(static_cast<int>(av * grid[c] + 0.5f)) * inverseGrid[c];
    bv = static_cast<float>(static_cast<int>(bv * grid[c] + 0.5f)) * inverseGrid[c];
    a[c] = av, b[c] = bv;
    error += av * av * t.alpha2 + bv * bv * t.beta2 + 2.0f * (av * bv * t.alphaBeta - av * alphaX - bv * betaX);
  }
  return t.degenerate ? 1e30f : error;
}

// The lanes of the search in vector registers (VectorLanes.h): each lane's arithmetic is the
// scalar SplitError's, in the same order, so every build and processor chooses the same split.

// The best split found so far in each lane, and where: i * 17 + j, and k = kLo + lane.
struct LaneBest {
  float error[kLanes];
  int where[kLanes];
  int kLo[kLanes];
};

// SplitError without endpoints for k = kLo .. kHi (at most kLanes of them), every lane at
// once, each lane keeping its first least error in `best`.
template <typename Lanes, typename Ints>
[[gnu::always_inline]] inline void SearchRowIn(const PrefixSums& sums, int count, int i, int j, int kLo, int kHi,
                                               LaneBest& best) {
  constexpr int width = sizeof(Lanes) / sizeof(float);
  constexpr float grid[3] = {31.0f, 63.0f, 31.0f};
  constexpr float inverseGrid[3] = {1.0f / 31.0f, 1.0f / 63.0f, 1.0f / 31.0f};
  const Lanes zero = {}, one = zero + 1.0f;
  Ints laneIndex = {};
  for (int lane = 0; lane < width; ++lane) laneIndex[lane] = lane;
  const float* pw = sums.weight;
  for (int first = 0; first < kLanes; first += width) {
    // TermsOf, lane by lane.
    Lanes wk;
    std::memcpy(&wk, pw + kLo + first, sizeof wk);
    float w0 = pw[i], w1 = pw[j] - pw[i];
    Lanes w2 = wk - pw[j], w3 = pw[count] - wk;
    Lanes alpha2 = w0 + w1 * (4.0f / 9.0f) + w2 * (1.0f / 9.0f);
    Lanes beta2 = w3 + w2 * (4.0f / 9.0f) + w1 * (1.0f / 9.0f);
    Lanes alphaBeta = (w1 + w2) * (2.0f / 9.0f);
    Lanes determinant = alpha2 * beta2 - alphaBeta * alphaBeta;
    Ints degenerate = determinant < 1e-6f;
    Lanes factor = degenerate ? zero : one / determinant;
    Lanes sum = zero;
    for (int c = 0; c < 3; ++c) {
      const float* pc = sums.colour[c];
      float pi = pc[i], pj = pc[j], total = pc[count];
      float s1 = pj - pi;
      Lanes pk;
      std::memcpy(&pk, pc + kLo + first, sizeof pk);
      Lanes s2 = pk - pj;
      Lanes alphaX = pi + s1 * (2.0f / 3.0f) + s2 * (1.0f / 3.0f);
      Lanes betaX = total - alphaX;
      Lanes av = (alphaX * beta2 - betaX * alphaBeta) * factor;
      Lanes bv = (betaX * alpha2 - alphaX * alphaBeta) * factor;
      av = av < zero ? zero : av;
      av = av > one ? one : av;
      bv = bv < zero ? zero : bv;
      bv = bv > one ? one : bv;
      av = __builtin_convertvector(__builtin_convertvector(av * grid[c] + 0.5f, Ints), Lanes) * inverseGrid[c];
      bv = __builtin_convertvector(__builtin_convertvector(bv * grid[c] + 0.5f, Ints), Lanes) * inverseGrid[c];
      sum += av * av * alpha2 + bv * bv * beta2 + 2.0f * (av * bv * alphaBeta - av * alphaX - bv * betaX);
    }
    Ints usable = (laneIndex + first <= kHi - kLo) & ~degenerate;
    Lanes bestError;
    Ints where, bestKLo;
    std::memcpy(&bestError, best.error + first, sizeof bestError);
    std::memcpy(&where, best.where + first, sizeof where);
    std::memcpy(&bestKLo, best.kLo + first, sizeof bestKLo);
    Ints better = usable & (sum < bestError);
    bestError = better ? sum : bestError;
    where = better ? i * 17 + j : where;
    bestKLo = better ? kLo : bestKLo;
    std::memcpy(best.error + first, &bestError, sizeof bestError);
    std::memcpy(best.where + first, &where, sizeof where);
    std::memcpy(best.kLo + first, &bestKLo, sizeof bestKLo);
  }
}

using SearchRowFunction = void (*)(const PrefixSums&, int, int, int, int, int, LaneBest&);

void SearchRow4(const PrefixSums& sums, int count, int i, int j, int kLo, int kHi, LaneBest& best) {
  SearchRowIn<Float4, Int4>(sums, count, i, j, kLo, kHi, best);
}

#if defined(RC_AVX2_FUNCTION)
RC_AVX2_FUNCTION void SearchRow8(const PrefixSums& sums, int count, int i, int j, int kLo, int kHi, LaneBest& best) {
  SearchRowIn<Float8, Int8>(sums, count, i, j, kLo, kHi, best);
}
#endif

void Encode(SearchRowFunction searchRow, const uint8_t texels[64], const float weights[16], uint8_t block[8]) {
  // The reference: stb_dxt's high-quality mode on opaque texels (it must not pick the
  // transparent entry of three-colour blocks for BC1, and BC3 blocks are four-colour always).
  uint8_t opaque[64];
  std::memcpy(opaque, texels, 64);
  for (int i = 0; i < 16; ++i) opaque[i * 4 + 3] = 255;
  uint8_t reference[8];
  stb_compress_dxt_block(reference, opaque, 0, STB_DXT_HIGHQUAL);

  Point points[16];
  int count = 0;
  for (int i = 0; i < 16; ++i) {
    float colour[3] = {texels[i * 4] / 255.0f, texels[i * 4 + 1] / 255.0f, texels[i * 4 + 2] / 255.0f};
    int same = 0;
    while (same < count && std::memcmp(points[same].colour, colour, sizeof colour) != 0) ++same;
    if (same == count) {
      std::memcpy(points[count].colour, colour, sizeof colour);
      points[count++].weight = 0.0f;
    }
    points[same].weight += weights[i];
  }
  if (count > 1) {
    float axis[3];
    PrincipalAxis(points, count, axis);
    float projection[16];
    for (int i = 0; i < count; ++i) projection[i] = points[i].colour[0] * axis[0] + points[i].colour[1] * axis[1] + points[i].colour[2] * axis[2];
    int order[16];
    for (int i = 0; i < count; ++i) order[i] = i;
    // Stable insertion sort: at most sixteen points, where it beats std::stable_sort's buffer.
    for (int n = 1; n < count; ++n) {
      int moving = order[n], m = n;
      for (; m > 0 && projection[moving] < projection[order[m - 1]]; --m) order[m] = order[m - 1];
      order[m] = moving;
    }
    Point sorted[16];
    for (int i = 0; i < count; ++i) sorted[i] = points[order[i]];

    // Weighted colour sums and weights of the first n sorted points.
    PrefixSums sums;
    for (int c = 0; c < 3; ++c) sums.colour[c][0] = 0.0f;
    sums.weight[0] = 0.0f;
    for (int i = 0; i < count; ++i) {
      for (int c = 0; c < 3; ++c) sums.colour[c][i + 1] = sums.colour[c][i] + sorted[i].weight * sorted[i].colour[c];
      sums.weight[i + 1] = sums.weight[i] + sorted[i].weight;
    }
    for (int n = count + 1; n < kPaddedPoints; ++n) {
      for (int c = 0; c < 3; ++c) sums.colour[c][n] = sums.colour[c][count];
      sums.weight[n] = sums.weight[count];
    }
    // The split that projecting on the axis gives, then every split near it: the best split
    // lies within a few points of it (checked against the exhaustive search on the bench's
    // photographs, 0.00 to 0.02 dB apart), at a fraction of the cost.
    float low = projection[order[0]], high = projection[order[count - 1]];
    int start[3] = {0, 0, 0};
    for (int n = 0; n < count; ++n) {
      float t = high > low ? (projection[order[n]] - low) / (high - low) : 0.0f;
      int bin = static_cast<int>(t * 3.0f + 0.5f);
      for (int s = bin; s < 3; ++s) ++start[s];
    }
    constexpr int kReach = 3;
    LaneBest best;
    for (int lane = 0; lane < kLanes; ++lane) best.error[lane] = 1e30f, best.where[lane] = -1, best.kLo[lane] = 0;
    for (int i = std::max(0, start[0] - kReach); i <= std::min(count, start[0] + kReach); ++i) {
      for (int j = std::max(i, start[1] - kReach); j <= std::min(count, start[1] + kReach); ++j) {
        int kLo = std::max(j, start[2] - kReach), kHi = std::min(count, start[2] + kReach);
        if (kLo <= kHi) searchRow(sums, count, i, j, kLo, kHi, best);
      }
    }
    // The first least error in the order (i, j, k) the splits were tried in.
    float bestError = 1e30f;
    int bestSplit[3] = {-1, -1, -1};
    for (int lane = 0; lane < kLanes; ++lane) {
      if (best.where[lane] < 0) continue;
      int i = best.where[lane] / 17, j = best.where[lane] % 17, k = best.kLo[lane] + lane;
      bool earlier = bestSplit[0] < 0 || std::tie(i, j, k) < std::tie(bestSplit[0], bestSplit[1], bestSplit[2]);
      if (best.error[lane] < bestError || (best.error[lane] == bestError && earlier)) {
        bestError = best.error[lane];
        bestSplit[0] = i, bestSplit[1] = j, bestSplit[2] = k;
      }
    }
    auto termsOf = [&](int i, int j, int k) {
      return TermsOf(sums.weight[i], sums.weight[j] - sums.weight[i], sums.weight[k] - sums.weight[j],
                     sums.weight[count] - sums.weight[k]);
    };
    float bestA[3], bestB[3];
    if (bestSplit[0] >= 0) {
      SplitError(sums, count, bestSplit[0], bestSplit[1], bestSplit[2], termsOf(bestSplit[0], bestSplit[1], bestSplit[2]),
                 bestA, bestB);
    }
    if (bestSplit[0] >= 0) {
      uint8_t candidate[8];
      WriteBlock(texels, To565(bestA), To565(bestB), candidate);
      if (BlockError(texels, weights, candidate, true) < BlockError(texels, weights, reference, true)) {
        std::memcpy(block, candidate, 8);
        return;
      }
    }
  }
  std::memcpy(block, reference, 8);
}

}  // namespace

void EncodeBc1ClusterFit(const uint8_t texels[64], const float weights[16], uint8_t block[8]) {
#if defined(RC_AVX2_FUNCTION)
  if (HasAvx2()) {
    Encode(SearchRow8, texels, weights, block);
    return;
  }
#endif
  Encode(SearchRow4, texels, weights, block);
}

void EncodeBc1ClusterFit(const uint8_t texels[64], bool weightByAlpha, uint8_t block[8]) {
  float weights[16];
  for (int i = 0; i < 16; ++i) weights[i] = weightByAlpha ? (texels[i * 4 + 3] + 1) / 256.0f : 1.0f;
  EncodeBc1ClusterFit(texels, weights, block);
}
