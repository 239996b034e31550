// Damaged sources of every format, made from valid ones: truncated at several points, header
// bytes flipped, sizes relabelled. Each is refused with a reason (never decoded in part, never
// a crash), the same way every time, and an absurd size is refused before it is allocated.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <functional>

#include "ConverterRig.h"
#include "sources/ImageDecoder.h"
#include "SourceWriters.h"
#include "TestImages.h"

namespace {

struct Sample {
  const char* name;
  const char* extension;
  std::vector<uint8_t> bytes;
  // Rewrites the header's width and height in place; null when a test builds its own.
  std::function<void(std::vector<uint8_t>&, uint32_t width, uint32_t height)> relabel;
};

void Put32BE(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}
void Put32LE(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
void Put16LE(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}
void Put16BE(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}

// PNG: IHDR's width and height, with its checksum made right again so only the claim is wrong.
void RelabelPng(std::vector<uint8_t>& bytes, uint32_t width, uint32_t height) {
  Put32BE(bytes, 16, width);
  Put32BE(bytes, 20, height);
  Put32BE(bytes, 29, static_cast<uint32_t>(crc32(0, bytes.data() + 12, 17)));
}

// JPEG: the frame header's height and width.
void RelabelJpeg(std::vector<uint8_t>& bytes, uint32_t width, uint32_t height) {
  for (size_t i = 2; i + 9 < bytes.size(); ++i) {
    if (bytes[i] == 0xff && (bytes[i + 1] == 0xc0 || bytes[i + 1] == 0xc2)) {
      Put16BE(bytes, i + 5, height);
      Put16BE(bytes, i + 7, width);
      return;
    }
  }
  ADD_FAILURE() << "no frame header";
}

// A minimal grey TIFF by hand: one strip of `stripBytes` stored bytes.
std::vector<uint8_t> HandMadeTiff(uint32_t width, uint32_t height, uint16_t compression, uint32_t stripBytes) {
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  const uint32_t dataOffset = 8 + 2 + 9 * 12 + 4;
  const Entry entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, compression}, {262, 3, 1},
                           {273, 4, dataOffset}, {277, 3, 1}, {278, 4, height}, {279, 4, stripBytes}};
  std::vector<uint8_t> bytes = {'I', 'I', 42, 0, 8, 0, 0, 0, 9, 0};
  for (const Entry& e : entries) {
    size_t at = bytes.size();
    bytes.resize(at + 12, 0);
    Put16LE(bytes, at, e.tag);
    Put16LE(bytes, at + 2, e.type);
    Put32LE(bytes, at + 4, 1);
    if (e.type == 3) Put16LE(bytes, at + 8, e.value);
    else Put32LE(bytes, at + 8, e.value);
  }
  bytes.resize(bytes.size() + 4, 0);
  for (uint32_t i = 0; i < stripBytes; ++i) bytes.push_back(static_cast<uint8_t>(i * 37));
  return bytes;
}

