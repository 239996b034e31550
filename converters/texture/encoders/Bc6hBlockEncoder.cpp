#include "encoders/Bc6hBlockEncoder.h"

#include <algorithm>
#include <cmath>

#include "encoders/BlockBitWriter.h"
#include "formats/HalfFloat.h"

namespace {

constexpr int kWeights[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
constexpr int kMaxHalf = 0x7bff;  // the largest finite half: the format stores no more

// The one-region modes: 11 stores both endpoints in full with 10 bits per channel; 12, 13 and
// 14 store the first with 11, 12 or 16 bits and the second as a signed difference of 9, 8 or
// 4 bits, finer steps for blocks of a narrow range.
struct ModeLayout {
  int mode;           // in the format's numbering
  unsigned modeBits;  // the block's first five bits
  int baseBits;
  int deltaBits;      // equal to baseBits: no difference, both endpoints in full
};
constexpr ModeLayout kLayouts[4] = {{11, 0x03, 10, 10}, {12, 0x07, 11, 9}, {13, 0x0b, 12, 8}, {14, 0x0f, 16, 4}};

// An endpoint of `bits` bits as the 16-bit value the format interpolates.
int Unquantize(int value, int bits) {
  if (bits >= 15) return value;
  if (value == 0) return 0;
  if (value == (1 << bits) - 1) return 0xffff;
  return ((value << 16) + 0x8000) >> bits;
}

// The endpoint of `bits` bits that decodes nearest to the half bit pattern `half`.
int QuantizeHalf(double half, int bits) {
  double target = half * 64.0 / 31.0;  // the interpolated value that finishes as `half`
  int top = (1 << bits) - 1;
  int guess = static_cast<int>(std::lround((target * (1 << bits) - 32768.0) / 65536.0));
  int best = 0;
  double bestError = 1e300;
  for (int value = std::max(0, guess - 1); value <= std::min(top, guess + 1); ++value) {
    double error = std::fabs(Unquantize(value, bits) - target);
    if (error < bestError) bestError = error, best = value;
  }
  return best;
}

struct Fit {
  const ModeLayout* layout = &kLayouts[0];
  int endpoints[2][3] = {};
  uint8_t indices[16] = {};
  int64_t error = INT64_MAX;
};

int64_t Assign(const int halves[16][3], const int endpoints[2][3], int bits, uint8_t indices[16]) {
  int palette[16][3];
  int low[3], high[3];
  for (int c = 0; c < 3; ++c) {
    low[c] = Unquantize(endpoints[0][c], bits);
    high[c] = Unquantize(endpoints[1][c], bits);
  }
  for (int k = 0; k < 16; ++k) {
    for (int c = 0; c < 3; ++c) palette[k][c] = (((64 - kWeights[k]) * low[c] + kWeights[k] * high[c] + 32) >> 6) * 31 >> 6;
  }
  int64_t total = 0;
  for (int i = 0; i < 16; ++i) {
    int64_t best = INT64_MAX;
    for (int k = 0; k < 16; ++k) {
      int64_t distance = 0;
      for (int c = 0; c < 3; ++c) {
        int64_t d = halves[i][c] - palette[k][c];
        distance += d * d;
      }
      if (distance < best) {
        best = distance;
        indices[i] = static_cast<uint8_t>(k);
      }
    }
    total += best;
  }
  return total;
}

bool DeltaFits(const ModeLayout& layout, const int endpoints[2][3]) {
  if (layout.deltaBits == layout.baseBits) return true;
  int limit = 1 << (layout.deltaBits - 1);
  for (int c = 0; c < 3; ++c) {
    int delta = endpoints[1][c] - endpoints[0][c];
    if (delta < -limit || delta >= limit) return false;
  }
  return true;
}

// Keeps `endpoints` in `layout` when they beat `best`. Texel 0's index is stored with three
// bits, so its top bit must be clear: otherwise the endpoints swap and the indices invert
// (which decodes to the same texels); the second endpoint is pulled into the difference's
// range first, and a swap that leaves the range again is given up.
void Try(const int halves[16][3], const ModeLayout& layout, const int endpoints[2][3], Fit& best) {
  Fit fit;
  fit.layout = &layout;
  std::memcpy(fit.endpoints, endpoints, sizeof fit.endpoints);
  if (layout.deltaBits != layout.baseBits) {
    int limit = 1 << (layout.deltaBits - 1);
    for (int c = 0; c < 3; ++c) {
      fit.endpoints[1][c] = std::clamp(fit.endpoints[1][c], fit.endpoints[0][c] - limit, fit.endpoints[0][c] + limit - 1);
      fit.endpoints[1][c] = std::clamp(fit.endpoints[1][c], 0, (1 << layout.baseBits) - 1);
    }
  }
  fit.error = Assign(halves, fit.endpoints, layout.baseBits, fit.indices);
  if (fit.error >= best.error) return;
  if (fit.indices[0] >= 8) {
    std::swap(fit.endpoints[0], fit.endpoints[1]);
    for (uint8_t& index : fit.indices) index = static_cast<uint8_t>(15 - index);
    if (!DeltaFits(layout, fit.endpoints)) return;
  }
  best = fit;
}

void TryTargets(const int halves[16][3], const ModeLayout& layout, const double low[3], const double high[3], Fit& best) {
  int endpoints[2][3];
  for (int c = 0; c < 3; ++c) {
    endpoints[0][c] = QuantizeHalf(low[c], layout.baseBits);
    endpoints[1][c] = QuantizeHalf(high[c], layout.baseBits);
  }
  Try(halves, layout, endpoints, best);
}

void PrincipalTargets(const int halves[16][3], double low[3], double high[3]) {
  double mean[3] = {};
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) mean[c] += halves[i][c] / 16.0;
  }
  double covariance[3][3] = {};
  for (int i = 0; i < 16; ++i) {
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) covariance[a][b] += (halves[i][a] - mean[a]) * (halves[i][b] - mean[b]);
    }
  }
  double axis[3] = {1.0, 1.0, 1.0};
  for (int iteration = 0; iteration < 8; ++iteration) {
    double next[3] = {};
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) next[a] += covariance[a][b] * axis[b];
    }
    double length = std::max({std::fabs(next[0]), std::fabs(next[1]), std::fabs(next[2])});
    if (length < 1e-9) break;
    for (int c = 0; c < 3; ++c) axis[c] = next[c] / length;
  }
  double lengthSquared = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
  double minimum = 1e300, maximum = -1e300;
  for (int i = 0; i < 16; ++i) {
    double t = 0.0;
    for (int c = 0; c < 3; ++c) t += (halves[i][c] - mean[c]) * axis[c];
    minimum = std::min(minimum, t);
    maximum = std::max(maximum, t);
  }
  for (int c = 0; c < 3; ++c) {
    low[c] = std::clamp(mean[c] + minimum * axis[c] / lengthSquared, 0.0, static_cast<double>(kMaxHalf));
    high[c] = std::clamp(mean[c] + maximum * axis[c] / lengthSquared, 0.0, static_cast<double>(kMaxHalf));
  }
}

