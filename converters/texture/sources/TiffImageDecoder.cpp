#include "sources/TiffImageDecoder.h"

#include "sources/DecoderChecks.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>

namespace {

// libtiff reads through the source: the file itself while its directory is probed, the bytes
// in memory while it is decoded.
struct SourceStream {
  SourceReader* source = nullptr;
  toff_t position = 0;
  std::string firstError;  // libtiff's first complaint, for the one error line
  bool decoding = false;   // reading pixel data: a warning then means damaged data
  bool damaged = false;
};

tmsize_t StreamRead(thandle_t handle, void* buffer, tmsize_t size) {
  auto* stream = static_cast<SourceStream*>(handle);
  toff_t end = stream->source->Size();
  toff_t available = stream->position < end ? end - stream->position : 0;
  toff_t count = std::min<toff_t>(available, static_cast<toff_t>(size));
  if (count != 0 && !stream->source->Read(stream->position, static_cast<size_t>(count), static_cast<uint8_t*>(buffer))) {
    return 0;
  }
  stream->position += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t StreamWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t StreamSeek(thandle_t handle, toff_t offset, int whence) {
  auto* stream = static_cast<SourceStream*>(handle);
  if (whence == SEEK_CUR) offset += stream->position;
  if (whence == SEEK_END) offset += stream->source->Size();
  stream->position = offset;
  return offset;
}

int StreamClose(thandle_t) { return 0; }

toff_t StreamSize(thandle_t handle) { return static_cast<SourceStream*>(handle)->source->Size(); }

int StreamMap(thandle_t, void**, toff_t*) { return 0; }

void StreamUnmap(thandle_t, void*, toff_t) {}

int KeepFirstError(TIFF*, void* userData, const char* module, const char* format, va_list args) {
  auto* stream = static_cast<SourceStream*>(userData);
  if (stream->firstError.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    stream->firstError = module != nullptr && *module != '\0' ? std::string(module) + ": " + text : text;
  }
  return 1;
}

// Warnings while the directory is read concern tags the converter does not use; while pixel
// data is decoded they report damage (a strip without its end code, a codec's premature end of
// data), which fails the file.
int HandleWarning(TIFF* tiff, void* userData, const char* module, const char* format, va_list args) {
  auto* stream = static_cast<SourceStream*>(userData);
  if (!stream->decoding) return 1;
  stream->damaged = true;
  return KeepFirstError(tiff, userData, module, format, args);
}

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

struct TiffLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bitsPerSample = 1;
  uint16_t samplesPerPixel = 1;
  uint16_t photometric = 0;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  unsigned colorChannels = 1;  // 1 for grey and palette, 3 for RGB
  int alphaSample = -1;        // sample index of alpha, -1 for none
  bool associatedAlpha = false;
  uint16_t* palette[3] = {nullptr, nullptr, nullptr};
};

std::string ReadLayout(TIFF* tiff, TiffLayout& layout);
std::string ReadSamples(TIFF* tiff, const TiffLayout& layout, std::vector<uint8_t>& samples);
void ConvertToRgba(const TiffLayout& layout, const std::vector<uint8_t>& samples, SourceImage& image);

std::string ReadAlphaLayout(TIFF* tiff, TiffLayout& layout) {
  if (layout.samplesPerPixel < layout.colorChannels) {
    return std::to_string(layout.samplesPerPixel) + " samples per pixel are too few for photometric " +
           std::to_string(layout.photometric);
  }
  if (layout.samplesPerPixel == layout.colorChannels) return {};
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
  uint16_t firstExtra = extraCount > 0 && extraTypes != nullptr ? extraTypes[0] : EXTRASAMPLE_UNSPECIFIED;
  // An unspecified first extra sample is alpha in practice (many writers leave it unmarked).
  layout.alphaSample = static_cast<int>(layout.colorChannels);
  layout.associatedAlpha = firstExtra == EXTRASAMPLE_ASSOCALPHA;
  return {};
}

std::string ReadPhotometric(TIFF* tiff, TiffLayout& layout) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  if (!TIFFIsCODECConfigured(compression)) {
    return "TIFF compression " + std::to_string(compression) + " is not supported";
  }
  if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric) != 1) {
    return "the TIFF image has no photometric interpretation";
  }
  switch (layout.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      layout.colorChannels = 1;
      return {};
    case PHOTOMETRIC_RGB:
      layout.colorChannels = 3;
      return {};
    case PHOTOMETRIC_PALETTE:
      layout.colorChannels = 1;
      if (layout.bitsPerSample != 8 ||
          TIFFGetField(tiff, TIFFTAG_COLORMAP, &layout.palette[0], &layout.palette[1], &layout.palette[2]) != 1) {
        return "TIFF palette images need 8-bit indices and a colour map";
      }
      return {};
    case PHOTOMETRIC_YCBCR:
      // JPEG-compressed YCbCr is decoded to RGB by the codec; other YCbCr data would need
      // subsampling support.
      if (compression == COMPRESSION_JPEG && layout.bitsPerSample == 8 &&
          TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1) {
        layout.colorChannels = 3;
        return {};
      }
      return "TIFF YCbCr images are supported only with JPEG compression";
    default:
      return "TIFF photometric interpretation " + std::to_string(layout.photometric) + " is not supported";
  }
}

