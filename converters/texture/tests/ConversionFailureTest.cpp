// Sources and presets the converter must refuse: one error line naming the file and the
// reason, a false result, and nothing written.
#include <gtest/gtest.h>

#include "ConverterRig.h"
#include "TestImages.h"

namespace {

constexpr const char* kPresets =
    "[Default]\nformat=auto\n"
    "[BadFormat]\nformat=BC9\n"
    "[BadReduce]\nformat=BC1\nreduce=-1\n"
    "[BadFlag]\nmipmaps=sometimes\nsuffixes=_odd\n"
    "[CommentedFormat]\nformat=BC1   ; RGBA8, BC1\n"
    "[CommentedSuffixes]\nformat=BC1\nsuffixes=_ddn, _nrm      ; base-name endings\n";

struct FailureCase {
  const char* name;
  const char* fileName;
  std::vector<uint8_t> (*makeSource)(const std::string& folder);  // returns the bytes to write
  const char* preset;                                               // key "preset", or null
  const char* reason;                                               // part of the error line
};

std::vector<uint8_t> PngBytes(const std::string& folder) {
  WritePng(folder + "scratch.png", MakePhotoLike(64, 64, false));
  return ReadBytes(folder + "scratch.png");
}

// What each build's decoders say of a truncated file: libpng and libjpeg on Linux, the
// Windows Imaging Component on Windows.
#if defined(_WIN32)
constexpr const char* kTruncatedPng = "cannot decode the PNG file with the Windows Imaging Component";
constexpr const char* kTruncatedJpeg = "cannot decode the JPEG file with the Windows Imaging Component";
#else
constexpr const char* kTruncatedPng = "cannot decode the PNG data";
constexpr const char* kTruncatedJpeg = "the JPEG file is truncated";
#endif

std::vector<uint8_t> TruncatedPng(const std::string& folder) {
  std::vector<uint8_t> bytes = PngBytes(folder);
  bytes.resize(bytes.size() / 2);
  return bytes;
}

std::vector<uint8_t> TruncatedTga(const std::string& folder) {
  WriteTga(folder + "scratch.tga", MakePhotoLike(64, 64, false));
  std::vector<uint8_t> bytes = ReadBytes(folder + "scratch.tga");
  bytes.resize(bytes.size() - 100);
  return bytes;
}

std::vector<uint8_t> TruncatedJpeg(const std::string& folder) {
  WriteJpeg(folder + "scratch.jpg", MakePhotoLike(64, 64, false));
  std::vector<uint8_t> bytes = ReadBytes(folder + "scratch.jpg");
  bytes.resize(bytes.size() * 2 / 3);
  return bytes;
}

// An application segment that holds a scan and an end marker of its own, as an embedded
// thumbnail does, must not hide the truncation of the main image.
std::vector<uint8_t> TruncatedJpegWithThumbnail(const std::string& folder) {
  std::vector<uint8_t> bytes = TruncatedJpeg(folder);
  const std::vector<uint8_t> segment = {0xff, 0xe1, 0x00, 0x08, 0xff, 0xda, 0x00, 0x02, 0xff, 0xd9};
  bytes.insert(bytes.begin() + 2, segment.begin(), segment.end());
  return bytes;
}

#if !defined(_WIN32)  // no TIFF writer without libtiff
std::vector<uint8_t> TiffBytes(const std::string& folder, const TiffOptions& options) {
  WriteTiff(folder + "scratch.tif", MakePhotoLike(64, 64, false), options);
  return ReadBytes(folder + "scratch.tif");
}

std::vector<uint8_t> CorruptTiff(const std::string& folder) {
  TiffOptions options;
  options.compression = 5;  // LZW: damaged code words cannot decode
  std::vector<uint8_t> bytes = TiffBytes(folder, options);
  for (size_t i = 8; i < bytes.size() / 2; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  return bytes;
}

std::vector<uint8_t> TruncatedTiff(const std::string& folder) {
  TiffOptions options;
  std::vector<uint8_t> bytes = TiffBytes(folder, options);
  // The directory is written last: keep it, drop most of the pixel data before it.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 8);
  return cut;
}

std::vector<uint8_t> FloatTiff(const std::string& folder) {
  TiffOptions options;
  options.floatSamples = true;
  return TiffBytes(folder, options);
}
#endif

std::vector<uint8_t> NotAnImage(const std::string&) {
  std::string text = "just some text\n";
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> EmptyFile(const std::string&) { return {}; }

class ConversionFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(rig.convertor, nullptr);
    rig.SetPresets(kPresets);
  }
  ConverterRig rig;
};

TEST_F(ConversionFailureTest, RefusedSourcesAndPresetsLeaveNothingBehind) {
  const FailureCase cases[] = {
      {"unknown preset", "a.png", PngBytes, "Nonexistent", "unknown preset 'Nonexistent'"},
      {"bad format", "a.png", PngBytes, "BadFormat", "preset 'BadFormat': key 'format' has the value 'BC9'"},
      {"bad reduce", "a.png", PngBytes, "BadReduce", "key 'reduce' has the value '-1'"},
      {"bad flag by suffix", "b_odd.png", PngBytes, nullptr, "key 'mipmaps' has the value 'sometimes'"},
      {"comment after a value", "a.png", PngBytes, "CommentedFormat",
       "key 'format' has the value 'BC1   ; RGBA8, BC1' (expected RGBA8, BC1, BC1A, BC3, BC4, BC5, BC6H, "
       "BC7, RGBA16F or auto); a comment must stand on its own line"},
      {"comment after the suffixes, chosen by one", "wall_nrm.png", PngBytes, nullptr,
       "preset 'CommentedSuffixes': key 'suffixes' has the value '_ddn, _nrm      ; base-name "
       "endings' (expected a comma list of base-name endings); a comment must stand on its own "
       "line"},
      {"truncated PNG", "a.png", TruncatedPng, nullptr, kTruncatedPng},
      {"truncated TGA", "a.tga", TruncatedTga, nullptr, "the TGA file is truncated"},
      {"truncated JPEG", "a.jpg", TruncatedJpeg, nullptr, kTruncatedJpeg},
      {"truncated JPEG with a thumbnail", "a.jpg", TruncatedJpegWithThumbnail, nullptr, kTruncatedJpeg},
#if !defined(_WIN32)
      {"corrupt TIFF", "a.tif", CorruptTiff, nullptr, "TIFF"},
      {"truncated TIFF", "a.tif", TruncatedTiff, nullptr, "cannot read the TIFF header"},
      {"float TIFF", "a.tif", FloatTiff, nullptr, "TIFF floating-point samples are not supported"},
#endif
      {"not an image", "a.tif", NotAnImage, nullptr, "not a TIFF, PNG, TGA or JPEG image"},
      {"empty file", "a.png", EmptyFile, nullptr, "the file is empty"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(rig.SourcePath(c.fileName), c.makeSource(rig.SourceFolder()));
    std::map<std::string, std::string> keys;
    if (c.preset != nullptr) keys["preset"] = c.preset;
    ConvertResult result = rig.Convert(c.fileName, keys);
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].rfind(result.sourcePath + ": ", 0), 0u) << result.errors[0];
    EXPECT_NE(result.errors[0].find(c.reason), std::string::npos) << result.errors[0];
    EXPECT_TRUE(result.statistics.empty());
    EXPECT_TRUE(rig.OutputEntries().empty());
  }
  EXPECT_TRUE(rig.host.dependencies.empty());
}

