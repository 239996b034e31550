// Turns the bytes of a source file (TIFF, PNG, JPEG, TGA, BMP, PSD, HDR, EXR) into a SourceImage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SourceImage.h"
#include "SourceReader.h"

/// What a source's header claims, read before any pixel is decoded.
struct SourceInfo {
  unsigned width = 0;
  unsigned height = 0;
  SampleType type = SampleType::UInt8;
  size_t scratchBytes = 0;  // what the decoder holds beside the decoded image, at most
};

/// Reads the header of `source` only (the format recognised as DecodeSourceImage does), from
/// its first bytes and the few places they point to, and checks its claims against the file:
/// sides within kMaxSourceSide and, where the format bounds its compression, enough data for
/// the pixels claimed. False with `error` set; a file of no known format is refused from its
/// first bytes.
bool ProbeSourceImage(SourceReader& source, std::string_view extension, SourceInfo& info, std::string& error);
/// The same for a whole file in memory.
bool ProbeSourceImage(const std::vector<uint8_t>& bytes, std::string_view extension, SourceInfo& info,
                      std::string& error);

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

/// Decodes `bytes`, recognising PNG, JPEG, TIFF, BMP, PSD, HDR and EXR by their signatures and
/// TGA (which has none) by `extension`. False with `error` set (a reason, no file name) when
/// the data is corrupt, truncated, too large or in a layout that is not supported; a damaged
/// file is never decoded in part.
bool DecodeSourceImage(const std::vector<uint8_t>& bytes, std::string_view extension,
                       SourceImage& image, std::string& error, DecodeProgress* progress = nullptr);
