// Independent decoders of BC7 and BC6H blocks, to check what the converter's encoders wrote.
#pragma once

#include <cstdint>

/// Decodes a BC7 block into 16 RGBA texels. The reserved mode gives false.
bool DecodeBc7Block(const uint8_t block[16], uint8_t texels[64]);

/// Decodes a BC6H block, unsigned (BC6H_UF16) or signed (BC6H_SF16), into 16 RGB texels as
/// half-float bit patterns. A reserved mode gives false.
bool DecodeBc6hBlock(const uint8_t block[16], uint16_t texels[48], bool signedFormat = false);

/// The mode of a BC6H block in the format's numbering, 1 to 14; 0 for the reserved ones.
int Bc6hBlockMode(const uint8_t block[16]);

/// A half-float bit pattern as a float.
float HalfToFloat(uint16_t half);