std::string ReadLayout(TIFF* tiff, TiffLayout& layout) {
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width) != 1 ||
      TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height) != 1) {
    return "the TIFF image has no size";
  }
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &layout.orientation);
  if (layout.width == 0 || layout.height == 0) return "the TIFF image has no pixels";
  std::string sizeError = CheckSourceSize(layout.width, layout.height);
  if (!sizeError.empty()) return sizeError;
  if (sampleFormat != SAMPLEFORMAT_UINT) {
    return sampleFormat == SAMPLEFORMAT_IEEEFP ? "TIFF floating-point samples are not supported"
                                               : "TIFF signed or complex samples are not supported";
  }
  if (layout.bitsPerSample != 8 && layout.bitsPerSample != 16) {
    return "TIFF images with " + std::to_string(layout.bitsPerSample) +
           " bits per sample are not supported (8 or 16 only)";
  }
  if (layout.orientation < ORIENTATION_TOPLEFT || layout.orientation > ORIENTATION_LEFTBOT) {
    layout.orientation = ORIENTATION_TOPLEFT;
  }
  std::string error = ReadPhotometric(tiff, layout);
  if (!error.empty()) return error;
  return ReadAlphaLayout(tiff, layout);
}

// Copies the rows [top, top + rows) x columns [left, left + columns) of a decoded strip or
// tile (`pieceWidth` pixels per row) into the plane.
void CopyPiece(const std::vector<uint8_t>& piece, uint32_t pieceWidth, uint32_t left, uint32_t top,
               uint32_t columns, uint32_t rows, size_t pixelBytes, uint32_t imageWidth, uint8_t* plane) {
  for (uint32_t row = 0; row < rows; ++row) {
    const uint8_t* from = piece.data() + static_cast<size_t>(row) * pieceWidth * pixelBytes;
    uint8_t* to = plane + ((static_cast<size_t>(top) + row) * imageWidth + left) * pixelBytes;
    std::copy_n(from, columns * pixelBytes, to);
  }
}

std::string ReadTiledPlane(TIFF* tiff, const TiffLayout& layout, uint16_t plane, size_t pixelBytes,
                           uint8_t* out) {
  uint32_t tileWidth = 0;
  uint32_t tileHeight = 0;
  TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
  TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
  // A tile is at most a little larger than the image it covers (writers round it up to their
  // usual sizes); a claim beyond that would be allocated before any data is read.
  auto tooLarge = [](uint32_t tile, uint32_t image) { return tile > std::max<uint32_t>(2 * image, 1024); };
  if (tooLarge(tileWidth, layout.width) || tooLarge(tileHeight, layout.height)) {
    return "the TIFF tile size is invalid";
  }
  size_t tileBytes = static_cast<size_t>(tileWidth) * tileHeight * pixelBytes;
  if (tileBytes == 0 || static_cast<size_t>(TIFFTileSize(tiff)) < tileBytes) return "the TIFF tile size is invalid";
  std::vector<uint8_t> tile(tileBytes);
  for (uint32_t y = 0; y < layout.height; y += tileHeight) {
    for (uint32_t x = 0; x < layout.width; x += tileWidth) {
      uint32_t index = TIFFComputeTile(tiff, x, y, 0, plane);
      if (TIFFReadEncodedTile(tiff, index, tile.data(), static_cast<tmsize_t>(tileBytes)) < 0) {
        return "cannot read TIFF tile " + std::to_string(index);
      }
      CopyPiece(tile, tileWidth, x, y, std::min(tileWidth, layout.width - x),
                std::min(tileHeight, layout.height - y), pixelBytes, layout.width, out);
    }
  }
  return {};
}

