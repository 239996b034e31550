#include "ImageWriters.h"

#include <stb/stb_image_write.h>
#include <tiffio.h>

#include <memory>
#include <vector>

bool WritePng(const std::string& path, const Picture& picture) {
  int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height), c = static_cast<int>(picture.channels);
  return stbi_write_png(path.c_str(), w, h, c, picture.pixels.data(), w * c) != 0;
}

bool WriteTga(const std::string& path, const Picture& picture, bool runLength) {
  stbi_write_tga_with_rle = runLength ? 1 : 0;
  return stbi_write_tga(path.c_str(), static_cast<int>(picture.width), static_cast<int>(picture.height),
                        static_cast<int>(picture.channels), picture.pixels.data()) != 0;
}

bool WriteJpeg(const std::string& path, const Picture& picture, int quality) {
  return stbi_write_jpg(path.c_str(), static_cast<int>(picture.width), static_cast<int>(picture.height),
                        static_cast<int>(picture.channels), picture.pixels.data(), quality) != 0;
}

bool WriteTiff(const std::string& path, const Picture& picture, TiffCompression compression, bool sixteenBits) {
  std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "w"), TIFFClose);
  if (!tiff) return false;
  TIFF* t = tiff.get();
  uint16_t codec = compression == TiffCompression::Lzw       ? COMPRESSION_LZW
                   : compression == TiffCompression::Deflate ? COMPRESSION_ADOBE_DEFLATE
                                                             : COMPRESSION_NONE;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, picture.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, picture.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, picture.channels);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, sixteenBits ? 16 : 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, picture.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, codec);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16u);
  if (picture.channels == 2 || picture.channels == 4) {
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  size_t rowSamples = static_cast<size_t>(picture.width) * picture.channels;
  std::vector<uint8_t> row(rowSamples * (sixteenBits ? 2 : 1));
  for (uint32_t y = 0; y < picture.height; ++y) {
    const uint8_t* samples = &picture.pixels[y * rowSamples];
    for (size_t i = 0; i < rowSamples; ++i) {
      if (sixteenBits) {
        row[2 * i] = row[2 * i + 1] = samples[i];
      } else {
        row[i] = samples[i];
      }
    }
    if (TIFFWriteScanline(t, row.data(), y, 0) < 0) return false;
  }
  return true;
}
