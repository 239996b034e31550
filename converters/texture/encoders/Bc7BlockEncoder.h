// Encoder of one BC7 block (4x4 RGBA8 texels into 16 bytes).
#pragma once

#include <cstdint>

#include "formats/TextureFormat.h"

/// Encodes 16 RGBA texels (row by row, four bytes each) into a BC7 block. A block of one colour
/// is mode 5, exact. `Fast` tries mode 6 (one subset, 4-bit indices), mode 5 with every channel
/// rotation, for opaque blocks modes 1 and 3 with the best-looking of the 64 two-subset partitions and
/// mode 0 with the best-looking of its 16 three-subset ones, for blocks with alpha mode 4
/// without rotation and mode 7 with the best-looking partition; `Thorough` tries modes 6, 5
/// and 4 (every channel rotation and index selection), modes 1, 3 and 7 with the eight
/// best-looking two-subset partitions, and for opaque blocks modes 2 and 0 with the two
/// best-looking three-subset ones. A partition is tried only while the straight lines of its
/// subsets leave less error than the best candidate so far. Endpoints come from the principal
/// axis and least-squares refinement, for every choice of p-bits (per-endpoint p-bits: the two
/// combinations nearest the unquantized endpoints); the candidate with the smallest squared
/// RGBA error wins, and where it has one index set its endpoints are then nudged a step at a
/// time while that lowers the error. Deterministic.
void EncodeBc7Block(const uint8_t texels[64], EncodeQuality quality, uint8_t block[16]);

/// As EncodeBc7Block, but choosing only among the modes whose bits are set in `modes` (bit m:
/// mode m). Mode 6 is used when no allowed mode applies.
void EncodeBc7BlockInModes(const uint8_t texels[64], EncodeQuality quality, unsigned modes, uint8_t block[16]);

/// Subset (0 or 1) of texel `texel` in two-subset partition `partition` (0..63).
int Bc7SubsetOf(int partition, int texel);

/// Decodes a BC7 block as a decoder does (the encoder's own reading, for rate-distortion
/// choices); the reserved mode gives zeros and false.
bool DecodeBc7Texels(const uint8_t block[16], uint8_t texels[64]);

/// Sum of squared RGBA errors of `block` against `texels`.
int Bc7BlockError(const uint8_t texels[64], const uint8_t block[16]);

/// Refits the endpoints of `block` by least squares for the indices it holds (mode, partition,
/// rotation and every index bit stay), keeping the result only where it is closer to `texels`.
/// Returns the block's squared RGBA error afterwards (INT_MAX for the reserved mode).
int RefitBc7Endpoints(const uint8_t texels[64], uint8_t block[16]);