std::string ReadStripPlane(TIFF* tiff, const TiffLayout& layout, uint16_t plane, size_t pixelBytes,
                           uint8_t* out) {
  uint32_t rowsPerStrip = layout.height;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, layout.height);
  size_t rowBytes = static_cast<size_t>(layout.width) * pixelBytes;
  // Strips are whole rows: each decodes straight into its place in the plane.
  for (uint32_t y = 0; y < layout.height; y += rowsPerStrip) {
    uint32_t rows = std::min(rowsPerStrip, layout.height - y);
    size_t needed = static_cast<size_t>(rows) * rowBytes;
    uint32_t index = TIFFComputeStrip(tiff, y, plane);
    tmsize_t got = TIFFReadEncodedStrip(tiff, index, out + y * rowBytes, static_cast<tmsize_t>(needed));
    if (got < 0 || static_cast<size_t>(got) < needed) return "cannot read TIFF strip " + std::to_string(index);
  }
  return {};
}

// All samples of the image, interleaved per pixel, in the file's bit depth.
std::string ReadSamples(TIFF* tiff, const TiffLayout& layout, std::vector<uint8_t>& samples) {
  size_t sampleBytes = layout.bitsPerSample / 8;
  size_t pixels = static_cast<size_t>(layout.width) * layout.height;
  samples.assign(pixels * layout.samplesPerPixel * sampleBytes, 0);
  bool tiled = TIFFIsTiled(tiff) != 0;
  if (layout.planar == PLANARCONFIG_CONTIG) {
    size_t pixelBytes = layout.samplesPerPixel * sampleBytes;
    return tiled ? ReadTiledPlane(tiff, layout, 0, pixelBytes, samples.data())
                 : ReadStripPlane(tiff, layout, 0, pixelBytes, samples.data());
  }
  std::vector<uint8_t> plane(pixels * sampleBytes);
  for (uint16_t s = 0; s < layout.samplesPerPixel; ++s) {
    std::string error = tiled ? ReadTiledPlane(tiff, layout, s, sampleBytes, plane.data())
                              : ReadStripPlane(tiff, layout, s, sampleBytes, plane.data());
    if (!error.empty()) return error;
    for (size_t i = 0; i < pixels; ++i) {
      std::copy_n(plane.data() + i * sampleBytes, sampleBytes,
                  samples.data() + (i * layout.samplesPerPixel + s) * sampleBytes);
    }
  }
  return {};
}

uint8_t ToByte(uint16_t sixteen) { return static_cast<uint8_t>((sixteen + 128u) / 257u); }

// Sample `s` of pixel `pixel`, at the file's depth.
unsigned Sample(const TiffLayout& layout, const std::vector<uint8_t>& samples, size_t pixel, unsigned s) {
  size_t index = pixel * layout.samplesPerPixel + s;
  if (layout.bitsPerSample == 8) return samples[index];
  uint16_t value = 0;
  std::copy_n(samples.data() + index * 2, 2, reinterpret_cast<uint8_t*>(&value));
  return value;
}

// Old writers store 8-bit colour maps in the 16-bit fields; such maps never exceed 255.
bool PaletteIsEightBit(const TiffLayout& layout) {
  for (unsigned c = 0; c < 3; ++c) {
    for (unsigned i = 0; i < 256; ++i) {
      if (layout.palette[c][i] > 255) return false;
    }
  }
  return true;
}

// Where stored pixel (x, y) lands in the upright image of `outWidth` columns.
size_t OrientedIndex(uint16_t orientation, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                     uint32_t outWidth) {
  uint32_t ox = x;
  uint32_t oy = y;
  switch (orientation) {
    case ORIENTATION_TOPRIGHT: ox = width - 1 - x; break;
    case ORIENTATION_BOTRIGHT: ox = width - 1 - x; oy = height - 1 - y; break;
    case ORIENTATION_BOTLEFT: oy = height - 1 - y; break;
    case ORIENTATION_LEFTTOP: ox = y; oy = x; break;
    case ORIENTATION_RIGHTTOP: ox = height - 1 - y; oy = x; break;
    case ORIENTATION_RIGHTBOT: ox = height - 1 - y; oy = width - 1 - x; break;
    case ORIENTATION_LEFTBOT: ox = y; oy = width - 1 - x; break;
    default: break;
  }
  return static_cast<size_t>(oy) * outWidth + ox;
}

