// Thorough encoder of one BC1 colour block (also the colour half of BC3): a cluster fit.
#pragma once

#include <cstdint>

/// Encodes the colour of 16 RGBA texels into an 8-byte colour block in four-colour mode. The
/// texels (identical colours merged) are ordered along their principal axis, and the splits of
/// that order into the four palette entries within three points of the split the projection
/// gives are tried, each with the least-squares endpoints snapped to 5:6:5; the best one's indices are then chosen against the palette the
/// block decodes to, and stb_dxt's result is kept instead where it is closer. With
/// `weightByAlpha` each texel counts by its alpha (for BC3, where transparent texels hardly
/// matter). Alpha is otherwise ignored: no texel becomes transparent. Deterministic.
void EncodeBc1ClusterFit(const uint8_t texels[64], bool weightByAlpha, uint8_t block[8]);

/// The same with each texel counting by `weights` (positive).
void EncodeBc1ClusterFit(const uint8_t texels[64], const float weights[16], uint8_t block[8]);

