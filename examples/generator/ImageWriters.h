// Writers for the example sources: PNG, TGA and JPEG through stb_image_write, TIFF through libtiff.
#pragma once

#include <string>

#include "Patterns.h"

bool WritePng(const std::string& path, const Picture& picture);
/// `runLength` selects the RLE-compressed TGA image types.
bool WriteTga(const std::string& path, const Picture& picture, bool runLength);
bool WriteJpeg(const std::string& path, const Picture& picture, int quality);

enum class TiffCompression { None, Lzw, Deflate };

/// 8-bit samples, or 16-bit ones (each byte repeated) when `sixteenBits`.
bool WriteTiff(const std::string& path, const Picture& picture, TiffCompression compression, bool sixteenBits);