// The common case, 8-bit grey or RGB stored upright, without the per-pixel decisions of the
// general conversion. False when the layout is not that case.
bool ConvertUprightEightBit(const TiffLayout& layout, const std::vector<uint8_t>& samples, SourceImage& image) {
  if (layout.bitsPerSample != 8 || layout.orientation != ORIENTATION_TOPLEFT ||
      layout.photometric == PHOTOMETRIC_PALETTE || layout.associatedAlpha) {
    return false;
  }
  image.width = layout.width;
  image.height = layout.height;
  size_t pixels = static_cast<size_t>(layout.width) * layout.height;
  image.rgba.resize(pixels * 4);
  const uint8_t* in = samples.data();
  uint8_t* out = image.rgba.data();
  size_t stride = layout.samplesPerPixel;
  bool hasAlpha = layout.alphaSample >= 0;
  size_t alpha = hasAlpha ? static_cast<size_t>(layout.alphaSample) : 0;
  if (layout.colorChannels == 3) {
    for (size_t i = 0; i < pixels; ++i, in += stride, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = hasAlpha ? in[alpha] : 255;
    }
    return true;
  }
  uint8_t flip = layout.photometric == PHOTOMETRIC_MINISWHITE ? 255 : 0;
  for (size_t i = 0; i < pixels; ++i, in += stride, out += 4) {
    uint8_t grey = static_cast<uint8_t>(in[0] ^ flip);  // 255 - v for min-is-white
    out[0] = out[1] = out[2] = grey;
    out[3] = hasAlpha ? in[alpha] : 255;
  }
  return true;
}

// Every other layout, into `out` (RGBA at the file's depth: 8 or 16 bits; palette images in 8).
template <typename Value>
void ConvertGeneral(const TiffLayout& layout, const std::vector<uint8_t>& samples, uint32_t outWidth, Value* rgba) {
  constexpr unsigned kFull = sizeof(Value) == 1 ? 255u : 65535u;
  bool eightBitPalette = layout.photometric == PHOTOMETRIC_PALETTE && PaletteIsEightBit(layout);
  for (uint32_t y = 0; y < layout.height; ++y) {
    for (uint32_t x = 0; x < layout.width; ++x) {
      size_t pixel = static_cast<size_t>(y) * layout.width + x;
      Value* out = &rgba[OrientedIndex(layout.orientation, x, y, layout.width, layout.height, outWidth) * 4];
      unsigned first = Sample(layout, samples, pixel, 0);
      if (layout.photometric == PHOTOMETRIC_PALETTE) {
        for (unsigned c = 0; c < 3; ++c) {
          uint16_t entry = layout.palette[c][first];
          out[c] = static_cast<Value>(eightBitPalette ? entry : ToByte(entry));
        }
      } else if (layout.colorChannels == 3) {
        out[0] = static_cast<Value>(first);
        out[1] = static_cast<Value>(Sample(layout, samples, pixel, 1));
        out[2] = static_cast<Value>(Sample(layout, samples, pixel, 2));
      } else {
        Value grey = static_cast<Value>(layout.photometric == PHOTOMETRIC_MINISWHITE ? kFull - first : first);
        out[0] = out[1] = out[2] = grey;
      }
      if (layout.alphaSample < 0) continue;
      unsigned alpha = Sample(layout, samples, pixel, static_cast<unsigned>(layout.alphaSample));
      out[3] = static_cast<Value>(alpha);
      if (layout.associatedAlpha && alpha != 0 && alpha != kFull) {
        for (unsigned c = 0; c < 3; ++c) {
          uint64_t value = (static_cast<uint64_t>(out[c]) * kFull + alpha / 2u) / alpha;
          out[c] = static_cast<Value>(std::min<uint64_t>(kFull, value));
        }
      }
    }
  }
}

void ConvertToRgba(const TiffLayout& layout, const std::vector<uint8_t>& samples, SourceImage& image) {
  if (ConvertUprightEightBit(layout, samples, image)) return;
  bool transposed = layout.orientation >= ORIENTATION_LEFTTOP;
  image.width = transposed ? layout.height : layout.width;
  image.height = transposed ? layout.width : layout.height;
  size_t count = static_cast<size_t>(image.width) * image.height * 4;
  // 16-bit samples stay 16-bit; palette indices are 8-bit, their colours are kept in 8 bits.
  if (layout.bitsPerSample == 16 && layout.photometric != PHOTOMETRIC_PALETTE) {
    image.type = SampleType::UInt16;
    image.rgba16.assign(count, 65535);
    ConvertGeneral(layout, samples, image.width, image.rgba16.data());
    return;
  }
  image.rgba.assign(count, 255);
  ConvertGeneral(layout, samples, image.width, image.rgba.data());
}