std::vector<Sample> ValidSamples(ConverterRig& rig) {
  RgbaImage image = MakePhotoLike(45, 27, true, 5);
  auto file = [&](const char* name, bool (*write)(const std::string&, const RgbaImage&, int), int channels) {
    write(rig.SourcePath(name), image, channels);
    return ReadBytes(rig.SourcePath(name));
  };
  auto tiff = [&](unsigned compression, bool tiled, unsigned bits) {
    TiffOptions options;
    options.compression = compression;
    options.tiled = tiled;
    options.bitsPerSample = bits;
    options.samplesPerPixel = 4;
    WriteTiff(rig.SourcePath("a.tif"), image, options);
    return ReadBytes(rig.SourcePath("a.tif"));
  };
  WriteJpeg(rig.SourcePath("a.jpg"), image, 90);
  Rgba16Image wide = MakeWidePattern(45, 27, true);
  std::vector<float> hdr(45 * 27 * 3);
  for (size_t i = 0; i < hdr.size(); ++i) hdr[i] = static_cast<float>(i % 97) * 0.125f;
  std::vector<float> exr(45 * 27 * 4);
  for (size_t i = 0; i < exr.size(); ++i) exr[i] = static_cast<float>(i % 13) * 0.25f;
  auto psdSize = [](std::vector<uint8_t>& b, uint32_t w, uint32_t h) {
    Put32BE(b, 14, h);
    Put32BE(b, 18, w);
  };
  auto tgaSize = [](std::vector<uint8_t>& b, uint32_t w, uint32_t h) {
    Put16LE(b, 12, w);
    Put16LE(b, 14, h);
  };
  auto bmpSize = [](std::vector<uint8_t>& b, uint32_t w, uint32_t h) {
    Put32LE(b, 18, w);
    Put32LE(b, 22, h);
  };
  auto hdrSize = [](std::vector<uint8_t>& b, uint32_t w, uint32_t h) {
    std::string text(b.begin(), b.end());
    size_t at = text.find("-Y ");
    size_t end = text.find('\n', at);
    std::string line = "-Y " + std::to_string(h) + " +X " + std::to_string(w);
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(end));
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), line.begin(), line.end());
  };
  auto tiffSize = [](std::vector<uint8_t>& b, uint32_t w, uint32_t h) {
    // The hand-made layout's entries: width at 18, height at 30, rows per strip at 102.
    Put32LE(b, 18, w);
    Put32LE(b, 30, h);
    Put32LE(b, 102, h);
  };
  return {
      {"PNG", "png", file("a.png", WritePng, 4), RelabelPng},
      {"PNG 16-bit", "png", MakePng16(wide, 3), RelabelPng},
      {"JPEG", "jpg", ReadBytes(rig.SourcePath("a.jpg")), RelabelJpeg},
      {"TIFF", "tif", tiff(1, false, 8), nullptr},
      {"TIFF LZW", "tif", tiff(5, false, 8), nullptr},
      {"TIFF deflate tiled 16-bit", "tif", tiff(8, true, 16), nullptr},
      {"TIFF by hand", "tif", HandMadeTiff(16, 5, 1, 80), tiffSize},
      {"TGA run-length", "tga", file("a.tga", WriteTga, 4), tgaSize},
      {"BMP 24-bit", "bmp", MakeBmp(image, {24, false, false}), bmpSize},
      {"BMP 8-bit", "bmp", MakeBmp(image, {8, true, false}), bmpSize},
      {"PSD PackBits", "psd", MakePsd(wide, {4, true, false}), psdSize},
      {"PSD 16-bit raw", "psd", MakePsd(wide, {3, false, true}), psdSize},
      {"HDR run-length", "hdr", MakeHdr(45, 27, hdr, true), hdrSize},
      {"HDR flat", "hdr", MakeHdr(45, 27, hdr, false), hdrSize},
      {"EXR", "exr", MakeExr(45, 27, exr), nullptr},
  };
}

struct Outcome {
  bool ok = false;
  std::string error;
  SourceImage image;
};

Outcome DecodeOnce(const std::vector<uint8_t>& bytes, const char* extension) {
  Outcome outcome;
  outcome.ok = DecodeSourceImage(bytes, extension, outcome.image, outcome.error);
  return outcome;
}

// A decoded image whose buffers match its size and type, or a failure with a reason.
void ExpectConsistent(const Outcome& outcome) {
  if (!outcome.ok) {
    EXPECT_FALSE(outcome.error.empty());
    return;
  }
  const SourceImage& image = outcome.image;
  size_t samples = static_cast<size_t>(image.width) * image.height * 4;
  EXPECT_GT(samples, 0u);
  EXPECT_EQ(image.type == SampleType::UInt8 ? image.rgba.size() : image.type == SampleType::UInt16 ? image.rgba16.size()
                                                                                                     : image.rgbaf.size(),
            samples);
}

TEST(HostileSourceTest, ValidSamplesDecode) {
  ConverterRig rig;
  for (const Sample& sample : ValidSamples(rig)) {
    SCOPED_TRACE(sample.name);
    Outcome outcome = DecodeOnce(sample.bytes, sample.extension);
    EXPECT_TRUE(outcome.ok) << outcome.error;
  }
}

