#include "Bc6hBlockEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "HalfFloat.h"

namespace {

constexpr int kWeights[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
constexpr int kMaxHalf = 0x7bff;  // the largest finite half: the format stores no more

// A 10-bit endpoint as the 16-bit value the format interpolates.
int Unquantize(int value) { return value == 0 ? 0 : value == 1023 ? 0xffff : ((value << 16) + 0x8000) >> 10; }

// The 10-bit endpoint that decodes nearest to the half bit pattern `half`.
int QuantizeHalf(double half) {
  int value = static_cast<int>(std::lround((half * 64.0 / 31.0 - 32.0) / 64.0));
  return std::clamp(value, 0, 1023);
}

struct Fit {
  int endpoints[2][3] = {};
  uint8_t indices[16] = {};
  int64_t error = INT64_MAX;
};

int64_t Assign(const int halves[16][3], const int endpoints[2][3], uint8_t indices[16]) {
  int palette[16][3];
  int low[3], high[3];
  for (int c = 0; c < 3; ++c) {
    low[c] = Unquantize(endpoints[0][c]);
    high[c] = Unquantize(endpoints[1][c]);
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

void Try(const int halves[16][3], const int endpoints[2][3], Fit& best) {
  Fit fit;
  std::memcpy(fit.endpoints, endpoints, sizeof fit.endpoints);
  fit.error = Assign(halves, fit.endpoints, fit.indices);
  if (fit.error < best.error) best = fit;
}

void TryTargets(const int halves[16][3], const double low[3], const double high[3], Fit& best) {
  int endpoints[2][3];
  for (int c = 0; c < 3; ++c) {
    endpoints[0][c] = QuantizeHalf(low[c]);
    endpoints[1][c] = QuantizeHalf(high[c]);
  }
  Try(halves, endpoints, best);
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

class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : bytes(out) { std::memset(bytes, 0, 16); }
  void Put(unsigned value, int count) {
    for (int i = 0; i < count; ++i, ++position) {
      if (value >> i & 1) bytes[position >> 3] |= static_cast<uint8_t>(1 << (position & 7));
    }
  }

 private:
  uint8_t* bytes;
  int position = 0;
};

}  // namespace

void EncodeBc6hBlock(const float texels[48], EncodeQuality quality, uint8_t block[16]) {
  int halves[16][3];
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) {
      float value = texels[i * 3 + c];
      halves[i][c] = value > 0.0f ? std::min<int>(FloatToHalf(value), kMaxHalf) : 0;
    }
  }
  bool thorough = quality == EncodeQuality::Thorough;
  Fit best;
  double low[3], high[3];
  PrincipalTargets(halves, low, high);
  TryTargets(halves, low, high, best);
  for (int round = 0; round < (thorough ? 4 : 1) && best.error > 0; ++round) {
    if (!LeastSquares(halves, best.indices, low, high)) break;
    int64_t before = best.error;
    TryTargets(halves, low, high, best);
    if (best.error >= before) break;
  }
  if (thorough) {
    // One pass over the neighbours of every endpoint channel, keeping each improvement.
    for (int e = 0; e < 2; ++e) {
      for (int c = 0; c < 3; ++c) {
        for (int step : {-1, 1}) {
          int endpoints[2][3];
          std::memcpy(endpoints, best.endpoints, sizeof endpoints);
          endpoints[e][c] = std::clamp(endpoints[e][c] + step, 0, 1023);
          Try(halves, endpoints, best);
        }
      }
    }
  }
  // Texel 0's index is stored with three bits: its top bit must be clear.
  if (best.indices[0] >= 8) {
    std::swap(best.endpoints[0], best.endpoints[1]);
    for (uint8_t& index : best.indices) index = static_cast<uint8_t>(15 - index);
  }
  BitWriter out(block);
  out.Put(0x03, 5);
  for (const auto& endpoint : best.endpoints) {
    for (int value : endpoint) out.Put(static_cast<unsigned>(value), 10);
  }
  for (int i = 0; i < 16; ++i) out.Put(best.indices[i], i == 0 ? 3 : 4);
}
