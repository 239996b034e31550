#include "conversion/StreamedTopLevel.h"

#include <utility>

StreamedTopLevel::StreamedTopLevel(const EncodeSettings& settings, TilePool* pool,
                                   std::function<uint8_t*(unsigned width, unsigned height)> prepare)
    : settings(settings), pool(pool), prepare(std::move(prepare)) {}

void StreamedTopLevel::Started(const SourceImage& image) {
  view = ViewOf(image);
  levelOut = prepare(image.width, image.height);
  rowsPerTile = RowsPerTile(image.width);
  size_t tiles = (BlockRows(view) + rowsPerTile - 1) / rowsPerTile;
  stream = std::make_unique<TileStream>(pool, tiles, [this](size_t tile) {
    EncodeLevelRows(settings, view, static_cast<unsigned>(tile) * rowsPerTile, rowsPerTile, levelOut);
  });
}

void StreamedTopLevel::RowsDone(unsigned rows) {
  if (stream == nullptr) return;
  // A tile reads the texel rows of its block rows only; the last one, past the bottom edge,
  // repeats the final row, so it waits for the whole image.
  size_t rowsPerTileTexels = static_cast<size_t>(rowsPerTile) * 4;
  stream->Release(rows >= view.height ? SIZE_MAX : rows / rowsPerTileTexels);
}

void StreamedTopLevel::Abandoned() {
  if (stream != nullptr) stream->Cancel();
  stream.reset();
}

bool StreamedTopLevel::Finish() {
  if (stream == nullptr) return false;
  stream->Finish();
  return true;
}
