// Vectors of four and eight lanes for the block encoders' inner loops (GCC and Clang vector
// extensions): four lanes are SSE2 registers, which every x86-64 has; eight are AVX2 registers,
// used in functions built for AVX2 and called only where the processor has it. Lane arithmetic
// is IEEE, lane by lane, without fused multiply-adds, so both widths give the scalar results.
#pragma once

#include <atomic>

typedef float Float4 __attribute__((vector_size(16)));
typedef int Int4 __attribute__((vector_size(16)));
typedef float Float8 __attribute__((vector_size(32)));
typedef int Int8 __attribute__((vector_size(32)));

#if defined(__x86_64__)
#define RC_AVX2_FUNCTION __attribute__((target("avx2")))
#endif

/// False makes HasAvx2() answer false from then on, for the whole process, so the four-lane
/// paths run on any processor (tests compare the two widths with it); true restores it.
inline std::atomic<bool> wideLanesAllowed{true};

/// True when functions marked RC_AVX2_FUNCTION may run on this processor (asked once).
inline bool HasAvx2() {
#if defined(__x86_64__)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has && wideLanesAllowed.load(std::memory_order_relaxed);
#else
  return false;
#endif
}
