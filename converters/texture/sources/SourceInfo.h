// What the dispatcher and the decoders share: a header's claims, and a decode's progress.
#pragma once

#include <cstddef>

#include "sources/SourceImage.h"

/// What a source's header claims, read before any pixel is decoded.
struct SourceInfo {
  unsigned width = 0;
  unsigned height = 0;
  SampleType type = SampleType::UInt8;
  size_t scratchBytes = 0;  // what the decoder holds beside the decoded image, at most
};

/// Told how far a decoder has got, so that work on the first rows can start before the last
/// are decoded. Decoders that cannot tell call nothing.
class DecodeProgress {
 public:
  virtual ~DecodeProgress() = default;
  /// The image's size and sample type are set and its buffer has room for every row: from
  /// now until the decoder returns (or calls Abandoned) the buffer does not move.
  virtual void Started(const SourceImage& image) = 0;
  /// Rows [0, rows) hold their final samples.
  virtual void RowsDone(unsigned rows) = 0;
  /// The decode fails: the buffer is about to be freed.
  virtual void Abandoned() = 0;
};