TEST(HostileSourceTest, TruncatedFilesAreRefusedWithAReason) {
  ConverterRig rig;
  for (const Sample& sample : ValidSamples(rig)) {
    size_t size = sample.bytes.size();
    for (size_t cut : {size_t{1}, size_t{4}, size_t{12}, size_t{30}, size / 4, size / 2, size * 3 / 4, size - 16, size - 1}) {
      SCOPED_TRACE(std::string(sample.name) + " cut to " + std::to_string(cut) + " of " + std::to_string(size));
      std::vector<uint8_t> bytes(sample.bytes.begin(), sample.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      Outcome outcome = DecodeOnce(bytes, sample.extension);
      EXPECT_FALSE(outcome.ok);
      EXPECT_FALSE(outcome.error.empty());
    }
  }
}

TEST(HostileSourceTest, FlippedHeaderBytesNeverCrashAndDecideTheSameTwice) {
  ConverterRig rig;
  for (const Sample& sample : ValidSamples(rig)) {
    for (size_t at = 0; at < std::min<size_t>(sample.bytes.size(), 96); ++at) {
      for (uint8_t mask : {uint8_t{0xff}, uint8_t{0x80}, uint8_t{0x01}}) {
        SCOPED_TRACE(std::string(sample.name) + " byte " + std::to_string(at) + " ^ " + std::to_string(mask));
        std::vector<uint8_t> bytes = sample.bytes;
        bytes[at] ^= mask;
        Outcome first = DecodeOnce(bytes, sample.extension);
        ExpectConsistent(first);
        Outcome second = DecodeOnce(bytes, sample.extension);
        ASSERT_EQ(second.ok, first.ok);
        ASSERT_EQ(second.error, first.error);
        ASSERT_EQ(second.image.rgba, first.image.rgba);
        ASSERT_EQ(second.image.rgba16, first.image.rgba16);
        ASSERT_EQ(second.image.rgbaf, first.image.rgbaf);
      }
    }
  }
}

TEST(HostileSourceTest, CorruptDataIsDecidedTheSameWayEveryTime) {
  // Damage inside the pixel data, where decoders that fill gaps or read stale tables differ
  // from run to run.
  ConverterRig rig;
  for (const Sample& sample : ValidSamples(rig)) {
    for (size_t at : {sample.bytes.size() * 2 / 5, sample.bytes.size() * 3 / 5}) {
      SCOPED_TRACE(std::string(sample.name) + " damaged at " + std::to_string(at));
      std::vector<uint8_t> bytes = sample.bytes;
      for (size_t i = at; i < at + 24 && i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(bytes[i] * 13 + 101);
      Outcome first = DecodeOnce(bytes, sample.extension);
      ExpectConsistent(first);
      // Formats with checksums or self-checking codes notice the damage; stored pixels and
      // codes without checks (BMP, TGA, PSD, HDR, EXR's PIZ) cannot, and decode what is there.
      std::string name = sample.name;
      if (name.rfind("PNG", 0) == 0 || name == "JPEG" || name == "TIFF LZW" || name.find("deflate") != std::string::npos) {
        EXPECT_FALSE(first.ok);
      }
      for (int again = 0; again < 2; ++again) {
        Outcome next = DecodeOnce(bytes, sample.extension);
        ASSERT_EQ(next.ok, first.ok);
        ASSERT_EQ(next.error, first.error);
        ASSERT_EQ(next.image.rgba, first.image.rgba);
        ASSERT_EQ(next.image.rgba16, first.image.rgba16);
        ASSERT_EQ(next.image.rgbaf, first.image.rgbaf);
      }
    }
  }
}

// A valid file followed by `tail` bytes of zeros that exist only as a size; counts what is read.
class PaddedReader final : public SourceReader {
 public:
  PaddedReader(const std::vector<uint8_t>& bytes, uint64_t tail) : bytes(bytes), size(bytes.size() + tail) {}
  uint64_t Size() const override { return size; }
  bool Read(uint64_t offset, size_t count, uint8_t* to) override {
    if (offset > size || count > size - offset) return false;
    read += count;
    for (size_t i = 0; i < count; ++i) to[i] = offset + i < bytes.size() ? bytes[offset + i] : 0;
    return true;
  }
  uint64_t read = 0;

 private:
  const std::vector<uint8_t>& bytes;
  uint64_t size;
};

TEST(HostileSourceTest, HeadersAreReadFromTheFirstBytesOfALargeFile) {
  // Each format's header, of a file a gigabyte long, costs a few reads near its start (and
  // where it points: TIFF's directory, PSD's section lengths), and says what the file alone does.
  ConverterRig rig;
  for (const Sample& sample : ValidSamples(rig)) {
    SCOPED_TRACE(sample.name);
    SourceInfo whole;
    std::string error;
    ASSERT_TRUE(ProbeSourceImage(sample.bytes, sample.extension, whole, error)) << error;
    PaddedReader large(sample.bytes, uint64_t{1} << 30);
    SourceInfo head;
    ASSERT_TRUE(ProbeSourceImage(large, sample.extension, head, error)) << error;
    EXPECT_EQ(head.width, whole.width);
    EXPECT_EQ(head.height, whole.height);
    EXPECT_EQ(head.type, whole.type);
    EXPECT_LE(large.read, uint64_t{256} << 10);
  }
  // A file of no known format is refused from its signature.
  std::vector<uint8_t> junk(64, 0x5a);
  PaddedReader large(junk, uint64_t{1} << 30);
  SourceInfo info;
  std::string error;
  EXPECT_FALSE(ProbeSourceImage(large, "psd", info, error));
  EXPECT_NE(error.find("not a TIFF, PNG, TGA or JPEG image"), std::string::npos) << error;
  EXPECT_LE(large.read, 64u);
}

TEST(HostileSourceTest, AbsurdSizesAreRefused) {
  ConverterRig rig;
  for (const Sample& sample : ValidSamples(rig)) {
    if (!sample.relabel) continue;
    const uint32_t sizes[][2] = {{16384, 16384}, {16385, 4}, {4, 65535}, {0, 27}, {45, 0}, {0x7fffffff, 0x7fffffff}};
    for (const auto& size : sizes) {
      SCOPED_TRACE(std::string(sample.name) + " relabelled " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
      std::vector<uint8_t> bytes = sample.bytes;
      sample.relabel(bytes, size[0], size[1]);
      Outcome outcome = DecodeOnce(bytes, sample.extension);
      EXPECT_FALSE(outcome.ok);
      EXPECT_FALSE(outcome.error.empty());
    }
  }
}

TEST(HostileSourceTest, HeaderClaimsBeyondTheDataFailBeforeDecoding) {
  // Formats whose data bounds the pixels it can hold are refused from the header alone; for
  // JPEG and EXR there is no such bound and the memory budget limits what a claim can cost.
  ConverterRig rig;
  for (const Sample& sample : ValidSamples(rig)) {
    if (!sample.relabel || std::string(sample.extension) == "jpg") continue;
    SCOPED_TRACE(sample.name);
    std::vector<uint8_t> bytes = sample.bytes;
    sample.relabel(bytes, 16384, 16384);
    SourceInfo info;
    std::string error;
    EXPECT_FALSE(ProbeSourceImage(bytes, sample.extension, info, error));
    EXPECT_FALSE(error.empty());
  }
  // A 210-byte TIFF claiming 16384x16384 (about 4 GB once widened) without compression, and
  // with deflate (at most 1032:1), is refused before its samples are allocated.
  for (uint16_t compression : {uint16_t{1}, uint16_t{8}, uint16_t{32773}}) {
    SCOPED_TRACE("TIFF compression " + std::to_string(compression));
    std::vector<uint8_t> bytes = HandMadeTiff(16384, 16384, compression, 88);
    EXPECT_EQ(bytes.size(), 210u);
    SourceInfo info;
    std::string error;
    EXPECT_FALSE(ProbeSourceImage(bytes, "tif", info, error));
    EXPECT_NE(error.find("the TIFF file is truncated"), std::string::npos) << error;
  }
  // A highly compressible valid image is not mistaken for one: a flat 4096x4096 PNG.
  RgbaImage flat{4096, 4096, std::vector<uint8_t>(4096u * 4096u * 4, 200)};
  ASSERT_TRUE(WritePng(rig.SourcePath("flat.png"), flat, 4));
  std::vector<uint8_t> flatPng = ReadBytes(rig.SourcePath("flat.png"));
  SourceInfo info;
  std::string error;
  EXPECT_TRUE(ProbeSourceImage(flatPng, "png", info, error)) << error << " (" << flatPng.size() << " bytes)";
  EXPECT_EQ(info.width, 4096u);
}

TEST(HostileSourceTest, ARelabelledJpegFailsWithoutDecodingItsClaim) {
  ConverterRig rig;
  WriteJpeg(rig.SourcePath("a.jpg"), MakePhotoLike(32, 24, false), 50);
  std::vector<uint8_t> bytes = ReadBytes(rig.SourcePath("a.jpg"));
  RelabelJpeg(bytes, 16384, 16384);
  Outcome outcome = DecodeOnce(bytes, "jpg");
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.error.find("JPEG"), std::string::npos) << outcome.error;
  EXPECT_TRUE(outcome.image.rgba.empty());
}

}  // namespace
