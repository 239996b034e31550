#include "ImageDecoder.h"

#include <cstring>

#include "StbImageDecoder.h"
#include "TiffImageDecoder.h"
#include "base/AsciiCase.h"

namespace {

bool StartsWith(const std::vector<uint8_t>& bytes, const char* signature, size_t length) {
  return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

}  // namespace

bool DecodeSourceImage(const std::vector<uint8_t>& bytes, std::string_view extension,
                       SourceImage& image, std::string& error) {
  if (bytes.empty()) {
    error = "the file is empty";
    return false;
  }
  if (StartsWith(bytes, "\x89PNG\r\n\x1a\n", 8)) {
    return DecodeWithStb(bytes, StbSourceKind::Png, image, error);
  }
  if (StartsWith(bytes, "\xff\xd8\xff", 3)) {
    return DecodeWithStb(bytes, StbSourceKind::Jpeg, image, error);
  }
  if (StartsWith(bytes, "II*\0", 4) || StartsWith(bytes, "MM\0*", 4) || StartsWith(bytes, "II+\0", 4) ||
      StartsWith(bytes, "MM\0+", 4)) {
    return DecodeTiff(bytes, image, error);
  }
  if (EqualNoCase(extension, "tga")) {
    return DecodeWithStb(bytes, StbSourceKind::Tga, image, error);
  }
  error = "not a TIFF, PNG, TGA or JPEG image";
  return false;
}