bool LeastSquares(const int halves[16][3], const uint8_t indices[16], double low[3], double high[3]) {
  double aa = 0, bb = 0, ab = 0, ax[3] = {}, bx[3] = {};
  for (int i = 0; i < 16; ++i) {
    double b = kWeights[indices[i]] / 64.0, a = 1.0 - b;
    aa += a * a;
    bb += b * b;
    ab += a * b;
    for (int c = 0; c < 3; ++c) {
      ax[c] += a * halves[i][c];
      bx[c] += b * halves[i][c];
    }
  }
  double determinant = aa * bb - ab * ab;
  if (std::fabs(determinant) < 1e-9) return false;
  for (int c = 0; c < 3; ++c) {
    low[c] = std::clamp((bb * ax[c] - ab * bx[c]) / determinant, 0.0, static_cast<double>(kMaxHalf));
    high[c] = std::clamp((aa * bx[c] - ab * ax[c]) / determinant, 0.0, static_cast<double>(kMaxHalf));
  }
  return true;
}

}  // namespace

void EncodeBc6hBlockInModes(const float texels[48], EncodeQuality quality, unsigned modes, uint8_t block[16]) {
  int halves[16][3];
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) {
      float value = texels[i * 3 + c];
      halves[i][c] = value > 0.0f ? std::min<int>(FloatToHalf(value), kMaxHalf) : 0;
    }
  }
  bool thorough = quality == EncodeQuality::Thorough;
  if ((modes & 0x7800u) == 0) modes = 1u << 11;
  double principalLow[3], principalHigh[3];
  PrincipalTargets(halves, principalLow, principalHigh);
  Fit best;
  for (const ModeLayout& layout : kLayouts) {
    if ((modes >> layout.mode & 1) == 0) continue;
    Fit fit;
    double low[3], high[3];
    std::memcpy(low, principalLow, sizeof low);
    std::memcpy(high, principalHigh, sizeof high);
    TryTargets(halves, layout, low, high, fit);
    for (int round = 0; round < (thorough ? 4 : 1) && fit.error > 0 && fit.error != INT64_MAX; ++round) {
      if (!LeastSquares(halves, fit.indices, low, high)) break;
      int64_t before = fit.error;
      TryTargets(halves, layout, low, high, fit);
      if (fit.error >= before) break;
    }
    if (thorough && fit.error != INT64_MAX) {
      // One pass over the neighbours of every endpoint channel, keeping each improvement.
      int top = (1 << layout.baseBits) - 1;
      for (int e = 0; e < 2; ++e) {
        for (int c = 0; c < 3; ++c) {
          for (int step : {-1, 1}) {
            int endpoints[2][3];
            std::memcpy(endpoints, fit.endpoints, sizeof endpoints);
            endpoints[e][c] = std::clamp(endpoints[e][c] + step, 0, top);
            Try(halves, layout, endpoints, fit);
          }
        }
      }
    }
    if (fit.error < best.error) best = fit;
  }
  if (best.error == INT64_MAX) {
    // No mode took the block (differences out of range): mode 11 always can.
    Fit fit;
    TryTargets(halves, kLayouts[0], principalLow, principalHigh, fit);
    best = fit;
  }
  const ModeLayout& layout = *best.layout;
  BlockBitWriter out(block);
  out.Put(layout.modeBits, 5);
  if (layout.deltaBits == layout.baseBits) {
    for (const auto& endpoint : best.endpoints) {
      for (int value : endpoint) out.Put(static_cast<unsigned>(value), 10);
    }
  } else {
    for (int c = 0; c < 3; ++c) out.Put(static_cast<unsigned>(best.endpoints[0][c]) & 0x3ff, 10);
    for (int c = 0; c < 3; ++c) {
      int delta = best.endpoints[1][c] - best.endpoints[0][c];
      out.Put(static_cast<unsigned>(delta) & ((1u << layout.deltaBits) - 1), layout.deltaBits);
      // The first endpoint's bits above the tenth, highest first.
      for (int bit = layout.baseBits - 1; bit >= 10; --bit) out.Put(static_cast<unsigned>(best.endpoints[0][c]) >> bit & 1, 1);
    }
  }
  for (int i = 0; i < 16; ++i) out.Put(best.indices[i], i == 0 ? 3 : 4);
}

void EncodeBc6hBlock(const float texels[48], EncodeQuality quality, uint8_t block[16]) {
  EncodeBc6hBlockInModes(texels, quality, 0x7800u, block);
}
