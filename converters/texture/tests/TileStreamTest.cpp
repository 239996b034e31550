// Tiles released while their input is still being produced, and the conversion that encodes a
// source's top level while the source is decoded: the same bytes as without, and a decode
// that fails half-way leaves no worker reading a freed buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SourceWriters.h"
#include "TestImages.h"
#include "TestTempPath.h"
#include "conversion/TextureConversion.h"
#include "threads/TilePool.h"

namespace {

// Waits up to ten seconds for `done()`.
template <typename Done>
bool WaitFor(Done done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

TEST(TileStreamTest, WorkersTakeReleasedTilesBeforeTheProducerFinishes) {
  TilePool pool(3);
  std::vector<std::atomic<int>> runs(8);
  std::atomic<int> total{0};
  TileStream stream(&pool, runs.size(), [&](size_t tile) {
    ++runs[tile];
    ++total;
  });
  stream.Release(2);
  // The producer is still "decoding": only the workers can have run these.
  ASSERT_TRUE(WaitFor([&] { return total == 2; }));
  EXPECT_EQ(runs[0], 1);
  EXPECT_EQ(runs[1], 1);
  EXPECT_EQ(runs[2], 0) << "a tile ran before it was released";
  stream.Release(1);  // going back is no release
  stream.Finish();
  for (size_t tile = 0; tile < runs.size(); ++tile) EXPECT_EQ(runs[tile], 1) << "tile " << tile;
}

TEST(TileStreamTest, CancelKeepsUnreleasedTilesFromRunning) {
  TilePool pool(2);
  std::atomic<int> total{0};
  {
    TileStream stream(&pool, 16, [&](size_t) { ++total; });
    stream.Release(5);
    ASSERT_TRUE(WaitFor([&] { return total == 5; }));
    stream.Cancel();
  }
  // An abandoned stream (destroyed without Finish) does the same.
  {
    TileStream stream(&pool, 16, [&](size_t) { ++total; });
    stream.Release(3);
    ASSERT_TRUE(WaitFor([&] { return total == 8; }));
  }
  EXPECT_EQ(total, 8);
  // The pool still serves other work afterwards.
  std::atomic<int> later{0};
  pool.Run(10, [&](size_t) { ++later; });
  EXPECT_EQ(later, 10);
}

TEST(TileStreamTest, FinishRethrowsAFailedTileAfterRunningTheRest) {
  for (unsigned workers : {0u, 3u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    TilePool pool(workers);
    std::atomic<int> total{0};
    TileStream stream(&pool, 12, [&](size_t tile) {
      ++total;
      if (tile == 5) throw std::runtime_error("tile 5");
    });
    stream.Release(6);
    EXPECT_THROW(stream.Finish(), std::runtime_error);
    // Without workers the failing tile ends the calling thread's loop, as RunTiles does.
    if (workers > 0) {
      EXPECT_EQ(total, 12);
    }
  }
}

TEST(TileStreamTest, WithoutAPoolFinishDoesEveryTileInOrder) {
  std::vector<size_t> order;
  TileStream stream(nullptr, 5, [&](size_t tile) { order.push_back(tile); });
  stream.Release(5);
  EXPECT_TRUE(order.empty());
  stream.Finish();
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4}));
}

TEST(TileStreamTest, StreamedTopLevelWritesTheSameBytes) {
  struct Case {
    const char* name;
    unsigned width, height, channels;
    TextureFormat format;
    EncodeQuality quality;
    bool mipmaps;
    unsigned reduce;
  };
  // Odd sides (tiles past the bottom edge, bands of rows that do not fill a report), opaque
  // and transparent sources, the formats with their own encoders, and a reduced top level,
  // which is not the source and so is not streamed.
  const Case cases[] = {
      {"BC1 thorough 333x290", 333, 290, 4, TextureFormat::BC1, EncodeQuality::Thorough, true, 0},
      {"BC7 fast RGB 256x97", 256, 97, 3, TextureFormat::BC7, EncodeQuality::Fast, true, 0},
      {"RGBA8 no mips 130x67", 130, 67, 4, TextureFormat::RGBA8, EncodeQuality::Fast, false, 0},
      {"BC6H from 8-bit 64x300", 64, 300, 4, TextureFormat::BC6H, EncodeQuality::Fast, true, 0},
      {"BC3 reduced 200x200", 200, 200, 4, TextureFormat::BC3, EncodeQuality::Thorough, true, 1},
  };
  TilePool pool(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = TestTempPath("tile_stream_source.png");
    ASSERT_TRUE(WritePng(path, MakePhotoLike(c.width, c.height, c.channels == 4, 5), static_cast<int>(c.channels)));
    std::vector<uint8_t> png = ReadBytes(path);
    std::remove(path.c_str());
    TexturePreset preset;
    preset.format = c.format;
    preset.quality = c.quality;
    preset.mipmaps = c.mipmaps;
    preset.reduce = c.reduce;
    ConvertedTexture alone, streamed;
    std::string error;
    ASSERT_TRUE(ConvertTexture(png, "png", preset, alone, error, nullptr)) << error;
    ASSERT_TRUE(ConvertTexture(png, "png", preset, streamed, error, &pool)) << error;
    EXPECT_EQ(alone.file, streamed.file);
    EXPECT_EQ(alone.mipCount, streamed.mipCount);
    EXPECT_EQ(alone.levelBytes, streamed.levelBytes);
    EXPECT_EQ(alone.alpha, streamed.alpha);
  }
#if !defined(_WIN32)
  // A 16-bit source, kept at 16 bits into the encoder.
  Rgba16Image wide = MakeWidePattern(150, 90, true);
  std::vector<uint8_t> png16 = MakePng16(wide, 4);
  TexturePreset preset;
  preset.format = TextureFormat::BC7;
  preset.quality = EncodeQuality::Fast;
  ConvertedTexture alone, streamed;
  std::string error;
  ASSERT_TRUE(ConvertTexture(png16, "png", preset, alone, error, nullptr)) << error;
  ASSERT_TRUE(ConvertTexture(png16, "png", preset, streamed, error, &pool)) << error;
  EXPECT_EQ(alone.file, streamed.file);
#endif
}

TEST(TileStreamTest, ASourceThatFailsHalfWayIsAnErrorWhileTilesRun) {
  std::string path = TestTempPath("tile_stream_truncated.png");
  ASSERT_TRUE(WritePng(path, MakePhotoLike(512, 512, false, 9), 4));
  std::vector<uint8_t> png = ReadBytes(path);
  std::remove(path.c_str());
  // Cut in the image data: the first rows decode (and their tiles are released) first.
  png.resize(png.size() * 2 / 3);
  TexturePreset preset;
  preset.format = TextureFormat::BC1;
  TilePool pool(7);
  for (int attempt = 0; attempt < 3; ++attempt) {
    ConvertedTexture texture;
    std::string error;
    EXPECT_FALSE(ConvertTexture(png, "png", preset, texture, error, &pool));
    // libpng's words; the Windows Imaging Component words it otherwise (and decodes whole).
    EXPECT_NE(error.find("cannot decode the PNG"), std::string::npos) << error;
  }
}