TEST_F(ConversionFailureTest, MissingSourceIsOneError) {
  ConvertResult result = rig.Convert("missing.png");
  EXPECT_FALSE(result.ok);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_NE(result.errors[0].find(result.sourcePath + ": cannot open the file"), std::string::npos);
  EXPECT_TRUE(rig.OutputEntries().empty());
}

TEST_F(ConversionFailureTest, FailedConversionKeepsTheEarlierOutput) {
  ASSERT_TRUE(WritePng(rig.SourcePath("a.png"), MakePhotoLike(32, 32, false)));
  ConvertResult first = rig.Convert("a.png");
  ASSERT_TRUE(first.ok);
  std::vector<uint8_t> earlier = ReadBytes(first.outputPath);
  WriteBytes(rig.SourcePath("a.png"), TruncatedPng(rig.SourceFolder()));
  EXPECT_FALSE(rig.Convert("a.png").ok);
  EXPECT_EQ(ReadBytes(first.outputPath), earlier);
  EXPECT_EQ(rig.OutputEntries(), std::vector<std::string>{"a.dds"});
}

TEST_F(ConversionFailureTest, UnwritableOutputFolderIsOneError) {
  ASSERT_TRUE(WritePng(rig.SourcePath("a.png"), MakePhotoLike(16, 16, false)));
  ConvertResult result = rig.Convert("a.png", {}, nullptr, "no-such-folder/a.png");
  EXPECT_FALSE(result.ok);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_NE(result.errors[0].find("cannot create"), std::string::npos) << result.errors[0];
  EXPECT_TRUE(result.statistics.empty());
}

}  // namespace