// Most bytes a strip or tile of `compression` can decode to per stored byte, 0 when the codec
// has no bound (JPEG, LZMA, ZSTD, ...), in which case the memory budget is the limit.
size_t MaxExpansion(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;            // 2 bytes give at most 128
    case COMPRESSION_LZW: return 3641;               // a 9- to 12-bit code gives at most 4094 bytes
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;           // deflate's largest ratio
    default: return 0;
  }
}

// Checks that the strips or tiles lie in the file and, where the codec bounds its ratio, hold
// enough data for the pixels claimed, before anything the size of the image is allocated.
std::string CheckDataExtent(TIFF* tiff, const TiffLayout& layout, uint64_t fileSize) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  bool tiled = TIFFIsTiled(tiff) != 0;
  uint32_t pieces = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  if (pieces == 0) return "the TIFF image has no strips or tiles";
  uint64_t present = 0;
  for (uint32_t i = 0; i < pieces; ++i) {
    uint64_t offset = TIFFGetStrileOffset(tiff, i);
    uint64_t count = TIFFGetStrileByteCount(tiff, i);
    if (offset < fileSize) present += std::min(count, fileSize - offset);
  }
  uint64_t needed = static_cast<uint64_t>(layout.width) * layout.height * layout.samplesPerPixel * (layout.bitsPerSample / 8);
  size_t ratio = MaxExpansion(compression);
  if (ratio != 0 && present * ratio < needed) {
    return "the TIFF file is truncated (its strips or tiles hold " + std::to_string(present) + " bytes, too few for " +
           std::to_string(layout.width) + "x" + std::to_string(layout.height) + " pixels)";
  }
  return {};
}

}  // namespace

namespace {

struct OpenTiff {
  SourceStream stream;
  std::unique_ptr<TIFF, TiffCloser> tiff;
  TiffLayout layout;
};

std::string WithLibraryError(const OpenTiff& file, const std::string& reason) {
  return file.stream.firstError.empty() ? reason : reason + " (" + file.stream.firstError + ")";
}

// Opens the file and reads and checks its first directory. A failure names libtiff's first
// complaint of the step that failed: reading the directory, or decoding (see Decode).
std::string Open(SourceReader& source, OpenTiff& file) {
  file.stream.source = &source;
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepFirstError, &file.stream);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), HandleWarning, &file.stream);
  // "m": no memory mapping; every read goes through the source.
  file.tiff.reset(TIFFClientOpenExt("", "rm", &file.stream, StreamRead, StreamWrite, StreamSeek, StreamClose,
                                    StreamSize, StreamMap, StreamUnmap, options.get()));
  if (!file.tiff) return WithLibraryError(file, "cannot read the TIFF header");
  std::string reason = ReadLayout(file.tiff.get(), file.layout);
  if (!reason.empty()) return WithLibraryError(file, reason);
  // Complaints about tags that did not stop the directory from being read are no reason for
  // what follows.
  file.stream.firstError.clear();
  return CheckDataExtent(file.tiff.get(), file.layout, source.Size());
}

}  // namespace

bool ProbeTiff(SourceReader& source, SourceInfo& info, std::string& error) {
  OpenTiff file;
  error = Open(source, file);
  if (!error.empty()) return false;
  const TiffLayout& layout = file.layout;
  info.width = layout.width;
  info.height = layout.height;
  info.type = layout.bitsPerSample == 16 && layout.photometric != PHOTOMETRIC_PALETTE ? SampleType::UInt16 : SampleType::UInt8;
  // The interleaved samples at the file's depth, and one plane of a planar file.
  size_t pixels = static_cast<size_t>(layout.width) * layout.height;
  size_t sampleBytes = layout.bitsPerSample / 8;
  info.scratchBytes = pixels * layout.samplesPerPixel * sampleBytes +
                      (layout.planar == PLANARCONFIG_CONTIG ? 0 : pixels * sampleBytes) + (size_t{1} << 20);
  return true;
}

bool DecodeTiff(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error) {
  MemorySourceReader source(bytes);
  OpenTiff file;
  error = Open(source, file);
  if (!error.empty()) return false;
  std::vector<uint8_t> samples;
  file.stream.decoding = true;
  std::string reason = ReadSamples(file.tiff.get(), file.layout, samples);
  if (reason.empty() && file.stream.damaged) reason = "the TIFF pixel data is damaged";
  if (!reason.empty()) {
    error = WithLibraryError(file, reason);
    return false;
  }
  image = SourceImage();
  ConvertToRgba(file.layout, samples, image);
  return true;
}
