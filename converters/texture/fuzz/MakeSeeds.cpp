// Writes the small seed files of the fuzz corpora (converters/texture/fuzz/corpus/<format>/).
// Run by `tools/fuzz.sh --seeds`; the seeds are kept in the tree, so this is only needed to
// change them.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SourceWriters.h"
#include "TestImages.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ProgressiveJpeg(const RgbaImage& image, bool grey) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = image.width;
  info.image_height = image.height;
  info.input_components = grey ? 1 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 80, TRUE);
  jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(image.width * 3);
  while (info.next_scanline < info.image_height) {
    for (unsigned x = 0; x < image.width; ++x) {
      for (int c = 0; c < (grey ? 1 : 3); ++c) row[x * (grey ? 1 : 3) + c] = image.rgba[(info.next_scanline * image.width + x) * 4 + c];
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path root = argc > 1 ? argv[1] : "corpus";
  fs::path scratch = fs::temp_directory_path() / "rc-fuzz-seeds";
  fs::create_directories(scratch);
  auto put = [&](const char* format, const char* name, const std::vector<uint8_t>& bytes) {
    fs::create_directories(root / format);
    WriteBytes((root / format / name).string(), bytes);
  };
  auto via = [&](const char* format, const char* name, auto write) {
    std::string path = (scratch / name).string();
    write(path);
    put(format, name, ReadBytes(path));
  };
  RgbaImage image = MakePhotoLike(13, 9, true, 3);
  RgbaImage opaque = MakePhotoLike(16, 8, false, 4);
  Rgba16Image wide = MakeWidePattern(11, 7, true);
  via("png", "rgba.png", [&](const std::string& p) { WritePng(p, image, 4); });
  via("png", "grey.png", [&](const std::string& p) { WritePng(p, image, 1); });
  put("png", "rgb16.png", MakePng16(wide, 3));
  put("png", "ga16.png", MakePng16(wide, 2));
  via("jpeg", "baseline.jpg", [&](const std::string& p) { WriteJpeg(p, opaque, 75); });
  put("jpeg", "progressive.jpg", ProgressiveJpeg(opaque, false));
  put("jpeg", "grey-progressive.jpg", ProgressiveJpeg(opaque, true));
  auto tiff = [&](const char* name, void (*change)(TiffOptions&)) {
    TiffOptions options;
    change(options);
    via("tiff", name, [&](const std::string& p) { WriteTiff(p, image, options); });
  };
  tiff("rgb.tif", [](TiffOptions&) {});
  tiff("rgba-lzw.tif", [](TiffOptions& o) { o.samplesPerPixel = 4; o.compression = 5; });
  tiff("tiled-deflate-16.tif", [](TiffOptions& o) { o.tiled = true; o.compression = 8; o.bitsPerSample = 16; });
  tiff("planar-grey-alpha.tif", [](TiffOptions& o) { o.samplesPerPixel = 2; o.separatePlanes = true; });
  tiff("palette.tif", [](TiffOptions& o) { o.samplesPerPixel = 1; o.palette = true; });
  tiff("assoc-oriented.tif", [](TiffOptions& o) { o.samplesPerPixel = 4; o.associatedAlpha = true; o.orientation = 3; });
  via("tga", "rgba-rle.tga", [&](const std::string& p) { WriteTga(p, image, 4); });
  via("tga", "grey-rle.tga", [&](const std::string& p) { WriteTga(p, image, 1); });
  put("bmp", "rgb24.bmp", MakeBmp(image, {24, false, false}));
  put("bmp", "palette8-topdown.bmp", MakeBmp(image, {8, true, false}));
  put("bmp", "rgba32-masks.bmp", MakeBmp(image, {32, false, true}));
  put("psd", "rgba8-packbits.psd", MakePsd(wide, {4, true, false}));
  put("psd", "grey16-raw.psd", MakePsd(wide, {1, false, true}));
  put("psd", "rgb16-packbits.psd", MakePsd(wide, {3, true, true}));
  std::vector<float> rgb(20 * 4 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<float>(i % 17) * 0.7f;
  put("hdr", "rle.hdr", MakeHdr(20, 4, rgb, true));
  put("hdr", "flat.hdr", MakeHdr(5, 4, rgb, false));
  std::vector<float> rgba(9 * 5 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<float>(i % 7) * 0.3f;
  put("exr", "rgba.exr", MakeExr(9, 5, rgba));
  fs::remove_all(scratch);
  return 0;
}
