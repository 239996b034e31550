#include "sources/ExrImageDecoder.h"

#include <ImfArray.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <mutex>
#include <new>

#include "sources/ByteReader.h"
#include "sources/DecoderChecks.h"

namespace {

// The library reads through the source: the file itself while its header is probed, the bytes
// in memory while it is decoded.
class SourceStream final : public Imf::IStream {
 public:
  explicit SourceStream(SourceReader& source) : Imf::IStream("source"), source(source) {}

  bool read(char c[], int n) override {
    if (n < 0 || static_cast<uint64_t>(n) > source.Size() - position) {
      throw std::runtime_error("the OpenEXR file is truncated");
    }
    if (!source.Read(position, static_cast<size_t>(n), reinterpret_cast<uint8_t*>(c))) {
      throw std::runtime_error("cannot read the OpenEXR file");
    }
    position += static_cast<uint64_t>(n);
    return position < source.Size();
  }
  uint64_t tellg() override { return position; }
  void seekg(uint64_t to) override {
    if (to > source.Size()) throw std::runtime_error("the OpenEXR file is truncated (an offset past its end)");
    position = to;
  }

 private:
  SourceReader& source;
  uint64_t position = 0;
};

// Headers are attributes; a longer one than this holds something besides (a large preview).
constexpr size_t kMaxHeaderBytes = size_t{64} << 20;

// The library's own limits refuse absurd sizes while it reads the header, before it allocates.
void LimitLibrarySizes() {
  static std::once_flag once;
  std::call_once(once, [] {
    Imf::Header::setMaxImageSize(static_cast<int>(kMaxSourceSide), static_cast<int>(kMaxSourceSide));
    Imf::Header::setMaxTileSize(static_cast<int>(kMaxSourceSide), static_cast<int>(kMaxSourceSide));
  });
}

// The library allocates every attribute at the size its header claims, and a table of chunk
// offsets for the size the data window claims, before it reads them: a 71-byte file can ask for
// gigabytes. Both claims are checked here against the file first.
// `bytes` is the whole file of `fileSize` bytes or its first bytes; `more` is set when the
// header goes on past them.
std::string CheckHeaderClaims(const std::vector<uint8_t>& bytes, uint64_t fileSize, bool& more) {
  more = false;
  ByteReader reader(bytes);
  auto truncated = [&](std::string reason) {
    more = bytes.size() < fileSize;
    return reason;
  };
  reader.Skip(4);
  uint32_t version = reader.U32LE();
  bool multiPart = (version & 0x1000u) != 0;
  bool tiled = (version & 0x200u) != 0;
  int64_t width = 0;
  int64_t height = 0;
  int compression = -1;
  uint32_t tileWidth = 0;
  uint32_t tileHeight = 0;
  auto readText = [&](std::string& text) {
    text.clear();
    for (uint8_t c = reader.U8(); reader.ok() && c != 0; c = reader.U8()) {
      if (text.size() >= 255) return false;
      text.push_back(static_cast<char>(c));
    }
    return reader.ok();
  };
  for (int part = 0;; ++part) {
    std::string name;
    std::string type;
    while (true) {
      if (!readText(name)) return truncated("the OpenEXR header is truncated");
      if (name.empty()) break;  // end of this header
      if (!readText(type)) return truncated("the OpenEXR header is truncated");
      uint32_t size = reader.U32LE();
      if (!reader.ok() || size > reader.remaining()) return truncated("the OpenEXR header is truncated (attribute " + name + ")");
      size_t valueAt = reader.position();
      if (part == 0 && name == "dataWindow" && type == "box2i" && size == 16) {
        int32_t box[4];
        for (int32_t& value : box) value = static_cast<int32_t>(reader.U32LE());
        width = static_cast<int64_t>(box[2]) - box[0] + 1;
        height = static_cast<int64_t>(box[3]) - box[1] + 1;
      } else if (part == 0 && name == "compression" && size == 1) {
        compression = reader.U8();
      } else if (part == 0 && name == "tiles" && size == 9) {
        tileWidth = reader.U32LE();
        tileHeight = reader.U32LE();
      }
      reader.Seek(valueAt + size);
    }
    // A multi-part file lists headers until an empty one; the others have one.
    if (!multiPart || reader.remaining() == 0 || bytes[reader.position()] == 0) break;
    if (part > 1000) return "the OpenEXR file has too many parts";
  }
  if (width <= 0 || height <= 0) return "the image has no pixels";
  std::string error = CheckSourceSize(static_cast<size_t>(width), static_cast<size_t>(height));
  if (!error.empty()) return error;
  // Each chunk has an 8-byte entry in the offset table and at least a few bytes of its own.
  uint64_t chunks = 0;
  if (tiled) {
    if (tileWidth == 0 || tileHeight == 0) return "the OpenEXR tile description is corrupt";
    chunks = ((static_cast<uint64_t>(width) + tileWidth - 1) / tileWidth) * ((static_cast<uint64_t>(height) + tileHeight - 1) / tileHeight);
  } else {
    // Scanlines per chunk of each compression (none, RLE, ZIPS: 1; ZIP, PXR24: 16; PIZ, B44,
    // B44A, DWAA: 32; DWAB: 256).
    static const unsigned kLines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
    unsigned lines = compression >= 0 && compression < 10 ? kLines[compression] : 1;
    chunks = (static_cast<uint64_t>(height) + lines - 1) / lines;
  }
  if (chunks > fileSize / 8) return "the OpenEXR file is truncated (too short for its chunk table)";
  return {};
}

bool ReadSize(const Imf::RgbaInputFile& file, SourceInfo& info, std::string& error) {
  const Imath::Box2i& window = file.dataWindow();
  int64_t width = static_cast<int64_t>(window.max.x) - window.min.x + 1;
  int64_t height = static_cast<int64_t>(window.max.y) - window.min.y + 1;
  if (width <= 0 || height <= 0) {
    error = "the image has no pixels";
    return false;
  }
  error = CheckSourceSize(static_cast<size_t>(width), static_cast<size_t>(height));
  if (!error.empty()) return false;
  info.width = static_cast<unsigned>(width);
  info.height = static_cast<unsigned>(height);
  info.type = SampleType::Float32;
  // The half-float pixels the library fills, and its line or tile buffers (compressed and not).
  info.scratchBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 8 + static_cast<size_t>(width) * 8 * 256 * 2;
  return true;
}

}  // namespace

