#include "encoders/Bc7PartitionRank.h"

#include <cstring>

#include "encoders/Bc7Tables.h"
#include "encoders/VectorLanes.h"

namespace {

// Membership of texel i in subset s + 1 of each partition, partitions side by side (1 or 0),
// so the lanes of one load are consecutive partitions.
struct Membership {
  float two[16][64];
  float three[2][16][64];
};

const Membership& Members() {
  static const Membership table = [] {
    Membership m{};
    for (int i = 0; i < 16; ++i) {
      for (int p = 0; p < 64; ++p) {
        m.two[i][p] = static_cast<float>(bc7::kPartitions2[p] >> i & 1);
        unsigned subset = bc7::kPartitions3[p] >> (2 * i) & 3;
        m.three[0][i][p] = subset == 1 ? 1.0f : 0.0f;
        m.three[1][i][p] = subset == 2 ? 1.0f : 0.0f;
      }
    }
    return m;
  }();
  return table;
}

template <typename Floats, int channels>
struct LaneMoments {
  static constexpr int kProducts = channels * (channels + 1) / 2;
  Floats count = {};
  Floats sum[channels] = {};
  Floats products[kProducts] = {};
};

// Trace of the covariance less its largest eigenvalue (power iteration scaled by the largest
// component, four steps from (1, 1, 1, 1)); 0 for an empty subset, the trace where the
// iteration vanishes; added to `sum` (a reference, not a return value: a vector returned from
// a function not built for AVX would change the ABI).
template <typename Floats, int channels>
[[gnu::always_inline]] inline void AddLineResidual(const LaneMoments<Floats, channels>& m, Floats& sum) {
  Floats zero = {};
  Floats one = zero + 1.0f;
  auto empty = m.count < 0.5f;
  Floats count = empty ? one : m.count;
  Floats covariance[channels][channels];
  Floats trace = zero;
  for (int a = 0, p = 0; a < channels; ++a) {
    for (int b = a; b < channels; ++b, ++p) covariance[a][b] = covariance[b][a] = m.products[p] - m.sum[a] * m.sum[b] / count;
    trace += covariance[a][a];
  }
  Floats axis[channels];
  for (int a = 0; a < channels; ++a) axis[a] = one;
  auto vanished = zero != zero;  // all false
  for (int iteration = 0; iteration < 4; ++iteration) {
    Floats next[channels];
    Floats largest = zero;
    for (int a = 0; a < channels; ++a) {
      next[a] = zero;
      for (int b = 0; b < channels; ++b) next[a] += covariance[a][b] * axis[b];
      Floats magnitude = next[a] < 0.0f ? -next[a] : next[a];
      largest = magnitude > largest ? magnitude : largest;
    }
    auto small = largest < 1e-6f;
    vanished = vanished | small;
    Floats scale = one / (small ? one : largest);
    for (int a = 0; a < channels; ++a) axis[a] = small ? axis[a] : next[a] * scale;
  }
  Floats numerator = zero, denominator = zero;
  for (int a = 0; a < channels; ++a) {
    Floats row = zero;
    for (int b = 0; b < channels; ++b) row += covariance[a][b] * axis[b];
    numerator += axis[a] * row;
    denominator += axis[a] * axis[a];
  }
  Floats residual = trace - numerator / (denominator > 0.0f ? denominator : one);
  residual = residual > 0.0f ? residual : zero;
  Floats positiveTrace = trace > 0.0f ? trace : zero;
  residual = vanished ? positiveTrace : residual;
  sum += empty ? zero : residual;
}

template <typename Floats, int channels>
[[gnu::always_inline]] inline void ResidualsIn(const int texels[16][4], int subsets, int partitions, float residual[64]) {
  constexpr int width = sizeof(Floats) / sizeof(float);
  using Moments = LaneMoments<Floats, channels>;
  float values[16][channels], products[16][Moments::kProducts];
  float total[1 + channels + Moments::kProducts] = {};
  for (int i = 0; i < 16; ++i) {
    for (int a = 0, p = 0; a < channels; ++a) {
      values[i][a] = static_cast<float>(texels[i][a]);
      for (int b = a; b < channels; ++b, ++p) products[i][p] = static_cast<float>(texels[i][a] * texels[i][b]);
    }
  }
  for (int i = 0; i < 16; ++i) {
    total[0] += 1.0f;
    for (int a = 0; a < channels; ++a) total[1 + a] += values[i][a];
    for (int p = 0; p < Moments::kProducts; ++p) total[1 + channels + p] += products[i][p];
  }
  const Membership& members = Members();
  for (int first = 0; first < partitions; first += width) {
    Moments subset[2];
    for (int s = 0; s < subsets - 1; ++s) {
      const float (*in)[64] = subsets == 2 ? members.two : members.three[s];
      for (int i = 0; i < 16; ++i) {
        Floats m;
        std::memcpy(&m, &in[i][first], sizeof m);
        subset[s].count += m;
        for (int a = 0; a < channels; ++a) subset[s].sum[a] += m * values[i][a];
        for (int p = 0; p < Moments::kProducts; ++p) subset[s].products[p] += m * products[i][p];
      }
    }
    // Subset 0 holds what the others do not.
    Moments rest;
    rest.count = (Floats{} + total[0]) - subset[0].count - subset[1].count;
    for (int a = 0; a < channels; ++a) rest.sum[a] = (Floats{} + total[1 + a]) - subset[0].sum[a] - subset[1].sum[a];
    for (int p = 0; p < Moments::kProducts; ++p) {
      rest.products[p] = (Floats{} + total[1 + channels + p]) - subset[0].products[p] - subset[1].products[p];
    }
    Floats sum = {};
    AddLineResidual(rest, sum);
    AddLineResidual(subset[0], sum);
    if (subsets == 3) AddLineResidual(subset[1], sum);
    for (int lane = 0; lane < width && first + lane < partitions; ++lane) residual[first + lane] = sum[lane];
  }
}

template <typename Floats>
[[gnu::always_inline]] inline void Residuals(const int texels[16][4], int channels, int subsets, int partitions, float residual[64]) {
  if (channels == 3) {
    ResidualsIn<Floats, 3>(texels, subsets, partitions, residual);
  } else {
    ResidualsIn<Floats, 4>(texels, subsets, partitions, residual);
  }
}

void Residuals4(const int texels[16][4], int channels, int subsets, int partitions, float residual[64]) {
  Residuals<Float4>(texels, channels, subsets, partitions, residual);
}

#if defined(RC_AVX2_FUNCTION)
RC_AVX2_FUNCTION void Residuals8(const int texels[16][4], int channels, int subsets, int partitions, float residual[64]) {
  Residuals<Float8>(texels, channels, subsets, partitions, residual);
}
#endif

}  // namespace

void Bc7PartitionResiduals(const int texels[16][4], int channels, int subsets, int partitions, float residual[64]) {
#if defined(RC_AVX2_FUNCTION)
  if (HasAvx2()) return Residuals8(texels, channels, subsets, partitions, residual);
#endif
  Residuals4(texels, channels, subsets, partitions, residual);
}
