// Encodes the top level of a texture while its source is still being decoded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "sources/SourceInfo.h"
#include "encoders/LevelEncoder.h"
#include "threads/TilePool.h"

/// A decoder's progress that turns every band of finished rows into tiles of the top level
/// for the pool's idle workers, so a large source keeps every core busy while one thread
/// decodes it. For a top level that is the source sample for sample (no reduction, no
/// premultiplied colour); the bytes are those EncodeLevels writes.
class StreamedTopLevel final : public DecodeProgress {
 public:
  /// `prepare(width, height)` lays the output out once the size is known and returns where
  /// the top level's bytes go (they must not move until Finish returns).
  StreamedTopLevel(const EncodeSettings& settings, TilePool* pool,
                   std::function<uint8_t*(unsigned width, unsigned height)> prepare);

  void Started(const SourceImage& image) override;
  void RowsDone(unsigned rows) override;
  void Abandoned() override;

  /// Once the decode has succeeded: encodes what is left of the top level and waits for it.
  /// False when the decoder never started the stream (then nothing was encoded).
  bool Finish();

 private:
  EncodeSettings settings;
  TilePool* pool;
  std::function<uint8_t*(unsigned, unsigned)> prepare;
  LevelView view;
  uint8_t* levelOut = nullptr;
  unsigned rowsPerTile = 1;
  std::unique_ptr<TileStream> stream;
};