bool ProbeExr(SourceReader& source, SourceInfo& info, std::string& error) {
  LimitLibrarySizes();
  // The header's first bytes, and more while it goes on past them.
  bool more = false;
  for (size_t head = kHeadBytes;; head *= 4) {
    error = CheckHeaderClaims(source.Head(std::min(head, kMaxHeaderBytes)), source.Size(), more);
    if (!more || head >= kMaxHeaderBytes) break;
  }
  if (!error.empty()) return false;
  try {
    SourceStream stream(source);
    Imf::RgbaInputFile file(stream, 0);  // 0: decode on the calling thread
    return ReadSize(file, info, error);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    error = std::string("cannot read the OpenEXR header (") + failure.what() + ")";
    return false;
  }
}

bool DecodeExr(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error) {
  LimitLibrarySizes();
  bool more = false;
  error = CheckHeaderClaims(bytes, bytes.size(), more);
  if (!error.empty()) return false;
  try {
    MemorySourceReader source(bytes);
    SourceStream stream(source);
    Imf::RgbaInputFile file(stream, 0);  // 0: decode on the calling thread
    SourceInfo info;
    if (!ReadSize(file, info, error)) return false;
    if (!file.isComplete()) {
      error = "the OpenEXR file is truncated (pixel data is missing)";
      return false;
    }
    const Imath::Box2i& window = file.dataWindow();
    Imf::Array2D<Imf::Rgba> pixels(info.height, info.width);
    file.setFrameBuffer(FrameBufferOrigin(&pixels[0][0], window.min.x, window.min.y, info.width), 1, info.width);
    file.readPixels(window.min.y, window.max.y);
    image = SourceImage();
    image.width = info.width;
    image.height = info.height;
    image.type = SampleType::Float32;
    image.rgbaf.resize(static_cast<size_t>(info.width) * info.height * 4);
    float* out = image.rgbaf.data();
    for (unsigned y = 0; y < info.height; ++y) {
      for (unsigned x = 0; x < info.width; ++x, out += 4) {
        const Imf::Rgba& pixel = pixels[y][x];
        out[0] = pixel.r;
        out[1] = pixel.g;
        out[2] = pixel.b;
        out[3] = pixel.a;
      }
    }
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    image = SourceImage();
    error = std::string("cannot decode the OpenEXR data (") + failure.what() + ")";
    return false;
  }
}
