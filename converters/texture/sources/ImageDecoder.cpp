#include "sources/ImageDecoder.h"

#include <cstring>

#include "sources/BmpImageDecoder.h"
#include "sources/ExrImageDecoder.h"
#include "sources/HdrImageDecoder.h"
#include "sources/JpegImageDecoder.h"
#include "sources/PngImageDecoder.h"
#include "sources/PsdImageDecoder.h"
#include "sources/TgaImageDecoder.h"
#include "sources/TiffImageDecoder.h"
#include "base/AsciiCase.h"

namespace {

// The longest signature recognised.
constexpr size_t kSignatureBytes = 8;

enum class SourceFormat { None, Png, Jpeg, Tiff, Bmp, Psd, Hdr, Exr, Tga };

bool StartsWith(const std::vector<uint8_t>& bytes, const char* signature, size_t length) {
  return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

SourceFormat Recognise(const std::vector<uint8_t>& bytes, std::string_view extension) {
  if (StartsWith(bytes, "\x89PNG\r\n\x1a\n", 8)) return SourceFormat::Png;
  if (StartsWith(bytes, "\xff\xd8\xff", 3)) return SourceFormat::Jpeg;
  if (StartsWith(bytes, "II*\0", 4) || StartsWith(bytes, "MM\0*", 4) || StartsWith(bytes, "II+\0", 4) ||
      StartsWith(bytes, "MM\0+", 4)) {
    return SourceFormat::Tiff;
  }
  if (StartsWith(bytes, "8BPS", 4)) return SourceFormat::Psd;
  if (StartsWith(bytes, "\x76\x2f\x31\x01", 4)) return SourceFormat::Exr;
  if (StartsWith(bytes, "#?", 2)) return SourceFormat::Hdr;
  // "BM" is too short a signature to trust in a file named otherwise.
  if (StartsWith(bytes, "BM", 2) && EqualNoCase(extension, "bmp")) return SourceFormat::Bmp;
  if (EqualNoCase(extension, "tga")) return SourceFormat::Tga;
  if (StartsWith(bytes, "BM", 2)) return SourceFormat::Bmp;
  return SourceFormat::None;
}

constexpr const char* kNotAnImage = "not a TIFF, PNG, TGA or JPEG image (nor a BMP, PSD, HDR or EXR one)";

}  // namespace

bool ProbeSourceImage(SourceReader& source, std::string_view extension, SourceInfo& info, std::string& error) {
  if (source.Size() == 0) {
    error = "the file is empty";
    return false;
  }
  std::vector<uint8_t> signature = source.Head(kSignatureBytes);
  if (signature.empty()) {
    error = "cannot read the file";
    return false;
  }
  switch (Recognise(signature, extension)) {
    case SourceFormat::Png: return ProbePng(source, info, error);
    case SourceFormat::Jpeg: return ProbeJpeg(source, info, error);
    case SourceFormat::Tiff: return ProbeTiff(source, info, error);
    case SourceFormat::Bmp: return ProbeBmp(source, info, error);
    case SourceFormat::Psd: return ProbePsd(source, info, error);
    case SourceFormat::Hdr: return ProbeHdr(source, info, error);
    case SourceFormat::Exr: return ProbeExr(source, info, error);
    case SourceFormat::Tga: return ProbeTga(source, info, error);
    case SourceFormat::None: break;
  }
  error = kNotAnImage;
  return false;
}

bool ProbeSourceImage(const std::vector<uint8_t>& bytes, std::string_view extension, SourceInfo& info,
                      std::string& error) {
  MemorySourceReader source(bytes);
  return ProbeSourceImage(source, extension, info, error);
}

bool DecodeSourceImage(const std::vector<uint8_t>& bytes, std::string_view extension,
                       SourceImage& image, std::string& error, DecodeProgress* progress) {
  if (bytes.empty()) {
    error = "the file is empty";
    return false;
  }
  switch (Recognise(bytes, extension)) {
    case SourceFormat::Png: return DecodePng(bytes, image, error, progress);
    case SourceFormat::Jpeg: return DecodeJpeg(bytes, image, error);
    case SourceFormat::Tiff: return DecodeTiff(bytes, image, error);
    case SourceFormat::Bmp: return DecodeBmp(bytes, image, error);
    case SourceFormat::Psd: return DecodePsd(bytes, image, error);
    case SourceFormat::Hdr: return DecodeHdr(bytes, image, error);
    case SourceFormat::Exr: return DecodeExr(bytes, image, error);
    case SourceFormat::Tga: return DecodeTga(bytes, image, error);
    case SourceFormat::None: break;
  }
  error = kNotAnImage;
  return false;
}
