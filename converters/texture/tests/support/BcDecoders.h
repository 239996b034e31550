// Independent decoders of BC7 and BC6H blocks, to check what the converter's encoders wrote.
#pragma once

#include <cstdint>

/// Decodes a BC7 block into 16 RGBA texels. The reserved mode gives false.
bool DecodeBc7Block(const uint8_t block[16], uint8_t texels[64]);

/// Decodes an unsigned BC6H block into 16 RGB texels as half-float bit patterns. Only the
/// one-region modes 11 to 14, the ones the converter writes, are read; others give false.
bool DecodeBc6hBlock(const uint8_t block[16], uint16_t texels[48]);

/// A half-float bit pattern as a float.
float HalfToFloat(uint16_t half);
