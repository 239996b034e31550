// How well each BC7 partition of a block could be fitted, estimated before any is encoded.
#pragma once

/// For the first `partitions` two-subset (`subsets` 2) or three-subset (3) partitions, the sum
/// over their subsets of the texels' squared distances from the subset's principal axis, over
/// the leading `channels` (3 or 4) of `texels`: what one straight line per subset leaves over.
/// Eight or four partitions at a time in vector lanes; the same values on every processor.
void Bc7PartitionResiduals(const int texels[16][4], int channels, int subsets, int partitions, float residual[64]);
